#!/usr/bin/env bash
# nemacli cluster against a real Slurm on this machine: a one-node cluster of its own
# (munged, slurmctld and slurmd on loopback, with their key, sockets, state and logs in a
# temporary folder), six small recordings submitted as one array:
#   - five come back done, their results byte for byte those of a local nemacli reprocess
#     and report of a copy; their joint report is written into the submission folder;
#   - one, its frames removed, comes back failed with nemacli's reason;
#   - nemacli cluster status says the same; collect names the failed one with its log
#     and writes the joint report of the others (one of them named like an option);
#   - submitting the submission folder again runs only the failed one.
# Names with blanks, quotes, "&", brackets, non-ASCII letters and a leading "--" travel
# through the list file.
#
#   slurm_array_run.sh BUILD_DIR
#
# Exit 77 (skipped) where the daemons cannot start: not root, or Slurm not installed.
set -uo pipefail

build=$(cd "$1" && pwd)
# shellcheck source=../support/checks.sh
. "$(dirname "$0")/../support/checks.sh"
nemacli=$build/app/nemacli

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: the test's own Slurm daemons need root"
    exit 77
fi
for program in munged slurmctld slurmd sbatch squeue sinfo; do
    if ! PATH=$PATH:/usr/sbin:/sbin command -v $program >/dev/null; then
        echo "SKIP: $program is not installed (scripts/bootstrap installs slurm-wlm and munge)"
        exit 77
    fi
done
PATH=$PATH:/usr/sbin:/sbin
require "$nemacli" "$build/app/ruvari8-sim" python3

work=$(mktemp -d /tmp/nd_slurm.XXXXXX)
host=$(hostname -s)
started_pids=()
node_idle() { [ "$(sinfo -h -n "$host" -o %t 2>/dev/null)" = idle ]; }
stop_daemons() {
    local pid
    # The tasks' step daemons end with their tasks: the node idle again leaves none behind.
    [ -n "${cluster_up:-}" ] && waitfor 20 node_idle
    for pid in "${started_pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    for pid in "${started_pids[@]}"; do
        # Each daemon is given a few seconds to end, then stopped hard.
        local until=$((SECONDS + 10))
        while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $until ]; do sleep 0.1; done
        kill -9 "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap stop_daemons EXIT

# --- the cluster ----------------------------------------------------------------------
step "a one-node Slurm of the test's own"
mkdir -p "$work"/{munge,state,spool,log}
chmod 700 "$work/munge"
head -c 1024 /dev/urandom >"$work/munge/munge.key"
chmod 400 "$work/munge/munge.key"
munge_socket=$work/munge/munge.socket
munged --foreground --force --key-file="$work/munge/munge.key" --socket="$munge_socket" \
    --pid-file="$work/munge/munged.pid" --seed-file="$work/munge/munge.seed" \
    --log-file="$work/log/munged.log" >"$work/log/munged.out" 2>&1 &
started_pids+=($!)
if ! waitfor 10 test -S "$munge_socket"; then
    echo "SKIP: munged does not start here: $(tail -2 "$work/log/munged.log" "$work/log/munged.out" 2>/dev/null | tr '\n' ' ')"
    exit 77
fi

read -r ctld_port slurmd_port < <(python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*[x.getsockname()[1] for x in s])')
cpus=$(nproc)
memory=$(awk '/MemTotal/ { print int($2 / 1024 / 2) }' /proc/meminfo)
export SLURM_CONF=$work/slurm.conf
cat >"$SLURM_CONF" <<EOF
ClusterName=ndtest
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$munge_socket
CredType=cred/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
ReturnToService=2
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
slurmctld -D -i -f "$SLURM_CONF" >"$work/log/slurmctld.out" 2>&1 &
started_pids+=($!)
slurmd -D -f "$SLURM_CONF" -N "$host" >"$work/log/slurmd.out" 2>&1 &
started_pids+=($!)
if ! waitfor 60 node_idle; then
    echo "SKIP: the Slurm daemons do not start here: $(tail -3 "$work/log/slurmctld.log" "$work/log/slurmd.log" 2>/dev/null | tr '\n' ' ')"
    exit 77
fi
cluster_up=1

# --- six recordings ---------------------------------------------------------------------
step "six recordings, one with its frames removed"
names=("plain" "with blank" "it's & [odd]" "ñandú größe" "--full" "damaged")
data=$work/data
mkdir -p "$data" "$work/local"
"$build/app/ruvari8-sim" record --out "$work/recording" --frames 24 --seed 7 >/dev/null ||
    { fail "ruvari8-sim recorded nothing"; finish "-"; }
printf 'xs 335\r\nxe 1170\r\nys 215\r\nye 1035\r\nbs 35\r\npl 26\r\nph 76\r\npt 20\r\ntl 6.8\r\nth 9.5\r\ntt 20\r\nll 16\r\nlh 25\r\nlt 20\r\nal 10\r\nat 50\r\nmt 31.25\r\nmm 35\r\n' \
    >"$work/recording/training.dat"
for name in "${names[@]}"; do
    cp -r "$work/recording" "$data/$name"
done
rm -f "$data/damaged/img/"*
# The local reference: the same acquisitions reprocessed and reported here.
cp -r "$data/." "$work/local/"
for name in "${names[@]}"; do
    "$nemacli" reprocess "$work/local/$name" >/dev/null 2>"$work/local.err"
    "$nemacli" report "$work/local/$name" >/dev/null 2>>"$work/local.err"
done
local_reason=$("$nemacli" reprocess "$work/local/damaged" 2>&1 >/dev/null | tail -n 1)

# --- one array ----------------------------------------------------------------------
step "nemacli cluster submit: one array over the six, --report --joint --wait"
cd "$data" || exit 1
array_start=$SECONDS
"$nemacli" cluster submit "${names[@]/#/./}" --into "$work" --report --joint all --wait \
    >"$work/submit.out" 2>"$work/submit.err"
status=$?
echo "   the array took $((SECONDS - array_start)) s"
[ $status -eq 1 ] || fail "submit --wait ended with status $status, not 1 (one acquisition failed): $(cat "$work/submit.err")"
submission=$(sed -n '1s/^submission: //p' "$work/submit.out")
[ -d "$submission" ] || { fail "the first line names no submission folder: $(head -3 "$work/submit.out")"; finish "-"; }
[[ $(basename "$submission") =~ ^submission_[0-9]{8}_[0-9]{6}$ ]] || fail "submission folder named $(basename "$submission")"
for name in "${names[@]}"; do
    grep -qxF "$data/$name" "$submission/acquisitions.txt" || fail "acquisitions.txt does not list $data/$name"
done
for name in "${names[@]}"; do
    grep -qF "$name" "$submission/array.sh" && fail "array.sh holds the name \"$name\""
done
[ "$(wc -l <"$submission/jobs.txt")" -eq 1 ] && grep -qE '^[0-9]+ 1-6$' "$submission/jobs.txt" ||
    fail "jobs.txt is not one job over tasks 1-6: $(cat "$submission/jobs.txt")"

step "five done, byte for byte as the local run; the damaged one failed with its reason"
for k in 1 2 3 4 5 6; do
    name=${names[$((k - 1))]}
    result=$submission/results/task_$k.txt
    [ -f "$result" ] || { fail "no result for $name"; continue; }
    [ "$(sed -n 's/^acquisition //p' "$result")" = "$data/$name" ] || fail "task $k's result names $(head -1 "$result")"
    state=$(sed -n 's/^state //p' "$result")
    if [ "$name" = damaged ]; then
        [ "$state" = failed ] || fail "the damaged acquisition came back $state"
        reason=$(sed -n 's/^reason //p' "$result")
        [ "$reason" = "${local_reason//$work\/local/$data}" ] ||
            fail "the damaged acquisition's reason is \"$reason\", not nemacli's \"$local_reason\""
        continue
    fi
    [ "$state" = ok ] || fail "$name came back $state: $(sed -n 's/^reason //p' "$result")"
    grep -qE '^seconds [0-9]+$' "$result" || fail "$name's result has no seconds"
    # Every file as the local run wrote it; the reports differ only in their date line and
    # the folder they name.
    differ=$(diff -rq -x '*report*.csv' "$data/$name" "$work/local/$name")
    [ -z "$differ" ] || fail "$name differs from the local run: $differ"
    cluster_report=$(ls "$data/$name"report*.csv 2>/dev/null | head -1)
    local_report=$(ls "$work/local/$name"report*.csv 2>/dev/null | head -1)
    if [ -z "$cluster_report" ] || [ -z "$local_report" ]; then
        fail "$name: a report is missing (cluster: ${cluster_report:-none}, local: ${local_report:-none})"
    elif ! cmp -s <(sed '2,3d' "$cluster_report") <(sed '2,3d' "$local_report"); then
        fail "$name: the reports differ"
    fi
done
grep -q "damaged *failed" "$work/submit.out" || fail "the table does not show the damaged one failed: $(cat "$work/submit.out")"
[ "$(grep -cE ' done +[0-9]+ ' "$work/submit.out")" -eq 5 ] || fail "the table does not show five done: $(cat "$work/submit.out")"
[ -f "$submission/all.csv" ] || fail "no joint report all.csv in the submission folder: $(cat "$work/submit.out" "$work/submit.err")"
for k in 1 2 3 4 5 6; do
    [ -s "$submission/logs/task_$k.log" ] || fail "task $k left no log"
done

step "nemacli cluster status and collect"
"$nemacli" cluster status "$submission" >"$work/status.out" 2>&1 || fail "status failed: $(cat "$work/status.out")"
[ "$(grep -c ' done ' "$work/status.out")" -eq 5 ] && [ "$(grep -c ' failed ' "$work/status.out")" -eq 1 ] ||
    fail "status does not say five done and one failed: $(cat "$work/status.out")"
"$nemacli" cluster collect "$submission" --joint collected >"$work/collect.out" 2>&1
[ $? -eq 1 ] || fail "collect did not end with status 1 for the failed one"
grep -qF "failed: $data/damaged: " "$work/collect.out" || fail "collect does not name the failed one: $(cat "$work/collect.out")"
grep -qF "no frames" "$work/collect.out" || fail "collect does not show the failed one's log"
[ -f "$submission/collected.csv" ] || fail "collect wrote no joint report"
rows=$(awk 'header && /;/ { n++ } /^Acq_Name;/ { header = 1 } END { print n + 0 }' "$submission/collected.csv")
[ "$rows" -eq 5 ] || fail "the joint report has $rows rows of the five done (one is named --full): $(cat "$submission/collected.csv")"

# --- again, only the failed one ---------------------------------------------------------
step "nemacli cluster submit SUBMISSION: only the failed one again"
before=$(cat "$submission"/results/task_[1-5].txt | md5sum)
cp "$work/recording/img/"* "$data/damaged/img/"
"$nemacli" cluster submit "$submission" --wait >"$work/again.out" 2>"$work/again.err"
status=$?
[ $status -eq 0 ] || fail "the second submit ended with status $status: $(cat "$work/again.out" "$work/again.err")"
[ "$(sed -n 2p "$submission/jobs.txt" | cut -d' ' -f2)" = 6 ] ||
    fail "the second array is not task 6 alone: $(cat "$submission/jobs.txt")"
[ "$(sed -n 's/^state //p' "$submission/results/task_6.txt")" = ok ] || fail "the repaired acquisition did not come back ok"
cp "$work/recording/img/"* "$work/local/damaged/img/"
"$nemacli" reprocess "$work/local/damaged" >/dev/null 2>&1 || fail "the repaired copy does not reprocess here"
"$nemacli" report "$work/local/damaged" >/dev/null 2>&1 || fail "the repaired copy has no report here"
differ=$(diff -rq -x '*report*.csv' "$data/damaged" "$work/local/damaged")
[ -z "$differ" ] || fail "the repaired acquisition differs from the local run: $differ"
[ "$(cat "$submission"/results/task_[1-5].txt | md5sum)" = "$before" ] || fail "the done ones ran again"
"$nemacli" cluster submit "$submission" >"$work/third.out" 2>&1 || fail "a third submit failed: $(cat "$work/third.out")"
grep -q "nothing to submit again" "$work/third.out" || fail "a third submit did not say there is nothing left: $(cat "$work/third.out")"
[ "$(wc -l <"$submission/jobs.txt")" -eq 2 ] || fail "a third submit added a job"

finish "nemacli cluster runs its arrays on Slurm"

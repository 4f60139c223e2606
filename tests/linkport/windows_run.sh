#!/usr/bin/env bash
# Runs the Windows build of linkport under wine: the usage text, a port that cannot be
# opened, one text exchange, one PREVIEW and a series of one image against a scripted
# instrument on a Linux pseudo-terminal that wine sees as COM3.
#
#   windows_run.sh WORK_DIR LINKPORT_EXE PEER_PROGRAM
#
# Uses $WINEPREFIX when set (the cross build's test run shares one), else its own prefix
# in WORK_DIR. Exit 0 when all checks pass, anything else on failure.
set -uo pipefail

work=$1 linkport=$2 peer=$3

mkdir -p "$work"
work=$(cd "$work" && pwd)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for f in "$linkport" "$peer"; do
    [ -x "$f" ] || { echo "FAIL: $f is missing"; exit 1; }
done
own_prefix=
if [ -z "${WINEPREFIX:-}" ]; then
    export WINEPREFIX="$work/wineprefix"
    own_prefix=1
fi
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
peer_pid=
cleanup() {
    [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null && wait "$peer_pid" 2>/dev/null
    rm -f "$WINEPREFIX/dosdevices/com3" "$WINEPREFIX/dosdevices/com9"
    # A server of our own prefix is ours to end; a shared one belongs to the caller.
    [ -n "$own_prefix" ] && wineserver -k 2>/dev/null
}
trap cleanup EXIT

# wine keeps a program's standard streams open through its server: always to files.
run() { # run NAME ARGS...: runs linkport.exe in $work/run, leaves NAME.out/.err/.rc
    local name=$1
    shift
    (cd "$work/run" && timeout 120 wine "$linkport" "$@" >"$work/$name.out" 2>"$work/$name.err")
    echo $? >"$work/$name.rc"
    # Windows console texts end in CR LF; the checks below look at the text only.
    sed -i 's/\r$//' "$work/$name.out" "$work/$name.err"
    echo "-- linkport.exe $* -> exit $(cat "$work/$name.rc")"
    sed 's/^/   stdout: /' "$work/$name.out"
    sed 's/^/   stderr: /' "$work/$name.err"
}
rm -rf "$work/run"
mkdir -p "$work/run"

echo "== usage text"
run usage
[ "$(cat "$work/usage.rc")" = 1 ] || fail "usage: exit code"
grep -q 'COMn "comando" -d"Destination_folder" -f"Interchange_file"$' "$work/usage.err" ||
    fail "usage: text"

echo "== port that cannot be opened"
rm -f "$WINEPREFIX/dosdevices/com9"
ln -s "$work/no-such-device" "$WINEPREFIX/dosdevices/com9"
run noport COM9 VERSION
[ "$(cat "$work/noport.rc")" = 1 ] || fail "no port: exit code"
grep -qxF 'Error abriendo el puerto serial' "$work/noport.err" || fail "no port: open text"
grep -qF 'No se pudo conectar al puerto serial: \\.\COM9' "$work/noport.err" ||
    fail "no port: connect text"

echo "== scripted instrument on COM3"
head -c 20000 /dev/urandom >"$work/payload.jpg"
"$peer" "$WINEPREFIX/dosdevices/com3" "VERSION=text:RUVARi8 peer 1.0" \
    "PREVIEW=file:$work/payload.jpg" "CAPTURE=1=text:OK" "TRANSMIT=1=file:$work/payload.jpg" \
    >"$work/peer.log" 2>&1 &
peer_pid=$!
for _ in $(seq 100); do [ -L "$WINEPREFIX/dosdevices/com3" ] && break; sleep 0.1; done

# The port as another program may leave it: hardware and software flow control and two
# stop bits (a pseudo-terminal keeps its settings between opens, as a real port does).
# linkport must set the whole line up itself and still talk.
line=$(readlink "$WINEPREFIX/dosdevices/com3")
stty -F "$line" crtscts ixon ixoff cstopb || fail "could not set up the inherited line state"
run version COM3 VERSION '-f"answer file.txt"'
[ "$(cat "$work/version.rc")" = 0 ] || fail "text exchange: exit code"
printf 'RUVARi8 peer 1.0\r' | cmp -s - "$work/run/answer file.txt" || fail "text exchange: answer file"
settings=$(stty -F "$line" -a | tr ' ;' '\n\n')
for flag in -crtscts -ixon -ixoff -cstopb cs8; do
    grep -qx -- "$flag" <<<"$settings" || fail "line set-up: $flag expected after linkport ran"
done

run preview COM3 PREVIEW -dC:\\elsewhere\\ -fignored.txt
[ "$(cat "$work/preview.rc")" = 0 ] || fail "preview: exit code"
cmp -s "$work/payload.jpg" "$work/run/preview.jpg" || fail "preview: picture differs"
grep -qF 'Datos guardados en preview.jpg' "$work/preview.out" || fail "preview: saved text"
[ ! -e "$work/run/ignored.txt" ] || fail "preview: wrote the answer file"

# A series of one image: the timing log is a text file with Windows line ends.
mkdir -p "$work/run/acq/img"
run series COM3 AUTO=1 -dacq
[ "$(cat "$work/series.rc")" = 0 ] || fail "series: exit code"
cmp -s "$work/payload.jpg" "$work/run/acq/img/c1_1_1_1f0.jpg" || fail "series: image differs"
grep -qE $'^0:OK,[0-9]+ms\r$' "$work/run/acq/speed_test.csv" || fail "series: timing log line"
echo "   speed_test.csv: $(od -c "$work/run/acq/speed_test.csv" | head -2 | tr -s ' ' | tr '\n' ' ')"

echo "== commands the instrument received"
sed 's/^/   /' "$work/peer.log"
[ "$(tr -d '\r' <"$work/peer.log")" = "$(printf 'VERSION\nPREVIEW\nCAPTURE=1\nTRANSMIT=1')" ] ||
    fail "peer saw other commands"

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "the Windows build ran under wine: all checks passed"

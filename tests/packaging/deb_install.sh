#!/usr/bin/env bash
# The Debian package installed on this machine as a user would take it:
#   - apt-get install of the .deb (its dependencies from Debian's archive);
#   - nemacli and nemadesk on PATH say their release;
#   - the installed nemacli reprocesses and reports a recorded acquisition as the build's
#     nemacli does (apart from the date line);
#   - the nemadesk command prepares the user's installation folder ($NEMADESK_HOME) with
#     links to the installed programs and starts nemadesk there, which copies the
#     example project into it at the first start; with --demo the simulated instrument
#     serves COM3 of that folder while it runs;
#   - a new user plays the example back and reports it in the workbench (on a display of
#     its own, where Xvfb and xdotool are at hand);
#   - it keeps the user's own programs, takes a relative folder and refuses one that
#     others can write to;
#   - apt-get remove takes the programs away and leaves the user's folder alone.
#
#   deb_install.sh WORK_DIR PACKAGE.deb BUILD_DIR
#
# Needs root (or sudo) for apt-get. Exit 0 when all checks pass.
set -uo pipefail

work=$1 deb=$2 build=$3
mkdir -p "$work"
work=$(cd "$work" && pwd)
deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")
build=$(cd "$build" && pwd)
# shellcheck source=../support/checks.sh
. "$(dirname "$0")/../support/checks.sh"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
apt() { DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get "$@" -y -qq >"$work/apt.log" 2>&1; }
version=$(dpkg-deb -f "$deb" Version)

step "apt-get install $(basename "$deb")"
apt install "$deb" || { fail "apt-get install failed: $(tail -5 "$work/apt.log")"; exit 1; }
trap 'apt remove nemadesk' EXIT
[ "$(nemacli --version)" = "nemacli $version" ] || fail "nemacli --version: $(nemacli --version 2>&1)"
[ "$(nemadesk --version)" = "nemadesk $version" ] || fail "nemadesk --version: $(nemadesk --version 2>&1)"
[ "$(command -v nemacli)" = /usr/bin/nemacli ] || fail "nemacli is not on PATH"

step "the installed nemacli reports as the build's does"
rm -rf "$work/acq" "$work/installed" "$work/built"
"$build/app/ruvari8-sim" record --out "$work/acq" --frames 25 --seed 7 >/dev/null
printf 'xs 335\r\nxe 1170\r\nys 215\r\nye 1035\r\nbs 35\r\npl 26\r\nph 76\r\npt 20\r\ntl 6.8\r\nth 9.5\r\ntt 20\r\nll 16\r\nlh 25\r\nlt 20\r\nal 10\r\nat 50\r\nmt 31.25\r\nmm 35\r\n' \
    >"$work/acq/training.dat"
for who in installed built; do
    mkdir -p "$work/$who"
    cp -r "$work/acq" "$work/$who/acq1"
done
nemacli reprocess "$work/installed/acq1" >"$work/installed.log" 2>&1 ||
    fail "the installed nemacli could not reprocess: $(tail -3 "$work/installed.log")"
nemacli report "$work/installed/acq1" >>"$work/installed.log" 2>&1 || fail "the installed nemacli wrote no report"
"$build/app/nemacli" reprocess "$work/built/acq1" >/dev/null 2>&1
"$build/app/nemacli" report "$work/built/acq1" >/dev/null 2>&1
installed=$(ls "$work/installed"/acq1report*.csv 2>/dev/null | head -1)
built=$(ls "$work/built"/acq1report*.csv 2>/dev/null | head -1)
if [ -z "$installed" ] || [ -z "$built" ]; then
    fail "a report is missing (installed: ${installed:-none}, built: ${built:-none})"
elif cmp -s <(sed '2,3d' "$installed") <(sed '2,3d' "$built"); then
    echo "   the reports are the same but for the date and the folder"
else
    fail "the reports differ"
    diff <(sed '2,3d' "$installed") <(sed '2,3d' "$built") | head -10
fi

step "the nemadesk command starts it in the user's own folder"
home="$work/home"
rm -rf "$home"
mkdir -p "$home"
echo "lab notes" >"$home/notes.txt"
# With --demo, as a new user without an instrument starts it.
NEMADESK_HOME="$home" QT_QPA_PLATFORM=offscreen timeout 10 nemadesk --demo >"$work/nemadesk.log" 2>&1
status=$?
# The launcher waits for its operator: still running after ten seconds is right.
[ $status -eq 124 ] || fail "nemadesk ended by itself with status $status: $(cat "$work/nemadesk.log")"
# The simulated instrument served COM3 of the folder and ended with the program.
grep -q '^COM3=' "$home/comports.dat" 2>/dev/null || fail "nemadesk --demo registered no COM3 in $home/comports.dat"
link_gone() { [ ! -e "$home/ruvari8" ] && [ ! -L "$home/ruvari8" ]; }
waitfor 10 link_gone || fail "the simulator of nemadesk --demo outlived it"
for program in nemadesk nemacli linkport picdec blobscan; do
    [ "$(readlink "$home/$program")" = "/opt/nemadesk/$program" ] || fail "$home/$program is no link to the installed one"
done
# Its first start copied the example project, whole, into the user's folder.
if [ -d "$home/example" ] && [ -d /usr/share/nemadesk/example ]; then
    diff -r /usr/share/nemadesk/example "$home/example" >/dev/null || fail "the example project was copied in part"
    echo "   the example project was copied ($(du -sh /usr/share/nemadesk/example | cut -f1))"
else
    fail "the first start did not copy the example project into $home"
fi
[ -f /usr/share/doc/nemadesk/index.html ] || fail "the user guide is not in /usr/share/doc/nemadesk"

step "a new user's first look: the example project played back and reported in the workbench"
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
    # A short plain folder, as a user's ~/nemadesk is: a path of more than 40 characters
    # or one with a dot (a build folder's, mktemp's) makes the launcher warn first and
    # wait for OK.
    first=$(mktemp -d /tmp/ndXXXXXX)/nemadesk
    start_display "$work"
    (NEMADESK_HOME="$first" exec nemadesk >"$work/first.log" 2>&1) &
    gui=$!
    reports() { ls "$first/example"/*crawling*report*.csv 2>/dev/null | wc -l; }
    more_reports() { [ "$(reports)" -gt "$1" ]; }
    at() { xdotool mousemove "$1" "$2" click --repeat "${3:-1}" --delay 80 1; sleep 0.5; }
    if waitfor 60 window '^Init$'; then
        sleep 1
        before=$(reports)
        at 210 197   # Check Results
        waitfor 30 window 'Plate Reanalysis' || fail "Check Results opened no workbench"
        sleep 1
        at 1163 40   # "...": the projects
        at 745 66 2  # the project "example"
        at 790 94 2  # its crawling plate
        sleep 2      # the load timer
        at 869 132   # Plot Results
        sleep 2
        at 869 132   # Plot Results again: stop
        at 1096 134  # Report...
        if waitfor 30 more_reports "$before"; then
            echo "   Report... wrote $(basename "$(ls -t "$first/example"/*crawling*report*.csv | head -1)")"
        else
            fail "Report... wrote no report on the example project"
        fi
    else
        fail "the launcher did not open (windows shown: $(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | tr '\n' ';')): $(cat "$work/first.log")"
    fi
    kill "$gui" 2>/dev/null
    wait "$gui" 2>/dev/null
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    pids=()
    rm -rf "$(dirname "$first")"
else
    echo "   left out: it needs Xvfb and xdotool"
fi

step "the nemadesk command keeps the user's own programs and refuses a folder others can write"
# The user's own nemadesk (a script that says where it runs) and picdec (a link to a
# build of their own) stand in the folder; the launcher must run the one and keep the other.
for rel in rel/home -dash; do
    rm -rf "$work/$rel"
    mkdir -p "$work/$rel"
    printf '#!/bin/sh\npwd\n' >"$work/$rel/nemadesk"
    chmod 755 "$work/$rel/nemadesk"
    ln -s /bin/true "$work/$rel/picdec"
    out=$(cd "$work" && NEMADESK_HOME="$rel" nemadesk 2>&1) ||
        fail "NEMADESK_HOME=$rel: the launcher failed: $out"
    [ "$out" = "$work/$rel" ] || fail "NEMADESK_HOME=$rel: the program ran in '$out'"
    [ "$(readlink "$work/$rel/picdec")" = /bin/true ] || fail "NEMADESK_HOME=$rel: the user's own picdec link was replaced"
    [ "$(readlink "$work/$rel/nemacli")" = /opt/nemadesk/nemacli ] || fail "NEMADESK_HOME=$rel: no link to nemacli"
done
shared="$work/shared"
rm -rf "$shared"
mkdir -p "$shared"
chmod 777 "$shared"
if out=$(NEMADESK_HOME="$shared" timeout 10 nemadesk 2>&1); then
    fail "a folder every user can write was taken: $out"
else
    case "$out" in
    *"$shared can be written by other users"*"chmod go-w"*) ;;
    *) fail "the refusal does not say why: $out" ;;
    esac
fi
[ ! -e "$shared/nemadesk" ] || fail "links were put into the refused folder"

step "apt-get remove leaves the user's folder alone"
apt remove nemadesk || fail "apt-get remove failed: $(tail -5 "$work/apt.log")"
trap - EXIT
[ ! -e /opt/nemadesk ] || fail "/opt/nemadesk is still there"
[ ! -e /usr/bin/nemacli ] && [ ! -e /usr/bin/nemadesk ] || fail "the commands are still on PATH"
[ "$(cat "$home/notes.txt" 2>/dev/null)" = "lab notes" ] || fail "the user's folder lost a file"
[ -L "$home/nemadesk" ] || fail "the user's folder lost its links"
ls -d "$home/example"/*_crawling_* >/dev/null 2>&1 || fail "the removal took the user's example project"
[ ! -e /usr/share/nemadesk ] || fail "/usr/share/nemadesk is still there"

finish "the Debian package installed, ran and was removed cleanly"

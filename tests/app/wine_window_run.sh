#!/usr/bin/env bash
# nemadesk.exe in a real window under wine, next to the simulated instrument, pressed
# through as an operator would:
#   - an installation folder whose path holds a blank and a non-ASCII letter
#     (C:\nd test\José) with the Windows programs, Qt's DLLs and plugins;
#   - the Linux ruvari8-sim serving its serial side on a pseudo-terminal that wine shows
#     as COM3, so linkport.exe talks to it;
#   - START finds the instrument, Connect opens the acquisition screen on a live preview,
#     "Next >", a lapse of 0.2 minutes on two stations, Start and the acquisition's name:
#     the run ends, both acquisition folders hold frames, detections and tracks, and no
#     linkport.exe, picdec.exe or blobscan.exe is left running;
#   - on the workbench, "Reprocess Images" of one of them runs findrun.bat through
#     cmd /c call and rebuilds its detections and tracks byte for byte as the Linux
#     nemacli does.
#
#   wine_window_run.sh WORK_DIR WINDOWS_APP_DIR HOST_BUILD_DIR [SCREENSHOT.png]
#
# Uses a wine prefix of its own in WORK_DIR. Exit 0 when all checks pass. Positions of controls are those of the
# windows' own fixed layouts, relative to each window.
set -uo pipefail

work=$1 winapp=$2 host=$3 shot=${4:-}
mkdir -p "$work"
work=$(cd "$work" && pwd)
# shellcheck source=../support/checks.sh
. "$(dirname "$0")/../support/checks.sh"

require Xvfb xdotool wine wineserver "$winapp/nemadesk.exe" "$winapp/linkport.exe" \
    "$host/app/ruvari8-sim" "$host/app/nemacli"

wine_session "$work"

# click TITLE X Y: a left click at (X, Y) inside the window of that title.
click() {
    local w
    w=$(window "$1") || true
    [ -n "$w" ] || { fail "no window \"$1\" to click in"; return 1; }
    xdotool mousemove --window "$w" "$2" "$3" click 1
    sleep 0.3
}
doubleclick() {
    local w
    w=$(window "$1")
    xdotool mousemove --window "$w" "$2" "$3" click --repeat 2 --delay 80 1
    sleep 0.3
}
capture() { # capture FILE: the whole display
    local convert=convert
    command -v convert-im6.q16 >/dev/null && convert=convert-im6.q16
    xwd -root -silent | "$convert" xwd:- "$1" && echo "   screenshot: $1"
}
running() { # running NAME.exe: whether a program of the installation folder still runs
    [ -n "$(prefix_pids "nd test.Jos.*\\\\$1")" ]
}

step "installation folder C:\\nd test\\José"
install="$WINEPREFIX/drive_c/nd test/José"
rm -rf "$install"
mkdir -p "$install"
cp "$winapp"/*.exe "$winapp"/*.dll "$install"/
for plugins in platforms styles imageformats; do
    [ -d "$winapp/$plugins" ] && cp -r "$winapp/$plugins" "$install"/
done
# Two stations; the others are disabled.
mkdir -p "$install/default"
{
    printf '[%d] Station%d\r\n' 1 1 2 2
    for n in 3 4 5 6 7 8; do printf '[%d] <disabled>\r\n' "$n"; done
} >"$install/default/stations.dat"

step "ruvari8-sim serving COM3"
"$host/app/ruvari8-sim" serve --serial-link "$work/ruvari8" --http 127.0.0.1:0 --seed 11 \
    --travel-ms 200 --verbose >"$work/sim.out" 2>"$work/sim.err" &
pids+=($!)
waitfor 20 grep -q '^serial ' "$work/sim.out" || { fail "the simulator did not start"; exit 1; }
rm -f "$WINEPREFIX/dosdevices/com3"
ln -s "$(readlink -f "$work/ruvari8")" "$WINEPREFIX/dosdevices/com3"

# start_nemadesk: nemadesk.exe from its installation folder, up to the launcher. The
# launcher first warns about the blank and the "é" (a warning only): OK.
start_nemadesk() {
    (cd "$install" && exec wine "$install/nemadesk.exe" >>"$work/nemadesk.out" 2>&1) &
    nemadesk_pid=$!
    pids+=($nemadesk_pid)
    waitfor 60 window '^nemadesk$' || fail "no warning about the folder's special characters"
    keys '^nemadesk$' key Return
    waitfor 30 window '^Init$' || { fail "the launcher did not open"; exit 1; }
    sleep 1
}
# The wait for nemadesk.exe to be gone is a function of this shell: a `bash -c` with
# pgrep in it holds the pattern in its own command line, finds itself, and waits its full
# time whatever runs.
nemadesk_pids() { prefix_pids 'nd test.Jos.*nemadesk.exe'; }
nemadesk_gone() { [ -z "$(nemadesk_pids)" ]; }
stop_nemadesk() {
    local pid
    for pid in $(nemadesk_pids); do kill "$pid" 2>/dev/null; done
    wait "$nemadesk_pid" 2>/dev/null
    waitfor 20 nemadesk_gone
}
# A message box of nemadesk's (its title), captured by itself: a capture of the whole
# display shows wine's dialogs black.
message_box() {
    local w
    w=$(window '^nemadesk$')
    [ -n "$w" ] || return 1
    xwd -id "$w" -silent >"$work/$1.xwd" 2>/dev/null
    echo "   a message box is open (saved as $1.xwd)"
}

step "nemadesk.exe: START and Connect"
start_nemadesk
click Init 210 151 # START New Acquisition
# Connect is enabled once the port search found the instrument.
for _ in $(seq 60); do
    [ -n "$(window 'Acquisition$')" ] && break
    click Init 210 187 # Connect
    sleep 1
done
[ -n "$(window 'Acquisition$')" ] || { fail "Connect did not open the acquisition screen"; exit 1; }
grep -q '^< VERSION' "$work/sim.err" || fail "the port search never asked the instrument"
waitfor 30 test -s "$install/preview.jpg" || fail "no live preview"
sleep 2
capture "$work/preview.png"

step "Next >, lapse 0.2 on two stations, Start"
click 'Acquisition$' 1232 33 # Next >
click 'Acquisition$' 1110 130 # the lapse
keys 'Acquisition$' key ctrl+a type "0.2"
click 'Acquisition$' 1022 94 # Start
# The question for the acquisition's name, titled with the project.
waitfor 30 window '^Project default$' || fail "Start did not ask for the acquisition's name"
keys '^Project default$' type "winrun"
keys '^Project default$' key Return
started=$SECONDS
# The run ends when the carousel was sent home after the last station.
acqs=()
for _ in $(seq 300); do
    mapfile -t acqs < <(find "$install/default" -mindepth 1 -maxdepth 1 -type d -name '*winrun*' | sort)
    if [ ${#acqs[@]} -ge 2 ] && ! running linkport.exe && grep -q 'COMMAND=D' "$work/sim.err"; then
        break
    fi
    sleep 1
done
echo "   the run took $((SECONDS - started)) s"
[ ${#acqs[@]} -eq 2 ] || fail "expected two acquisition folders, found ${#acqs[@]}"
sleep 3 # the last tracks
for acq in "${acqs[@]}"; do
    frames=$(find "$acq" -name '*.jpg' | wc -l)
    echo "   $(basename "$acq"): $frames frames, $(ls "$acq" | tr '\n' ' ')"
    [ "$frames" -ge 5 ] || fail "$(basename "$acq"): only $frames frames"
    for f in xy_worms.bin worm_trails.csv; do
        [ -s "$acq/$f" ] || fail "$(basename "$acq"): no $f"
    done
done
for program in linkport.exe picdec.exe blobscan.exe chronist.exe; do
    running "$program" && fail "$program is still running after the run"
done
capture "$work/run.png"
[ -n "$shot" ] && cp "$work/run.png" "$shot"
stop_nemadesk

step "workbench: Reprocess Images of the first acquisition"
acq=${acqs[0]}
# The reference: the Linux nemacli on a copy, with the same training.
rm -rf "$work/reference"
mkdir -p "$work/reference"
cp -r "$acq" "$work/reference/acq"
"$host/app/nemacli" reprocess "$work/reference/acq" >"$work/reference.log" 2>&1 ||
    fail "the Linux nemacli could not reprocess the copy: $(tail -3 "$work/reference.log")"
rm -f "$install/cmdout.dat"
start_nemadesk
click Init 210 197 # Check Results
waitfor 30 window 'Plate Reanalysis' || { fail "the workbench did not open"; exit 1; }
sleep 1
click 'Plate Reanalysis' 1163 39 # "...": the projects
doubleclick 'Plate Reanalysis' 745 68 # the project "default"
doubleclick 'Plate Reanalysis' 790 83 # its first acquisition (after "..")
sleep 2 # the load timer
click 'Plate Reanalysis' 1146 714 # Reprocess >
capture "$work/workbench.png"
click 'Plate Reanalysis' 954 133 # Reprocess Images
waitfor 20 window '^nemadesk$' || fail "Reprocess Images did not ask to proceed"
message_box proceed
proceed=$(window '^nemadesk$')
keys "$proceed" key Return # Proceed? OK
started=$SECONDS
# The batch runs, then the tracks are rebuilt and a message box says "Done!" (an error
# would be said in one too: the files compared below tell which).
another_box() { local w; w=$(window '^nemadesk$'); [ -n "$w" ] && [ "$w" != "$proceed" ]; }
waitfor 240 another_box || fail "the reprocessing did not end with a message"
echo "   the reprocessing took $((SECONDS - started)) s"
message_box reprocessed
keys '^nemadesk$' key Return
grep -q '^300' "$install/cmdout.dat" 2>/dev/null || fail "the batch never reported its end in cmdout.dat"
[ -f "$install/findrun.bat" ] || fail "no findrun.bat in the installation folder"
for f in xy_worms.bin xy_image.bin worm_trails.csv; do
    if cmp -s "$acq/$f" "$work/reference/acq/$f"; then
        echo "   $f: the same bytes as the Linux nemacli's"
    else
        fail "$f differs from the Linux nemacli's"
    fi
done
capture "$work/reprocessed.png"
stop_nemadesk

finish "nemadesk.exe ran under wine in a real window: all checks passed"

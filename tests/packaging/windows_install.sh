#!/usr/bin/env bash
# The Windows setup program under wine, as a lab administrator and an operator use it:
#   - a silent install (/S /D=...) into a fresh wine prefix, into a folder with a blank;
#   - the installed nemacli.exe reports a recorded acquisition as the Linux nemacli does
#     (apart from the date line and the folder's spelling);
#   - the installed nemadesk.exe opens its launcher in a real window (Xvfb), copies the
#     example project at its first start, reports it from the workbench and ends cleanly
#     through EXIT;
#   - the permissions: the setup program runs Windows' icacls on the folder and on each
#     installed file and folder, fails when icacls does, and refuses a folder that holds
#     something else; an upgrade sets them again;
#   - an upgrade over it keeps the settings files and a project;
#   - the uninstaller leaves them and removes everything it installed, but nothing
#     through an installed folder that a user turned into a link to another place.
#
# wine's icacls is a stub that changes nothing and ends with 0, and wine enforces no
# Windows permissions on files (every program runs as the one Unix user). So the
# prefix's icacls.exe is replaced by a program that records its command lines
# (record_command.c, built here with the mingw-w64 compiler), and those are checked.
#
#   windows_install.sh WORK_DIR SETUP_EXE HOST_BUILD_DIR
#
# Exit 0 when all checks pass.
set -uo pipefail

work=$1 setup=$2 host=$3
mkdir -p "$work"
work=$(cd "$work" && pwd)
setup=$(cd "$(dirname "$setup")" && pwd)/$(basename "$setup")
# shellcheck source=../support/checks.sh
. "$(dirname "$0")/../support/checks.sh"
require wine wineserver Xvfb xdotool x86_64-w64-mingw32-gcc "$setup" "$host/app/nemacli" "$host/app/ruvari8-sim"
case "$setup" in *" "*) echo "FAIL: the setup program's path has a blank: $setup"; exit 1 ;; esac

wine_session "$work" fresh

folder='C:\nd lab\nemadesk'
install="$WINEPREFIX/drive_c/nd lab/nemadesk"
# run_setup ARGS... / run_uninstall ARGS...: run the setup program or the uninstaller and
# wait for every process they started (the uninstaller runs on from a copy of itself).
# The setup program's command line goes through cmd as typed: it takes /D=folder only
# unquoted and last, blanks and all (its own path has none: it lies in the build).
run_setup() {
    wine cmd /c "$(winepath -w "$setup" 2>/dev/null) $*" >/dev/null 2>&1 </dev/null
    local status=$?
    wineserver -w
    return $status
}
# setup_refused ARGS...: a setup program that must end before it installs anything: 0 when
# it did end with a failure. Nothing it started runs on, so the server's own end (seconds
# after the last program) is not waited for.
setup_refused() {
    ! wine cmd /c "$(winepath -w "$setup" 2>/dev/null) $*" >/dev/null 2>&1 </dev/null
}
run_uninstall() {
    wine "$install/uninstall.exe" "$@" >/dev/null 2>&1 </dev/null
    local status=$?
    wineserver -w
    return $status
}

# icacls.exe in the prefix's system folder records its command lines in $record; wine
# takes its own program for that name unless told to take the one in the folder.
x86_64-w64-mingw32-gcc -Wall -Wextra -municode -O2 -o "$WINEPREFIX/drive_c/windows/system32/icacls.exe" \
    "$(dirname "$0")/record_command.c" || { echo "FAIL: record_command.c did not build"; exit 1; }
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;icacls.exe=n"
record="$work/icacls.txt"
RECORD_TO=$(winepath -w "$record" 2>/dev/null)
export RECORD_TO
# icacls_lines: the recorded command lines, the program's own path first; none yet, none.
icacls_lines() { [ -f "$record" ] && tr -d '\r' <"$record"; }

step "the setup program refuses a folder that holds something else, and a failing icacls"
other="$WINEPREFIX/drive_c/other"
mkdir -p "$other"
echo "not ours" >"$other/notes.txt"
rm -f "$record"
setup_refused /S '/D=C:\other' || fail "the setup program installed into a folder of other files"
[ "$(ls "$other")" = notes.txt ] || fail "the setup program wrote into a folder of other files: $(ls "$other")"
[ "$(cat "$other/notes.txt")" = "not ours" ] || fail "the setup program changed a file in a folder of other files"
[ -s "$record" ] && fail "the setup program set permissions on a folder of other files: $(icacls_lines)"
RECORD_EXIT=5 setup_refused /S "/D=$folder" || fail "the setup program succeeded although icacls failed"
# (once more, for icacls's own words in the details)
[ "$(icacls_lines | sort -u | wc -l)" = 1 ] || fail "the setup program went on after icacls failed: $(icacls_lines)"
wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\nemadesk' >/dev/null 2>&1 &&
    fail "a setup program whose icacls failed registered its uninstaller"
rm -f "$record"

step "silent install into $folder"
run_setup /S "/D=$folder" || fail "the setup program failed"
for f in nemadesk.exe linkport.exe picdec.exe blobscan.exe pulsemark.exe beamgrid.exe \
    layermix.exe chronist.exe nemacli.exe ruvari8-sim.exe Qt6Core.dll Qt6Gui.dll \
    Qt6Widgets.dll Qt6Network.dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll \
    platforms/qwindows.dll uninstall.exe licences/Qt.txt licences/nemadesk.txt \
    licences/libjpeg-turbo.txt licences/cpp-httplib.txt; do
    [ -f "$install/$f" ] || fail "not installed: $f"
done
wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\nemadesk' >"$work/reg.txt" 2>&1 ||
    fail "no uninstaller registered with Windows"
grep -q 'DisplayVersion' "$work/reg.txt" || fail "the uninstall entry has no version"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/nemadesk"
[ -f "$menu/nemadesk.lnk" ] || fail "no Start-menu shortcut for nemadesk"
[ -f "$menu/nemadesk console.lnk" ] || fail "no Start-menu shortcut for the console"
[ -f "$menu/nemadesk user guide.lnk" ] || fail "no Start-menu shortcut for the user guide"
[ -f "$install/guide.files/index.html" ] || fail "the user guide is not installed"
ls -d "$install/example.packaged"/*_crawling_* >/dev/null 2>&1 || fail "the example project is not installed"
installed_files=$(cd "$install" && find . -type f | sort)

step "the setup program sets the permissions of the folder and of what it installed"
# check_permissions: the recorded icacls command lines set, in this order:
#   - the folder: owned by Administrators; the rights anyone added before dropped
#     (/reset), then none inherited from above; Administrators and SYSTEM have full
#     control of all in it; Users may list, read and traverse it and create files and
#     folders in it, but neither delete it nor delete in it (so nobody can move it or
#     what lies in it aside); no right at all in what it holds for now;
#   - each installed folder, before what it holds, and each file at the top: owned by
#     Administrators; the rights added before dropped, none inherited; read and run for
#     Users (no DELETE);
#   - each file in an installed folder: owned by Administrators, with only the folder's
#     permissions;
#   - last, Users get Modify on what is created in the folder (its installed files and
#     folders inherit nothing from it any more);
# and name nothing else (the lab's settings and projects keep what they inherit). The
# installed files and folders are those of the fresh installation, in $installed_paths.
check_permissions() {
    local icacls='"C:\windows\system32\icacls.exe" ' admins='*S-1-5-32-544'
    local system='*S-1-5-18' users='*S-1-5-32-545' lines f p at want expected=()
    lines=$(icacls_lines)
    [ -n "$lines" ] || { fail "icacls was not run"; return; }
    expected=(
        "\"$folder\" /setowner $admins /Q"
        "\"$folder\" /reset /Q"
        "\"$folder\" /inheritance:r /grant:r $admins:(OI)(CI)F $system:(OI)(CI)F $users:(RD,REA,X,RA,RC,S,WD,AD) /Q"
    )
    local last="\"$folder\" /grant $users:(OI)(CI)(IO)M /Q"
    while read -r f; do
        p="$folder${f#.}"
        p=${p//\//\\}
        if [ -d "$install/$f" ]; then
            expected+=("\"$p\" /setowner $admins /Q" "\"$p\" /reset /Q"
                "\"$p\" /inheritance:r /grant:r $admins:(OI)(CI)F $system:(OI)(CI)F $users:(OI)(CI)RX /Q")
        elif [ "$(dirname "$f")" = . ]; then
            expected+=("\"$p\" /setowner $admins /Q" "\"$p\" /reset /Q"
                "\"$p\" /inheritance:r /grant:r $admins:F $system:F $users:RX /Q")
        else
            expected+=("\"$p\" /setowner $admins /Q" "\"$p\" /reset /Q")
        fi
    done <<<"$installed_paths"
    expected+=("$last")
    # Each once, icacls by its full path.
    for want in "${expected[@]}"; do
        at=$(grep -cxF -- "$icacls$want" <<<"$lines")
        [ "$at" = 1 ] || fail "icacls was run $at times as: $want"
    done
    want=$(for want in "${expected[@]}"; do printf '%s%s\n' "$icacls" "$want"; done)
    grep -vxF -- "$want" <<<"$lines" | sed 's/^/   not asked for: /' | grep . &&
        fail "icacls was run on something else"
    # The folder first; each installed folder before what it holds.
    [ "$(head -3 <<<"$lines")" = "$(head -3 <<<"$want")" ] || fail "the folder's permissions were not set first"
    [ "$(tail -1 <<<"$lines")" = "$icacls$last" ] || fail "Users got Modify on new files before the end"
    while read -r f; do
        p="$folder${f#.}"
        p=${p//\//\\}
        at=$(grep -nF -- "$icacls\"$p\" /inheritance:r" <<<"$lines" | cut -d: -f1)
        f=$(grep -nF -- "$icacls\"$p\\" <<<"$lines" | head -1 | cut -d: -f1)
        [ -n "$at" ] && [ -n "$f" ] && [ "$f" -lt "$at" ] && fail "what $p holds was set before it"
    done < <(cd "$install" && find . -mindepth 1 -type d | sort)
}
installed_paths=$(cd "$install" && find . -mindepth 1 | sort)
check_permissions

step "the installed nemacli.exe reports as the Linux nemacli does"
rm -rf "$work/linux" "$install/plates"
mkdir -p "$work/linux"
"$host/app/ruvari8-sim" record --out "$work/linux/acq1" --frames 25 --seed 7 >/dev/null
printf 'xs 335\r\nxe 1170\r\nys 215\r\nye 1035\r\nbs 35\r\npl 26\r\nph 76\r\npt 20\r\ntl 6.8\r\nth 9.5\r\ntt 20\r\nll 16\r\nlh 25\r\nlt 20\r\nal 10\r\nat 50\r\nmt 31.25\r\nmm 35\r\n' \
    >"$work/linux/acq1/training.dat"
"$host/app/nemacli" reprocess "$work/linux/acq1" >/dev/null || fail "the Linux nemacli could not reprocess"
mkdir -p "$install/plates"
cp -r "$work/linux/acq1" "$install/plates/acq1"
"$host/app/nemacli" report "$work/linux/acq1" >/dev/null || fail "the Linux nemacli wrote no report"
(cd "$install" && wine "$install/nemacli.exe" report 'C:\nd lab\nemadesk\plates\acq1' \
    >"$work/report.out" 2>&1) || fail "nemacli.exe report failed: $(cat "$work/report.out")"
linux_report=$(ls "$work/linux"/acq1report*.csv 2>/dev/null | head -1)
windows_report=$(ls "$install/plates"/acq1report*.csv 2>/dev/null | head -1)
if [ -z "$linux_report" ] || [ -z "$windows_report" ]; then
    fail "a report is missing (Linux: ${linux_report:-none}, Windows: ${windows_report:-none})"
else
    # Line 2 is the date and line 3 the acquisition's folder, spelled by each system.
    if cmp -s <(sed '2,3d' "$linux_report") <(sed '2,3d' "$windows_report"); then
        echo "   the reports are the same but for the date and the folder's spelling"
    else
        fail "the reports differ"
        diff <(sed '2,3d' "$linux_report") <(sed '2,3d' "$windows_report") | head -10
    fi
    sed -n 3p "$windows_report" | grep -qF 'C:\nd lab\nemadesk\plates\acq1' ||
        fail "the Windows report names its folder as $(sed -n 3p "$windows_report")"
fi
wine "$install/nemacli.exe" --version 2>/dev/null | tr -d '\r' | grep -qx "nemacli [0-9.]*" ||
    fail "nemacli.exe --version"

step "nemadesk.exe opens its launcher, reports the example project from the workbench and ends through EXIT"
(cd "$install" && exec wine "$install/nemadesk.exe" >"$work/nemadesk.out" 2>&1) &
nemadesk=$!
pids+=("$nemadesk")
# The folder's blank draws a warning first (a warning only).
if waitfor 60 window '^nemadesk$'; then
    keys '^nemadesk$' key Return
else
    fail "no warning about the blank in the folder's name"
fi
# in_window TITLE X Y [REPEAT]: a click (REPEAT 2: a double click) inside that window.
in_window() {
    xdotool mousemove --window "$(window "$1")" "$2" "$3" click --repeat "${4:-1}" --delay 80 1
    sleep 0.5
}
reports() { ls "$install/example"/*report*.csv 2>/dev/null | wc -l; }
more_reports() { [ "$(reports)" -gt "$1" ]; }
if waitfor 30 window '^Init$'; then
    sleep 1
    # A new user's first look: the example project in the workbench, played back and
    # reported.
    in_window '^Init$' 210 197 # Check Results
    if waitfor 30 window 'Plate Reanalysis'; then
        sleep 1
        before=$(reports)
        in_window 'Plate Reanalysis' 1163 39     # "...": the projects
        in_window 'Plate Reanalysis' 745 68 2    # the project "example"
        in_window 'Plate Reanalysis' 790 98 2    # its second acquisition, the crawling plate
        sleep 2                                  # the load timer
        in_window 'Plate Reanalysis' 869 132     # Plot Results
        sleep 2
        in_window 'Plate Reanalysis' 869 132     # Plot Results again: stop
        in_window 'Plate Reanalysis' 1096 134    # Report...
        waitfor 30 more_reports "$before" || fail "Report... wrote no report on the example project"
        in_window 'Plate Reanalysis' 741 741     # < Back
        waitfor 10 window '^Init$' || fail "the workbench did not lead back to the launcher"
        sleep 1
    else
        fail "Check Results opened no workbench"
    fi
    xdotool mousemove --window "$(window '^Init$')" 210 243 click 1 # EXIT
    waitfor 10 window '^nemadesk$' && keys '^nemadesk$' key Return   # Sure to Quit? Yes
    for _ in $(seq 100); do kill -0 "$nemadesk" 2>/dev/null || break; sleep 0.2; done
    if kill -0 "$nemadesk" 2>/dev/null; then
        fail "nemadesk.exe did not end after EXIT"
        kill "$nemadesk"
    else
        wait "$nemadesk"
        status=$?
        [ $status -eq 0 ] || fail "nemadesk.exe ended with status $status: $(cat "$work/nemadesk.out")"
    fi
else
    fail "the launcher did not open"
    # Ended here: the upgrade below waits for every program of the prefix to end.
    kill "$nemadesk" 2>/dev/null
    wait "$nemadesk" 2>/dev/null
fi

# Its first start copied the example project into the folder, as a project of the lab's
# (with the report written above beside it).
missing=$(cd "$install/example.packaged" && find . -type f | while read -r f; do [ -f "$install/example/$f" ] || echo "$f"; done)
[ -z "$missing" ] || fail "the first start did not copy the example project whole: $(head -3 <<<"$missing")"

step "an upgrade over it keeps the settings and the projects"
printf 'myproject\r\n[ - - ]\r\n7.5\r\n;\r\n' >"$install/config.dat"
mkdir -p "$install/myproject/acq9"
echo "lab data" >"$install/myproject/acq9/notes.txt"
rm -f "$install/picdec.exe" # an installed file gone missing comes back
# An installed folder that a user turned into a link to another folder: the setup
# program neither writes through it nor sets permissions on it, and says so by failing.
elsewhere="$work/elsewhere"
rm -rf "$elsewhere" && mkdir -p "$elsewhere"
echo "someone else's" >"$elsewhere/qjpeg.dll"
rm -rf "$install/imageformats"
ln -s "$elsewhere" "$install/imageformats"
rm -f "$record"
setup_refused /S "/D=$folder" || fail "the upgrade went on with a link in place of imageformats"
[ "$(ls "$elsewhere")" = qjpeg.dll ] || fail "the upgrade wrote into the folder a link in place of imageformats points to"
[ "$(cat "$elsewhere/qjpeg.dll")" = "someone else's" ] || fail "the upgrade wrote through a link in place of imageformats"
[ -s "$record" ] && fail "the upgrade set permissions with a link in place of imageformats: $(icacls_lines | head -3)"
rm "$install/imageformats" # the link taken away: the upgrade puts the folder back
rm -f "$record"
run_setup /S "/D=$folder" || fail "the upgrade failed"
# The same permissions again, on what is installed; the lab's files are not named.
check_permissions
[ "$(cat "$install/config.dat")" = "$(printf 'myproject\r\n[ - - ]\r\n7.5\r\n;\r\n')" ] ||
    fail "the upgrade changed config.dat"
[ "$(cat "$install/myproject/acq9/notes.txt")" = "lab data" ] || fail "the upgrade touched a project"
[ -f "$install/picdec.exe" ] || fail "the upgrade did not install picdec.exe again"
[ -f "$install/imageformats/qjpeg.dll" ] || fail "the upgrade did not put imageformats back"

step "the uninstaller removes what it installed and keeps the lab's files"
# A user turned an installed folder into a link to another folder, which holds a file of
# the name the uninstaller deletes there: it must survive, and so must the link.
rm -rf "$elsewhere" && mkdir -p "$elsewhere"
echo "someone else's" >"$elsewhere/qwindowsvistastyle.dll"
rm -rf "$install/styles"
ln -s "$elsewhere" "$install/styles"
installed_files=$(grep -v '^\./styles/' <<<"$installed_files")
run_uninstall /S || fail "the uninstaller failed"
[ "$(cat "$elsewhere/qwindowsvistastyle.dll" 2>/dev/null)" = "someone else's" ] ||
    fail "the uninstaller deleted a file through the link styles"
[ -L "$install/styles" ] || fail "the uninstaller did not leave the link styles alone"
left=$(cd "$install" && find . -type f | sort)
while read -r f; do
    grep -qxF "$f" <<<"$left" && fail "the uninstaller left $f"
done <<<"$installed_files"
[ -f "$install/config.dat" ] || fail "the uninstaller removed config.dat"
[ -f "$install/myproject/acq9/notes.txt" ] || fail "the uninstaller removed a project"
[ -f "$install/plates/acq1/training.dat" ] || fail "the uninstaller removed an acquisition"
ls -d "$install/example"/*_crawling_* >/dev/null 2>&1 || fail "the uninstaller removed the example project"
for d in platforms imageformats licences example.packaged guide.files; do
    [ -e "$install/$d" ] && fail "the uninstaller left the folder $d"
done
wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\nemadesk' >/dev/null 2>&1 &&
    fail "the uninstall entry is still registered"
[ -e "$menu" ] && fail "the Start-menu folder is still there"
echo "   left in the folder: $(cd "$install" && find . -maxdepth 1 -mindepth 1 | sort | tr '\n' ' ')"

finish "the Windows setup program installed, ran, upgraded and uninstalled cleanly"

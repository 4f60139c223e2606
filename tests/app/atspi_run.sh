#!/usr/bin/env bash
# nemadesk heard through the desktop accessibility interface (AT-SPI), as a screen reader
# hears it: a display and a session bus of its own, the accessibility bus on it, and the
# program next to the simulator. Every control is found and pressed by the name it is
# heard by (tests/app/atspi_check.py): a short run on the acquisition screen, then its
# playback on the workbench.
#
#   atspi_run.sh WORK_DIR APP_DIR
#
# Exit status 77 (skipped) when the accessibility packages are missing: python3-pyatspi,
# at-spi2-core and dbus-x11.
set -u
work=$1
app=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/checks.sh"

python=/usr/bin/python3
launcher=/usr/libexec/at-spi-bus-launcher
if ! "$python" -c 'import pyatspi' 2>/dev/null || [ ! -x "$launcher" ] ||
  ! command -v dbus-run-session >/dev/null; then
  echo "SKIP: python3-pyatspi, at-spi2-core or dbus-x11 is not installed"
  exit 77
fi
require Xvfb "$app/nemadesk" "$app/ruvari8-sim"

if [ "${NEMADESK_ATSPI_SESSION:-}" != 1 ]; then
  # The session bus lives as long as this script: run again inside it.
  NEMADESK_ATSPI_SESSION=1 dbus-run-session -- "$0" "$@" 2>&1 | grep -v '^dbus-daemon'
  exit "${PIPESTATUS[0]}"
fi

rm -rf "$work"
mkdir -p "$work"
# The installation folder lies in a short temporary folder: the launcher warns in a
# dialog about a folder name longer than 40 characters, as a build folder can be.
install=$(mktemp -d /tmp/ndatXXXXXX)
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$install"' EXIT
trap 'exit 1' INT TERM
start_display "$work"
"$launcher" --launch-immediately >/dev/null 2>&1 &
pids+=($!)
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

# A fresh installation folder with the programs, one station enabled.
mkdir -p "$install/default"
find "$app" -maxdepth 1 -type f -perm -u+x -exec cp -f {} "$install"/ \;
printf '[1] Station1\r\n' >"$install/default/stations.dat"
for n in 2 3 4 5 6 7 8; do printf '[%d] <disabled>\r\n' "$n"; done >>"$install/default/stations.dat"

step "a short run on the acquisition screen"
"$install/ruvari8-sim" serve --serial-link "$install/ruvari8" --com 3 --install "$install" \
  --http 127.0.0.1:0 --seed 11 >"$install/sim.out" 2>&1 &
pids+=($!)
waitfor 10 grep -q '^serial ' "$install/sim.out" || fail "the simulator did not start"
(cd "$install" && exec ./nemadesk >"$install/nemadesk.out" 2>&1) &
pids+=($!)
(cd "$install" && "$python" "$here/atspi_check.py" acquisition) || fail "acquisition screen"
kill "${pids[-1]}" 2>/dev/null

step "the workbench plays back the acquisition just recorded"
recorded=$(cd "$install/default" 2>/dev/null && ls -d ./*_heard_* 2>/dev/null | head -1)
if [ -z "$recorded" ]; then
  fail "the run left no acquisition in default/"
else
  (cd "$install" && exec ./nemadesk >>"$install/nemadesk.out" 2>&1) &
  pids+=($!)
  if ! (cd "$install" && "$python" "$here/atspi_check.py" workbench default "${recorded#./}"); then
    fail "workbench"
    command -v xwd >/dev/null && xwd -root -silent >"$work/workbench.xwd" &&
      echo "   the screen is saved as $work/workbench.xwd"
  fi
  kill "${pids[-1]}" 2>/dev/null
fi

finish "nemadesk is heard as it shows"

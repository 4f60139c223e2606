#!/usr/bin/env bash
# "nemadesk --demo" as a new user starts it, in an installation folder of links to the
# built programs (as the Linux package's nemadesk command lays it out):
#   - the simulated instrument serves COM3 of that folder, and nemacli finds it there;
#   - the example project is not in the build, so none is copied;
#   - when nemadesk is killed, the simulator ends with it and takes its link away.
#
#   demo_run.sh WORK_DIR APP_DIR
set -uo pipefail
work=$1 app=$2
# shellcheck source=../support/checks.sh
. "$(dirname "$0")/../support/checks.sh"
rm -rf "$work"
home=$work/home
mkdir -p "$home"
for program in "$app"/*; do
    [ -f "$program" ] && [ -x "$program" ] && ln -s "$program" "$home/$(basename "$program")"
done

# until SECONDS CONDITION...: polls the condition until it holds or the time is up.
until_true() {
    local limit=$(($(date +%s) + $1))
    shift
    while ! "$@"; do
        [ "$(date +%s)" -lt "$limit" ] || return 1
        sleep 0.1
    done
}
has_com3() { grep -q '^COM3=' "$home/comports.dat" 2>/dev/null && [ -e "$home/ruvari8" ]; }
link_gone() { [ ! -e "$home/ruvari8" ] && [ ! -L "$home/ruvari8" ]; }

step "nemadesk --demo starts the simulated instrument on COM3"
(cd "$home" && QT_QPA_PLATFORM=offscreen exec ./nemadesk --demo) >"$work/nemadesk.out" 2>&1 &
nemadesk=$!
if until_true 60 has_com3; then
    answer=$("$home/nemacli" device send --com 3 VERSION --install "$home" 2>&1)
    case "$answer" in
    *simulator*) echo "   COM3 answers: $answer" ;;
    *) fail "COM3 gave no version: $answer" ;;
    esac
else
    fail "no simulator on COM3: $(cat "$work/nemadesk.out")"
fi
[ ! -e "$home/example" ] || fail "an example project came from nowhere"

step "the simulator ends with nemadesk, killed or not"
kill -KILL "$nemadesk"
wait "$nemadesk" 2>/dev/null
until_true 30 link_gone || fail "the simulator outlived nemadesk: $home/ruvari8 is still there"

finish "nemadesk --demo serves the simulated instrument and ends it"

# Shared by the test scripts that check programs from outside (sourced, not run):
# counting failures, waiting for a condition, and a display and fonts for programs under
# wine.

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
step() { echo "== $*"; }

# require COMMAND_OR_FILE...: ends the script when one is missing (a name with a "/" is a
# file, any other a command on PATH).
require() {
    local need
    for need in "$@"; do
        if [[ $need == */* ]]; then
            [ -e "$need" ] || { echo "FAIL: $need is missing"; exit 1; }
        else
            command -v "$need" >/dev/null || { echo "FAIL: $need is missing"; exit 1; }
        fi
    done
}

# waitfor SECONDS COMMAND...: polls the command until it succeeds; 1 when time ran out.
waitfor() {
    local until=$((SECONDS + $1))
    shift
    while ! "$@" >/dev/null 2>&1; do
        [ $SECONDS -ge $until ] && return 1
        sleep 0.2
    done
}

# finish TEXT: the script's verdict and exit status.
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "$1"
    exit 0
}

# own_wine_prefix WORK_DIR [fresh]: a wine prefix of this script's own in WORK_DIR
# ("fresh": made anew), its server ended and the processes in `pids` killed at exit.
# A prefix of its own also gives wine the display's screen size: wine fixes a session's
# screen when its desktop first starts, and in a prefix shared with programs run
# offscreen that would be a default 1024 x 768.
pids=()
own_wine_prefix() {
    export WINEPREFIX="$1/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    [ "${2:-}" = fresh ] && rm -rf "$WINEPREFIX"
    trap _end_wine EXIT
    trap 'exit 1' INT TERM
}
_end_wine() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wineserver -k 2>/dev/null
    wait 2>/dev/null
}

# start_display WORK_DIR: an Xvfb display of this script's own (Xvfb picks a free number
# and writes it to fd 3), exported as DISPLAY; its process id is added to `pids`.
# -noreset: an X server left to itself starts afresh each time its last client leaves,
# which puts the pointer back in the middle of the screen and the keyboard focus back on
# the pointer; between two wine programs of a script that happens or not as wine's
# session happens to end in between, and the screen the next program meets would depend
# on it.
# The number is read from a file of this run only. The work folder is kept from run to
# run, and the number the last run left there used to be read before the new Xvfb had
# even emptied the file (the shell goes on while its background child starts): the
# programs then got a stale display or none (DISPLAY=":"). Xvfb writes the number once it
# takes clients, after compiling its keymap; if it ends first or never gets there, so
# does the script, rather than go on with no display and find out only when no window
# shows up.
start_display() {
    rm -f "$1/display"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -noreset 3>"$1/display" >"$1/xvfb.log" 2>&1 &
    local xvfb=$!
    pids+=("$xvfb")
    local until=$((SECONDS + 60))
    while [ ! -s "$1/display" ]; do
        if ! kill -0 "$xvfb" 2>/dev/null; then
            echo "FAIL: Xvfb ended before it took clients: $(tail -3 "$1/xvfb.log")"
            exit 1
        fi
        if [ $SECONDS -ge $until ]; then
            echo "FAIL: Xvfb took no clients within 60 s"
            exit 1
        fi
        sleep 0.05
    done
    export DISPLAY=":$(head -1 "$1/display")"
}

# wine_fonts: Windows' dialog font (MS Shell Dlg stands for Tahoma) in the prefix. wine
# ships one but does not put it where programs enumerate fonts, and without it Qt falls
# back to a math font that leaves line edits blank.
wine_fonts() {
    local font
    for font in /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf; do
        [ -f "$font" ] && cp -n "$font" "$WINEPREFIX/drive_c/windows/Fonts/"
    done
}

# wine_session WORK_DIR [fresh]: the wine prefix of own_wine_prefix, on a display of the
# script's own, made ready for windows. The display comes first: the first program of a
# wine session starts the session's desktop (explorer.exe /desktop), and the desktop
# chooses the graphics driver of every program of that session. Started with no DISPLAY,
# it chooses none: a later program's windows then exist for wine but never reach X, and
# nothing shows up. A session lasts while any of its programs runs and a moment after,
# so a program started soon after a console one (as the installed nemadesk.exe after
# nemacli.exe) joins that one's session, and whether it got a driver was a matter of
# timing.
wine_session() {
    own_wine_prefix "$@"
    start_display "$1"
    wine cmd /c exit >/dev/null 2>&1 </dev/null # the prefix, before any window
    wine_fonts
}

# prefix_pids PATTERN: the processes of this script's wine prefix whose command line
# matches PATTERN (as pgrep -f). A Windows program shows its Windows path, the same in
# every prefix: a pattern alone also finds the programs of another run beside this one
# (another build folder's, another developer's), and a script would wait for them or end
# them. The prefix is in each one's environment, inherited by the programs it starts.
prefix_pids() {
    local pid
    for pid in $(pgrep -f "$1"); do
        tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" &&
            echo "$pid"
    done
}

# window TITLE_REGEX: the first visible window of that title.
window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }

# keys WINDOW XDOTOOL_COMMAND...: the keys of an xdotool key or type command typed into
# WINDOW, a title (a regex, as for `window`) or a window's number, say
# `keys '^nemadesk$' key Return`. The display has no window manager, and wine leaves the
# keyboard focus to the window manager (its windows wait to be offered it and never take
# it), so nobody gives the focus to a window that opens: X's focus stays "the window
# under the pointer", and a key typed while the pointer rests outside the new window
# (where the last click left it, over no window at all) reaches no program. So the window
# is given the focus, and the focus is read back, before the first key goes out. Fails
# when there is no such window or it does not take the focus, saying where the focus and
# the pointer are.
keys() {
    local title=$1 w
    shift
    if [[ $title =~ ^[0-9]+$ ]]; then
        w=$title
    else
        w=$(window "$title")
    fi
    if [ -z "$w" ]; then
        fail "no window \"$title\" to type $* into"
        return 1
    fi
    if ! waitfor 10 _focus "$w"; then
        fail "the window \"$title\" ($w) did not take the keyboard focus for $*: $(focus_reading)"
        return 1
    fi
    xdotool "$@"
}
_focus() { xdotool windowfocus "$1" && [ "$(xdotool getwindowfocus -f)" = "$1" ]; }
# focus_reading: where X sends keys now and where the pointer is (focus 1 is X's
# PointerRoot: the window under the pointer).
focus_reading() {
    echo "focus $(xdotool getwindowfocus -f 2>/dev/null), pointer $(xdotool getmouselocation 2>/dev/null)"
}

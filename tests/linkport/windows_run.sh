#!/usr/bin/env bash
# Builds linkport for Windows with mingw-w64 and runs the .exe under wine: the usage text,
# a port that cannot be opened, one text exchange, one PREVIEW and a series of one image
# against a scripted instrument on a pseudo-terminal that wine sees as COM3.
#
#   windows_build.sh WORK_DIR PEER_PROGRAM INCLUDE_DIR SOURCE...
#
# Exit 0 when all checks pass, 77 (skip) when wine cannot run programs on this machine,
# anything else on failure.
set -uo pipefail

work=$1 peer=$2 include=$3
shift 3
skip=77
compiler=x86_64-w64-mingw32-g++-posix

mkdir -p "$work"
work=$(cd "$work" && pwd)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! command -v "$compiler" >/dev/null; then
    echo "FAIL: $compiler is missing (scripts/bootstrap installs g++-mingw-w64-x86-64-posix)"
    exit 1
fi
echo "== cross-build"
if ! "$compiler" -std=c++20 -O2 -static -Wall -Wextra -Wpedantic -Werror -I"$include" "$@" \
    -o "$work/linkport.exe"; then
    echo "FAIL: the Windows build did not compile"
    exit 1
fi

if ! command -v wine >/dev/null; then
    echo "SKIP: wine is not installed, the Windows build was compiled but not run"
    exit $skip
fi
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
peer_pid=
cleanup() {
    [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null && wait "$peer_pid" 2>/dev/null
    wineserver -k 2>/dev/null
}
trap cleanup EXIT

# wine keeps a program's standard streams open through its server: always to files.
run() { # run NAME ARGS...: runs linkport.exe in $work/run, leaves NAME.out/.err/.rc
    local name=$1
    shift
    (cd "$work/run" && timeout 120 wine "$work/linkport.exe" "$@" >"$work/$name.out" 2>"$work/$name.err")
    echo $? >"$work/$name.rc"
    # Windows console texts end in CR LF; the checks below look at the text only.
    sed -i 's/\r$//' "$work/$name.out" "$work/$name.err"
    echo "-- linkport.exe $* -> exit $(cat "$work/$name.rc")"
    sed 's/^/   stdout: /' "$work/$name.out"
    sed 's/^/   stderr: /' "$work/$name.err"
}
rm -rf "$work/run"
mkdir -p "$work/run"

echo "== usage text (the first start of wine also creates its prefix)"
run usage
if [ "$(cat "$work/usage.rc")" != 1 ] && ! grep -q 'Uso: ' "$work/usage.err"; then
    echo "SKIP: wine could not run the Windows build here (exit $(cat "$work/usage.rc"))"
    exit $skip
fi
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

run version COM3 VERSION '-f"answer file.txt"'
[ "$(cat "$work/version.rc")" = 0 ] || fail "text exchange: exit code"
printf 'RUVARi8 peer 1.0\r' | cmp -s - "$work/run/answer file.txt" || fail "text exchange: answer file"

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

#!/usr/bin/env bash
# The Windows picdec must give the very bytes of the Linux picdec: the same frames, colour
# and grey, at every scale the pipeline and the workbench use.
#
#   picdec_matches_linux.sh WORK_DIR PICDEC_EXE LINUX_PICDEC
#
# The wine prefix and server are the caller's ($WINEPREFIX). Exit 0 when all match.
set -uo pipefail
work=$1 exe=$2 linux=$3
for f in "$exe" "$linux"; do
    [ -x "$f" ] || { echo "FAIL: $f is missing"; exit 1; }
done
command -v cjpeg >/dev/null || { echo "FAIL: cjpeg is missing (libjpeg-turbo-progs)"; exit 1; }
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1

# Noise exercises every coefficient of the decoder; a frame size that is not a multiple of
# the block size exercises the edges.
{ printf 'P6\n643 481\n255\n'; head -c $((643 * 481 * 3)) /dev/urandom; } >noise.ppm
cjpeg -quality 92 -outfile colour.jpg noise.ppm
cjpeg -quality 85 -grayscale -outfile grey.jpg noise.ppm

failures=0
for jpeg in colour.jpg grey.jpg; do
    for scale in 1/1 1/2 1/3 1/4 1/8; do
        name=${jpeg%.jpg}_${scale/\//of}
        "$linux" -grayscale -scale "$scale" -outfile "$name.linux.pgm" "$jpeg" ||
            { echo "FAIL: Linux picdec on $jpeg at $scale"; failures=$((failures + 1)); continue; }
        # wine keeps a program's output open through its server: to files, never a pipe.
        wine "$exe" -grayscale -scale "$scale" -outfile "$name.windows.pgm" "$jpeg" \
            >"$name.out" 2>"$name.err" </dev/null
        if ! cmp "$name.linux.pgm" "$name.windows.pgm"; then
            echo "FAIL: $jpeg at $scale differs"; cat "$name.err"
            failures=$((failures + 1))
        else
            echo "same bytes: $jpeg at $scale ($(stat -c %s "$name.linux.pgm") bytes)"
        fi
    done
done
[ $failures = 0 ] || { echo "$failures differences; the inputs are kept in $work"; exit 1; }
rm -f ./*.ppm ./*.pgm

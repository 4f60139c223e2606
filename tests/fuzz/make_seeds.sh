#!/usr/bin/env bash
# Remakes the seed corpus of the fuzz targets, corpus/<target>/seed_*, from files the
# system itself writes: the simulator records frames, picdec, blobscan, beamgrid and
# nemacli turn them into detection files, track files and microbeam tables, as a
# recording would. Inputs of other names in corpus/ (regressions of fixed crashes) are
# left alone.
#   tests/fuzz/make_seeds.sh [BUILD_DIR]     (default: build; needs its programs built)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
app=$root/${1:-build}/app
corpus=$here/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seed() { # seed TARGET NAME < bytes
  mkdir -p "$corpus/$1"
  cat >"$corpus/$1/seed_$2"
}
rm -f "$corpus"/*/seed_*

# --- a tracking recording: frames, detections, tracks ---
acq=$work/proj/20260101_0900_a_[1]_Station1
"$app/ruvari8-sim" record --out "$acq" --frames 6 --station 1 --seed 7 >/dev/null
printf 'xs 335\r\nxe 1170\r\nys 215\r\nye 1035\r\nbs 35\r\npl 26\r\nph 76\r\npt 20\r\ntl 6.8\r\nth 9.5\r\ntt 20\r\nll 16\r\nlh 25\r\nlt 20\r\nal 10\r\nat 50\r\nmt 31.25\r\nmm 35\r\n' >"$acq/training.dat"
read -r -a opts < <("$app/nemacli" detector-args "$acq")
for n in 0 1 2 3 4 5; do
  "$app/picdec" -grayscale -outfile "$acq/img/c1_1_1_1f$n.pgm" "$acq/img/c1_1_1_1f$n.jpg"
  "$app/blobscan" "$acq/img/c1_1_1_1f$n.pgm" "${opts[@]}" "-ti$n" 2>/dev/null
done
"$app/nemacli" retrack "$acq" >/dev/null

seed training_file screen <"$acq/training.dat"
# The workbench's form: 24 keys, decimal values with ".", empty ones as they were saved.
{ cat "$acq/training.dat"; printf 'gl 0.5\r\ngh \r\ngt 3\r\ndl 1,5\r\ndh 60\r\ndt 2\r\n'; } |
  seed training_file workbench

seed worm_trails tracks <"$acq/worm_trails.csv"
seed worms_bin v2 <"$acq/xy_worms.bin"
seed samples_bin samples <"$acq/xy_image.bin"
# Older detectors wrote 13-byte records (no background byte): version 1 with the 6-byte
# block trailer, version 0 without it.
for v in 0 1; do
  /usr/bin/python3 - "$acq/xy_worms.bin" "$v" <<'PY' | seed worms_bin "v$v"
import sys
data = open(sys.argv[1], "rb").read()
version = int(sys.argv[2])
out, at = bytearray(), 0
while at + 6 <= len(data):
    count = data[at + 3]
    head = bytearray(data[at:at + 6])
    if at == 0:
        head[0] = version
    out += head
    for k in range(count):
        r = at + 6 + 14 * k
        out += data[r:r + 13]
    if version == 1:
        out += data[at + 6 + 14 * count:at + 12 + 14 * count]
    at += 12 + 14 * count
sys.stdout.buffer.write(out)
PY
done

# The PGM pictures the detectors read, reduced to keep the fuzzer fast.
"$app/picdec" -grayscale -scale 1/16 -outfile "$work/small.pgm" "$acq/img/c1_1_1_1f0.jpg"
seed pgm reduced16 <"$work/small.pgm"
"$app/picdec" -grayscale -scale 1/64 -outfile "$work/tiny.pgm" "$acq/img/c1_1_1_1f0.jpg"
seed pgm reduced64 <"$work/tiny.pgm"

# JPEG frames cut down losslessly to a corner of the plate (same tables and coding as the
# camera's), led by the byte that chooses the scale: 1/1, 1/2 and 1/3.
jpegtran -crop 160x120+600+520 "$acq/img/c1_1_1_1f0.jpg" >"$work/crop.jpg"
jpegtran -crop 48x32+700+600 "$acq/img/c1_1_1_1f1.jpg" >"$work/tiny.jpg"
{ printf '\x00'; cat "$work/crop.jpg"; } | seed jpeg crop_scale1
{ printf '\x01'; cat "$work/tiny.jpg"; } | seed jpeg tiny_scale2
{ printf '\x02'; cat "$work/tiny.jpg"; } | seed jpeg tiny_scale3

# What the instrument sends to linkport: mode byte (0 text, 1 one image, 2 a series of
# two), the largest read, then the line: text answers and framed pictures.
/usr/bin/python3 - "$work/tiny.jpg" "$corpus/linkport_receive" <<'PY'
import os, sys
jpeg = open(sys.argv[1], "rb").read()
def frame(payload):
    check = 0
    for b in payload:
        check ^= b
    return len(payload).to_bytes(4, "big") + bytes([check]) + payload
seeds = {
    "text_ok": b"\x00\x10OK\n",
    "text_position": b"\x00\x05{\"position\":\"400\"}\r\n",
    "preview": b"\x01\x40" + frame(jpeg),
    "series": b"\x02\x20OK\n" + frame(jpeg) + frame(jpeg[:100]),
}
os.makedirs(sys.argv[2], exist_ok=True)
for name, data in seeds.items():
    open(os.path.join(sys.argv[2], "seed_" + name), "wb").write(data)
PY

# The commands linkport and the program send, as pieces with pauses (10 ms units).
/usr/bin/python3 - "$corpus/command_splitter" <<'PY'
import os, sys
def pieces(*parts):
    out = b""
    for pause, text in parts:
        out += bytes([pause, len(text)]) + text
    return out
seeds = {
    "session": pieces((0, b"VERSION"), (5, b"STATUS"), (5, b"SET_led_brightness=75"),
                      (5, b"COMMAND=P3"), (10, b"COMMAND=P3"), (5, b"COMMAND=B1")),
    "series": pieces((0, b"CAPTURE=5"), (100, b"TRANSMIT=1"), (100, b"TRANSMIT=2"),
                     (100, b"TRANSMIT=3")),
    "typed": pieces((0, b"COMMAND=Z\r\n"), (50, b"PREV"), (30, b"IEW\n"), (10, b"SHUTDOWN")),
}
os.makedirs(sys.argv[1], exist_ok=True)
for name, data in seeds.items():
    open(os.path.join(sys.argv[1], "seed_" + name), "wb").write(data)
PY

# --- a microbeam recording: two blocks of ten reduced frames through beamgrid ---
micro=$work/proj/20260101_0930_m_[2]_Station2
"$app/ruvari8-sim" record --out "$micro" --frames 20 --station 2 --size 1024x768 --seed 7 >/dev/null
mkdir -p "$micro/micro"
for n in $(seq 0 19); do
  "$app/picdec" -grayscale -scale 1/4 -outfile "$micro/img/c1_1_1_1f$n.pgm" "$micro/img/c1_1_1_1f$n.jpg"
done
for b in 0 1; do
  f=(); for n in $(seq $((b * 10)) $((b * 10 + 9))); do f+=("-f$n"); done
  "$app/beamgrid" "$micro/img/c1_1_1_1f" -xs53 -xe187 -ys34 -ye165 "${f[@]}" "-omicro\\m$b.bmp" -th6 -q
done
{ cat "$micro/resmicro.txt"; printf '\0'; cat "$micro/microact.txt"; } | seed microbeam blocks

# --- the settings files, as the program writes them ---
printf 'default\r\n[ - - ]\r\n5.0\r\n;\r\n' | seed settings_files config
printf '192.168.4.1\r\n' | seed settings_files ipdata
printf '1.1.1.1\r\n%s\r\n2026/01/01 09:00:00\r\n1\r\n0\r\n' "/home/lab/nemadesk/proj/${acq##*/}" | seed settings_files rundata
printf 'track\r\nchemo0:20\r\n' | seed settings_files setup_chemo
printf 'micro\r\n\r\n' | seed settings_files setup_micro
printf '[1] Station1\r\n[2] <disabled>\r\n[3] wild type\r\n[4] Station4\r\n[5] Station5\r\n[6] <disabled>\r\n[7] Station7\r\n[8] Station8\r\n' |
  seed settings_files stations

# Position answers (form byte: 0 serial answer line, 1 camera body), as the simulator
# gives them while a move runs and when a command fails.
printf '\x00{"position":"400"}' | seed position_answer serial_400
printf '\x00ERROR unknown command' | seed position_answer serial_error
printf '\x01{"position":"1200"}' | seed position_answer network_1200
printf '\x01{"position":"-1"}' | seed position_answer network_moving

ls "$corpus" | while read -r t; do echo "$t: $(ls "$corpus/$t" | wc -l) inputs, $(cat "$corpus/$t"/* | wc -c) bytes"; done

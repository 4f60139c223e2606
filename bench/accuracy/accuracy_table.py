#!/usr/bin/env python3
"""How close nemadesk's numbers come to the truth, on the simulator's plates.

For each built-in plate: records it with ruvari8-sim (with its ground truth), trains the
detector at eight animals' true positions ("clicked") and automatically, reprocesses the
recording, and compares with the truth:
  - detection F1 (a detection within 5 px of an animal counts; each one once),
  - the share of each animal's frames in which it carries its most frequent track number,
    with the specified nearest-first linker and the assignment linker,
  - the report's Average_speed, the centroid speed column, and the animals' true centroid
    speed (mean over animals of path length / time, from the truth).

Chemotaxis: on plate 5 and on an assay plate laid out as the operator lays it out (the
animals put down in the origin spot, most of them piling up at the attractant in the left
spot, and its mirror image), the report's spot fractions per block, by the standard counting of detections and
by the count of animals in clumps (`nemacli report --count-clumps`), next to the truth's
fractions (the simulator's per-frame counts of animals in each spot).

Usage: bench/accuracy/accuracy_table.py [--app BUILD/app] [--frames N] [--out FILE]
                                        [--only chemotaxis]
Writes a Markdown table (docs/accuracy.md by default). Takes a few minutes.
`--only chemotaxis` runs the chemotaxis section alone and prints it.
"""
import argparse
import collections
import math
import os
import shutil
import subprocess
import sys
import tempfile

PLATES = [  # station, seed, what is on it
    (1, 11, "20 crawling"),
    (2, 12, "50 crawling"),
    (3, 13, "100, dense, crossing"),
    (4, 14, "15 crawling, 5 paralysed, 5 dead"),
    (5, 15, "60, chemotaxis (trained on the last frame)"),
    (7, 17, "30 slow"),
    (8, 18, "10 large and fast"),
]


# Automatic training on a plate of mixed sizes: the built-in plates' lengths spread
# +-15 % (one synchronised population); a plate of mixed ages or strains spreads wider,
# and a training must cover its small and its large animals alike. The simulator's empty
# station 6 is given such a plate by a plate file.
MIXED_SIZES = {6: "[station 6]\nname = 50 crawling, mixed lengths\nworms = 50\n"
                  "length_spread = 0.2\n"}
PLATES.append((6, 16, "50 crawling, lengths ±20 %"))
PLATES.sort()
MIXED_SIZES_NOTE = ("- **Plate 6** is the simulator's empty station given 50 animals of mixed "
                    "lengths by a plate file (`length_spread = 0.2`: lengths spread evenly "
                    "over ±20 % of the mean, where the built-in plates spread ±15 %).")


def plate_file_args(station, work):
    """The record options that put a plate of mixed sizes on `station`, if it has one."""
    if station not in MIXED_SIZES:
        return []
    path = os.path.join(work, f"plates_s{station}.txt")
    with open(path, "w") as f:
        f.write(MIXED_SIZES[station])
    return ["--plates", path]


# The chemotaxis plate's animals are put down in one clump at the centre: its training is
# made on the last frame, when they have spread out, as an operator would.
LAST_FRAME_TRAINING = {5}


def run(args, env=None):
    r = subprocess.run(args, capture_output=True, text=True, env=env)
    return r.returncode, r.stdout, r.stderr


def read_truth(path):
    frames = collections.defaultdict(list)
    with open(path) as f:
        next(f)
        for line in f:
            p = line.strip().split(",")
            if len(p) >= 7:
                frames[int(p[0])].append((int(p[2]), float(p[3]), float(p[4])))
    return frames


def read_worms(path):
    """Detections of xy_worms.bin (version 2 blocks) by frame."""
    out = collections.defaultdict(list)
    d = open(path, "rb").read()
    p = 0
    while p + 6 <= len(d):
        frame = (0 if p == 0 else d[p] * 65536) + d[p + 1] * 256 + d[p + 2]
        count = d[p + 3]
        if p + 12 + 14 * count > len(d):
            break
        for r in range(count):
            o = p + 6 + 14 * r
            x, y = d[o + 1] * 256 + d[o + 2], d[o + 3] * 256 + d[o + 4]
            if x > 0 and y > 0:
                out[frame].append((x, y))
        p += 12 + 14 * count
    return out


def read_trails(path):
    out = collections.defaultdict(list)
    with open(path) as f:
        next(f)
        for line in f:
            p = line.strip().split(";")
            if len(p) >= 5 and int(p[4]) == 0:
                out[int(p[0])].append((int(p[1]), float(p[2]), float(p[3])))
    return out


def f1(truth, worms):
    tp = det = n = 0
    for frame, points in truth.items():
        found = worms.get(frame, [])
        det += len(found)
        used = [False] * len(found)
        for _, tx, ty in points:
            n += 1
            best, bd = -1, 5.0
            for i, (x, y) in enumerate(found):
                d = math.hypot(x - tx, y - ty)
                if not used[i] and d <= bd:
                    best, bd = i, d
            if best >= 0:
                used[best] = True
                tp += 1
    if tp == 0:
        return 0.0
    precision, recall = tp / det, tp / n
    return 2 * precision * recall / (precision + recall)


def identity_kept(truth, trails):
    ids = collections.defaultdict(collections.Counter)
    frames = collections.Counter()
    for frame, points in truth.items():
        rows = trails.get(frame, [])
        for animal, tx, ty in points:
            frames[animal] += 1
            best, bd = None, 5.0
            for tid, x, y in rows:
                d = math.hypot(x - tx, y - ty)
                if d <= bd:
                    best, bd = tid, d
            if best is not None:
                ids[animal][best] += 1
    kept = sum(max(ids[a].values(), default=0) for a in frames)
    total = sum(frames.values())
    return kept / total if total else 1.0


def true_speed(truth, px_per_mm):
    paths = {}
    for frame in sorted(truth):
        for animal, x, y in truth[frame]:
            if animal in paths:
                f0, lf, lx, ly, mm = paths[animal]
                paths[animal] = (f0, frame, x, y, mm + math.hypot(x - lx, y - ly) / px_per_mm)
            else:
                paths[animal] = (frame, frame, x, y, 0.0)
    speeds = [mm / (lf - f0) for f0, lf, _, _, mm in paths.values() if lf > f0]
    return sum(speeds) / len(speeds) if speeds else 0.0


def training_area(path):
    keys = {}
    for line in open(path):
        p = line.split(None, 1)
        if len(p) == 2:
            keys[p[0]] = float(p[1].replace(",", "."))
    return (keys["xe"] - keys["xs"]) / keys["mm"]


def clicked_points(truth, frame):
    return [f"{int(x)},{int(y)}" for _, x, y in truth[frame][:8]]


# Identities where animals crowd: the crawling and the crowded plate over several seeds,
# since one recording's figure turns on a handful of encounters.
IDENTITY_SEEDS = {2: (12, 13, 14, 22), 3: (12, 13, 14, 23)}


def undetected(truth, worms):
    """Share of the animals' frames with no detection within 5 px: what no linker can keep."""
    missed = total = 0
    for frame, points in truth.items():
        found = worms.get(frame, [])
        for _, tx, ty in points:
            total += 1
            missed += not any(math.hypot(x - tx, y - ty) <= 5.0 for x, y in found)
    return missed / total if total else 0.0


def identity_across_seeds(sim, cli, env, work, frames):
    """Identity kept per plate and seed with both linkers, trained at eight clicked animals."""
    rows = []
    for station, seeds in IDENTITY_SEEDS.items():
        for seed in seeds:
            base = os.path.join(work, f"id{station}_{seed}")
            code, _, err = run([sim, "record", "--out", base, "--frames", str(frames),
                                "--station", str(station), "--seed", str(seed),
                                "--truth", os.path.join(base, "truth.csv")])
            if code != 0:
                sys.exit(f"ruvari8-sim record station {station} seed {seed}: {err}")
            truth = read_truth(os.path.join(base, "truth.csv"))
            args = [cli, "train", os.path.join(base, "img", "c1_1_1_1f0.jpg"), "--into", base]
            for p in clicked_points(truth, 0):
                args += ["--at", p]
            for step in (args, [cli, "reprocess", "--jobs", "1", base],
                         [cli, "retrack", base, "--linker", "assignment"]):
                code, _, err = run(step, env)
                if code != 0:
                    sys.exit(f"{' '.join(step[:2])} station {station} seed {seed}: {err}")
            rows.append({
                "station": station, "seed": seed,
                "nearest": identity_kept(truth, read_trails(os.path.join(base, "worm_trails.csv"))),
                "assignment": identity_kept(
                    truth, read_trails(os.path.join(base, "worm_trails_assigned.csv"))),
                "undetected": undetected(truth, read_worms(os.path.join(base, "xy_worms.bin"))),
            })
            print(f"station {station} seed {seed} done", file=sys.stderr)
    return rows


def identity_section(rows, frames):
    def pct(v):
        return f"{100 * v:.1f} %"

    out = [
        "",
        "## Identity kept where animals crowd",
        "",
        f"The crawling and the crowded plate recorded with several seeds ({frames} frames each), "
        "trained at eight clicked animals; the mean and the worst seed per plate. **Not "
        "detected** is the share of the animals' frames without a detection within 5 px (an "
        "animal missed, or two touching animals found as one blob between them): those frames "
        "count as lost whatever the linker does.",
        "",
        "| plate | seed | identity kept, nearest | identity kept, assignment | not detected |",
        "|---|---|---|---|---|",
    ]

    def mean(mine, key):
        return sum(r[key] for r in mine) / len(mine)

    for station in IDENTITY_SEEDS:
        mine = [r for r in rows if r["station"] == station]
        for r in mine:
            out.append(f"| {station} | {r['seed']} | {pct(r['nearest'])} | "
                       f"{pct(r['assignment'])} | {pct(r['undetected'])} |")
        worst = min(mine, key=lambda r: r["assignment"])
        out.append(f"| {station} | mean | {pct(mean(mine, 'nearest'))} | "
                   f"{pct(mean(mine, 'assignment'))} | {pct(mean(mine, 'undetected'))} |")
        out.append(f"| {station} | worst ({worst['seed']}) | {pct(worst['nearest'])} | "
                   f"{pct(worst['assignment'])} | {pct(worst['undetected'])} |")
    return out


# --- chemotaxis: spot fractions against the truth ---

CHEMO_PCT = 35  # the spot diameter the analysis is given (the screen's default)
CHEMO_BIN_MIN = 1  # one-minute blocks, so the table follows the animals gathering
CHEMO_FRAMES = 240
ASSAY_STATION = 6  # replaced through a plate file by the assay plate below
ASSAY_PLATE = """[station 6]
name = assay, attractant left
worms = 40
speed_mm_s = 0.25
assay = left
gather = 0.7
spot_pct = 35
"""
CHEMO_PLATES = [  # station, seed, what, plate file text
    (5, 15, "plate 5: 60, drifting to the right", None),
    (ASSAY_STATION, 16, "assay: 40 from the origin, 70 % piling up left", ASSAY_PLATE),
    (ASSAY_STATION, 26, "assay, mirrored: 70 % piling up right",
     ASSAY_PLATE.replace("assay = left", "assay = right").replace("attractant left",
                                                                  "attractant right")),
]
SPOTS = ("left", "right", "origin")


def read_spot_truth(path):
    out = {}
    with open(path) as f:
        next(f)
        for line in f:
            p = line.strip().split(",")
            if len(p) == 6:
                out[int(p[0])] = tuple(int(v) for v in p[2:])
    return out


def truth_block_fractions(spots, frames, bin_min):
    """Per block of the trail analysis (block b holds frames up to 60 * bin * (b + 1)),
    the animals in each spot over all animals, summed over the block's frames."""
    span = 60 * bin_min
    sums = collections.defaultdict(lambda: [0, 0, 0, 0])
    for frame, counts in spots.items():
        if frame >= frames:
            continue
        b = max(0, (frame - 1) // span)
        for i, v in enumerate(counts):
            sums[b][i] += v
    return [tuple(s[i] / s[3] if s[3] else 0.0 for i in range(3))
            for _, s in sorted(sums.items())]


def report_fractions(path, prefix):
    """The block rows' fractions from the columns whose names start with `prefix`
    ("Detections_" or "Spot_")."""
    lines = open(path, newline="").read().split("\r\n")
    head = next(i for i, line in enumerate(lines) if line.startswith("Time"))
    names = lines[head].split(";")
    cols = [names.index(n) for n in names if n.startswith(prefix)][:3]
    out = []
    for line in lines[head + 1:]:
        cells = line.split(";")
        if len(cells) == len(names) and cells[0].strip():
            out.append(tuple(float(cells[c].replace(",", ".")) for c in cols))
    return out


def isolated_points(truth, frame, count=8, gap_px=40):
    """`count` animals with no other animal within `gap_px`: the single animals an
    operator clicks to train, never one in a pile."""
    pts = truth[frame]
    picked = []
    for _, x, y in pts:
        if all(math.hypot(x - ox, y - oy) > gap_px for _, ox, oy in pts if (ox, oy) != (x, y)):
            picked.append(f"{int(x)},{int(y)}")
        if len(picked) == count:
            break
    return picked


def chemotaxis_section(sim, cli, env, work):
    rows = []
    for station, seed, what, plate_text in CHEMO_PLATES:
        base = os.path.join(work, f"chemo{station}")
        os.makedirs(base, exist_ok=True)
        args = [sim, "record", "--out", base, "--frames", str(CHEMO_FRAMES), "--station",
                str(station), "--seed", str(seed), "--truth", os.path.join(base, "truth.csv"),
                "--spot-truth", os.path.join(base, "spots.csv")]
        if plate_text:
            plates = os.path.join(base, "plates.txt")
            with open(plates, "w") as f:
                f.write(plate_text)
            args += ["--plates", plates]
        code, _, err = run(args)
        if code != 0:
            sys.exit(f"ruvari8-sim record station {station}: {err}")
        truth = read_truth(os.path.join(base, "truth.csv"))
        last = CHEMO_FRAMES - 1
        code, _, err = run([cli, "train", os.path.join(base, "img", f"c1_1_1_1f{last}.jpg"),
                            "--into", base] +
                           [a for p in isolated_points(truth, last) for a in ("--at", p)], env)
        if code != 0:
            sys.exit(f"nemacli train station {station}: {err}")
        code, _, err = run([cli, "reprocess", "--jobs", "1", base], env)
        if code != 0:
            sys.exit(f"nemacli reprocess station {station}: {err}")
        fractions = {}
        for kind, extra in (("specified", []), ("animals", ["--count-clumps"])):
            code, out, err = run([cli, "report", base, "--name", kind, "--chemo", str(CHEMO_PCT),
                                  "--bin", str(CHEMO_BIN_MIN)] + extra, env)
            if code != 0:
                sys.exit(f"nemacli report station {station}: {err}")
            prefix = "Spot_" if kind == "animals" else "Detections_"
            fractions[kind] = report_fractions(out.strip(), prefix)
        true = truth_block_fractions(read_spot_truth(os.path.join(base, "spots.csv")),
                                     CHEMO_FRAMES, CHEMO_BIN_MIN)
        for b, t in enumerate(true):
            spec = fractions["specified"][b] if b < len(fractions["specified"]) else None
            anim = fractions["animals"][b] if b < len(fractions["animals"]) else None
            rows.append((what, b, t, spec, anim))
        print(f"chemotaxis station {station} done", file=sys.stderr)
    return rows


def chemotaxis_markdown(rows):
    def trio(v):
        return "–" if v is None else " / ".join(f"{x:.2f}" for x in v)

    def worst(v, t):
        return "–" if v is None else f"{max(abs(a - b) for a, b in zip(v, t)):.2f}"

    out = [
        "## Chemotaxis spot fractions",
        "",
        f"Spots of {CHEMO_PCT} % (`nemacli report --chemo {CHEMO_PCT} --bin {CHEMO_BIN_MIN}`), "
        f"{CHEMO_FRAMES} frames, trained at eight single animals of the last frame. Each cell "
        "is left / right / origin. **Truth**: the animals inside each spot over all animals "
        "(`ruvari8-sim record --spot-truth`), summed over the block's frames. **Detections**: "
        "the standard columns `Detections_Left` ... (detections in a spot over all "
        "detections; a clump counts once, or not at all when it is too large for the "
        "training). **Animals**: the columns `Spot_left_animals` ... of `--count-clumps`, "
        "where a clump counts as the animals it holds (its optical density over the frame's "
        "typical single animal's). **Error** is the largest difference from the truth of the "
        "three.",
        "",
        "| plate | block | truth | detections | error | animals | error |",
        "|---|---|---|---|---|---|---|",
    ]
    for what, b, t, spec, anim in rows:
        out.append(f"| {what} | {b} | {trio(t)} | {trio(spec)} | {worst(spec, t)} | "
                   f"{trio(anim)} | {worst(anim, t)} |")
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(os.path.dirname(here))
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", default=os.path.join(root, "build", "app"))
    ap.add_argument("--frames", type=int, default=120)
    ap.add_argument("--out", default=os.path.join(root, "docs", "accuracy.md"))
    ap.add_argument("--only", choices=["chemotaxis"])
    a = ap.parse_args()
    sim, cli = os.path.join(a.app, "ruvari8-sim"), os.path.join(a.app, "nemacli")
    env = dict(os.environ, LC_ALL="C")
    work = tempfile.mkdtemp(prefix="accuracy_")
    rows = []
    if a.only == "chemotaxis":
        try:
            print("\n".join(chemotaxis_markdown(chemotaxis_section(sim, cli, env, work))))
        finally:
            shutil.rmtree(work, ignore_errors=True)
        return
    try:
        for station, seed, what in PLATES:
            base = os.path.join(work, f"s{station}")
            code, _, err = run([sim, "record", "--out", base, "--frames", str(a.frames),
                                "--station", str(station), "--seed", str(seed),
                                "--truth", os.path.join(base, "truth.csv")]
                               + plate_file_args(station, work))
            if code != 0:
                sys.exit(f"ruvari8-sim record station {station}: {err}")
            truth = read_truth(os.path.join(base, "truth.csv"))
            n = a.frames - 1 if station in LAST_FRAME_TRAINING else 0
            frame0 = os.path.join(base, "img", f"c1_1_1_1f{n}.jpg")
            row = {"station": station, "what": what}
            for kind in ("clicked", "auto"):
                acq = os.path.join(work, f"s{station}_{kind}")
                shutil.copytree(os.path.join(base, "img"), os.path.join(acq, "img"))
                args = [cli, "train", frame0, "--into", acq]
                if kind == "clicked":
                    for p in clicked_points(truth, n):
                        args += ["--at", p]
                else:
                    args.append("--auto")
                code, _, err = run(args, env)
                if code != 0:
                    row[f"f1_{kind}"] = None
                    why = err.strip().splitlines()[0] if err.strip() else f"exit {code}"
                    print(f"station {station}: train ({kind}): {why}", file=sys.stderr)
                    continue
                code, _, err = run([cli, "reprocess", "--jobs", "1", acq], env)
                if code != 0:
                    sys.exit(f"nemacli reprocess station {station}: {err}")
                row[f"f1_{kind}"] = f1(truth, read_worms(os.path.join(acq, "xy_worms.bin")))
                if kind != "clicked":
                    continue
                px_per_mm = training_area(os.path.join(acq, "training.dat"))
                row["true_speed"] = true_speed(truth, px_per_mm)
                row["nearest"] = identity_kept(truth,
                                               read_trails(os.path.join(acq, "worm_trails.csv")))
                code, _, _ = run([cli, "retrack", acq, "--linker", "assignment"], env)
                assigned = os.path.join(acq, "worm_trails_assigned.csv")
                row["assignment"] = identity_kept(truth, read_trails(assigned)) \
                    if code == 0 and os.path.exists(assigned) else None
                code, out, err = run([cli, "report", acq, "--name", "r", "--centroid-speed"], env)
                if code != 0:
                    sys.exit(f"nemacli report station {station}: {err}")
                lines = open(out.strip(), newline="").read().split("\r\n")
                cells = lines[6].split(";")
                row["avg_speed"], row["centroid_speed"] = float(cells[2]), float(cells[-1])
            rows.append(row)
            print(f"station {station} done", file=sys.stderr)
        identity_rows = identity_across_seeds(sim, cli, env, work, a.frames)
        chemo_rows = chemotaxis_section(sim, cli, env, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    def pct(v):
        return "–" if v is None else f"{100 * v:.1f} %"

    def num(v):
        return "–" if v is None else f"{v:.3f}"

    out = [
        "# Accuracy on the simulated plates",
        "",
        f"Made by `bench/accuracy/accuracy_table.py` ({a.frames} frames per plate, the "
        "simulator's built-in plates and seeds listed in the script). Re-run it after a change "
        "to the detector, the trackers or the analysis:",
        "",
        "    bench/accuracy/accuracy_table.py --app build/app",
        "",
        "- **Average speed** is the report's `Average_speed[mm/s]` (the specified movement "
        "rule), **centroid speed** the opt-in column `Centroid_speed[mm/s]` "
        "(`nemacli report --centroid-speed`), **true speed** the animals' mean centroid "
        "path length per second in the simulator's ground truth.",
        "- **Identity kept**: the share of each animal's frames in which the track found at "
        "its place carries the animal's most frequent track number; **nearest** is the "
        "specified nearest-first linker (`worm_trails.csv`), **assignment** the opt-in "
        "linker (`nemacli retrack --linker assignment`, `worm_trails_assigned.csv`).",
        "- **Detection F1**: detections within 5 px of an animal, with a training clicked at "
        "eight animals' true positions in the first frame and with `nemacli train --auto` on "
        "the same frame.",
        MIXED_SIZES_NOTE,
        "",
        "| plate | animals | average speed | centroid speed | true speed | identity kept, "
        "nearest | identity kept, assignment | F1, clicked | F1, auto |",
        "|---|---|---|---|---|---|---|---|---|",
    ]
    for r in rows:
        out.append(f"| {r['station']} | {r['what']} | {num(r.get('avg_speed'))} | "
                   f"{num(r.get('centroid_speed'))} | {num(r.get('true_speed'))} | "
                   f"{pct(r.get('nearest'))} | {pct(r.get('assignment'))} | "
                   f"{num(r.get('f1_clicked'))} | {num(r.get('f1_auto'))} |")
    out += identity_section(identity_rows, a.frames)
    out += [""] + chemotaxis_markdown(chemo_rows)
    with open(a.out, "w") as f:
        f.write("\n".join(out) + "\n")
    print(a.out)


if __name__ == "__main__":
    main()

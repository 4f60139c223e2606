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

Usage: bench/accuracy/accuracy_table.py [--app BUILD/app] [--frames N] [--out FILE]
Writes a Markdown table (docs/accuracy.md by default). Takes a few minutes.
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


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(os.path.dirname(here))
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", default=os.path.join(root, "build", "app"))
    ap.add_argument("--frames", type=int, default=120)
    ap.add_argument("--out", default=os.path.join(root, "docs", "accuracy.md"))
    a = ap.parse_args()
    sim, cli = os.path.join(a.app, "ruvari8-sim"), os.path.join(a.app, "nemacli")
    env = dict(os.environ, LC_ALL="C")
    work = tempfile.mkdtemp(prefix="accuracy_")
    rows = []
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
    with open(a.out, "w") as f:
        f.write("\n".join(out) + "\n")
    print(a.out)


if __name__ == "__main__":
    main()

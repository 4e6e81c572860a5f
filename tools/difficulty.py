#!/usr/bin/env python3
"""The difficulty table: plays each level with the plain autoplayer once and with the noisy one
(steering error of a fixed strength, see --noise) over a number of seeds, and prints one row a
level: level, game, theme, new element, length in seconds, items kept by the plain autoplayer,
and the noisy autoplayer's fail rate.

    tools/difficulty.py                          # every level, 50 seeds, 4 processes
    tools/difficulty.py --levels 15 18 --seeds 5 --jobs 2 --json

Each run is `chainrunner --demo --levels N N [--noise S --seed K]`, from a fresh in-memory store;
runs go out to at most --jobs processes at once. Exit status 1 when the plain autoplayer fails a
level (every level must be completable).
"""
import argparse
import concurrent.futures as futures
import json
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LINE = re.compile(r"level (\d+): (\w+), award (-?\d+), coins (-?\d+), score (-?\d+), cups (\d+), ([\d.]+) s")


def describe(level):
    """Game, theme and new element of a level, from its scene file's comment."""
    path = os.path.join(ROOT, "assets", "scenes", f"{level}.json")
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    comment = data.get("comment", "")
    theme = re.search(r"theme (\w+)", comment, re.I)
    new = re.search(r"new: ([^.]*)\.", comment) or re.search(r"Level \d+: ([^;.:,]*)", comment)
    game = "jewel" if "DiamondPickup" in json.dumps(data) else "cup"
    return game, theme.group(1) if theme else "park", new.group(1) if new else "-"


def play(exe, level, noise, seed):
    cmd = [exe, "--demo", "--levels", str(level), str(level)]
    if noise > 0:
        cmd += ["--noise", str(noise), "--seed", str(seed)]
    out = subprocess.run(cmd, capture_output=True, text=True, cwd=ROOT, timeout=600).stdout
    m = LINE.search(out)
    if not m:
        raise RuntimeError(f"level {level}: no result line from {' '.join(cmd)}")
    return {"state": m.group(2), "cups": int(m.group(6)), "seconds": float(m.group(7))}


def levels_in_build():
    with open(os.path.join(ROOT, "assets", "build.json"), encoding="utf-8") as f:
        return [int(n) for n in json.load(f)["scenes"] if n.isdigit()]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--exe", default=os.path.join(ROOT, "build", "default", "chainrunner"))
    ap.add_argument("--levels", nargs=2, type=int, metavar=("FIRST", "LAST"))
    ap.add_argument("--seeds", type=int, default=50)
    ap.add_argument("--noise", type=float, default=0.3, help="steering error in slider units (default 0.3)")
    ap.add_argument("--jobs", type=int, default=4, help="processes at once, 1 to 4")
    ap.add_argument("--json", action="store_true", help="one JSON object a level instead of the table")
    a = ap.parse_args()
    jobs = min(max(a.jobs, 1), 4)
    levels = levels_in_build()
    if a.levels:
        levels = [n for n in levels if a.levels[0] <= n <= a.levels[1]]
    if not levels:
        sys.exit("no levels to play")
    with futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        plain = {n: pool.submit(play, a.exe, n, 0, 0) for n in levels}
        noisy = {n: [pool.submit(play, a.exe, n, a.noise, seed) for seed in range(1, a.seeds + 1)] for n in levels}
        rows = []
        for n in levels:
            p = plain[n].result()
            runs = [f.result() for f in noisy[n]]
            fails = sum(r["state"] != "complete" for r in runs)
            game, theme, new = describe(n)
            rows.append({"level": n, "game": game, "theme": theme, "new": new, "seconds": p["seconds"],
                         "plain": p["state"], "kept": p["cups"], "fails": fails, "seeds": a.seeds,
                         "fail_rate": fails / a.seeds if a.seeds else 0.0})
    if a.json:
        for r in rows:
            print(json.dumps(r))
    else:
        print(f"noisy autoplayer: steering error {a.noise} slider units, {a.seeds} seeds a level")
        print(f"{'level':>5}  {'game':5}  {'theme':7}  {'new element':32}  {'length s':>8}  {'kept':>4}  {'fail rate':>9}")
        for r in rows:
            kept = str(r["kept"]) if r["plain"] == "complete" else "FAIL"
            print(f"{r['level']:>5}  {r['game']:5}  {r['theme']:7}  {r['new']:32}  {r['seconds']:>8.1f}  "
                  f"{kept:>4}  {100 * r['fail_rate']:>8.0f}%")
    return 1 if any(r["plain"] != "complete" for r in rows) else 0


if __name__ == "__main__":
    sys.exit(main())

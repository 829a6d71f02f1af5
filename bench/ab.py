#!/usr/bin/python3
"""Interleaved comparison of two builds of heap_driver: runs A, B, A, B, ...
(--runs of each, pinned to one processor), takes each run's median of our
side per workload, and reports per workload the medians of A and B, their
ratio B / A and a two-sided Mann-Whitney U test on the runs; and, since the
machine drifts over minutes, the median of the ratios of each B run to the A
run beside it, with a Wilcoxon signed-rank test on those pairs. A difference
counts only when p is below 0.05.

  bench/ab.py [--runs 10] [--cpu N] [--filter TEXT] [--min-ms M] [--reps R]
              [--wine STATE_DIR] [--raw FILE] A_DRIVER B_DRIVER

--wine runs both drivers (Windows programs) through cmake/wine_emulator.sh;
--raw writes every run's medians as JSON. Workloads that only one side has
are listed, not compared.

The two builds, from two commits: bench/ab_build.sh A_COMMIT B_COMMIT [PRESET]
exports and builds both and prints the command lines of this script and of
compare.py for them. How long the builds and the runs take: bench/README.md.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys

from scipy.stats import mannwhitneyu, wilcoxon


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("a")
    ap.add_argument("b")
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--cpu", default=str(max(os.sched_getaffinity(0))))
    ap.add_argument("--filter", default="")
    ap.add_argument("--min-ms", default="20")
    ap.add_argument("--reps", default="3")
    ap.add_argument("--wine")
    ap.add_argument("--raw")
    args = ap.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    prefix = ["taskset", "-c", args.cpu]
    if args.wine:
        prefix += [os.path.join(root, "cmake", "wine_emulator.sh"), args.wine]
    runs = {"A": {}, "B": {}}
    for i in range(args.runs):
        for side, driver in (("A", args.a), ("B", args.b)) if i % 2 == 0 else (("B", args.b), ("A", args.a)):
            out = subprocess.run(prefix + [driver, "--reps", args.reps, "--min-ms", args.min_ms,
                                           "--filter", args.filter],
                                 check=True, capture_output=True, text=True).stdout
            per = {}
            for line in out.replace("\r", "").splitlines():
                f = line.split("\t")
                if f[0] == "sample":
                    per.setdefault(f[1], []).append(float(f[3]))
            for name, v in per.items():
                runs[side].setdefault(name, []).append(statistics.median(v))
        print(f"run {i + 1}/{args.runs} done", file=sys.stderr)
    if args.raw:
        with open(args.raw, "w") as f:
            json.dump(runs, f, indent=1)
    print(f"{'workload':26} {'A ns':>11} {'B ns':>11} {'B/A':>6} {'p (U)':>8} "
          f"{'paired':>7} {'p (W)':>8}")
    for name, a in runs["A"].items():
        if name not in runs["B"]:
            print(f"{name:26} (only in A)")
            continue
        b = runs["B"][name]
        ma, mb = statistics.median(a), statistics.median(b)
        p = mannwhitneyu(a, b, alternative="two-sided").pvalue
        ratios = [y / x for x, y in zip(a, b)]
        pw = wilcoxon([r - 1 for r in ratios]).pvalue
        print(f"{name:26} {ma:11.1f} {mb:11.1f} {mb / ma:6.3f} {p:8.4f}{' *' if p < 0.05 else '  '}"
              f" {statistics.median(ratios):6.3f} {pw:8.4f}{' *' if pw < 0.05 else ''}")
    for name in runs["B"]:
        if name not in runs["A"]:
            print(f"{name:26} (only in B)")


if __name__ == "__main__":
    main()

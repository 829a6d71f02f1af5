#!/usr/bin/python3
"""Interleaved comparison of two whole-process commands (two builds of
sample_echo, or sample_echo and cat): --rounds rounds of hyperfine, each
timing A and B --runs times in turn, A first in even rounds and B first in
odd ones, every process pinned to the processors of --cpu. Reports wall and CPU (user +
system) medians of A and B over all runs (CPU: over the rounds' means, which
is all hyperfine gives), B / A, a two-sided Mann-Whitney U test on those, and the median of the per-round ratios B / A (the two
sides' medians within one round, seconds apart, so that the machine's drift
cancels) with a Wilcoxon signed-rank test on them. A difference counts only
when p is below 0.05.

  bench/ab_echo.py [--rounds 10] [--runs 3] [--cpu N] [--output null|pipe|FILE]
                   [--dir DIR] [--raw FILE] A_COMMAND B_COMMAND

Each command is one string, split into words as a shell would and run
without one (hyperfine -N), from --dir (the directory that holds the
built-in path).
--output is hyperfine's: null, pipe, or a file that each run truncates.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

from scipy.stats import mannwhitneyu, wilcoxon


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("a", metavar="A_COMMAND", help="side A, one string")
    ap.add_argument("b", metavar="B_COMMAND", help="side B, one string")
    ap.add_argument("--rounds", type=int, default=10, help="rounds of hyperfine (default 10)")
    ap.add_argument("--runs", type=int, default=3, help="runs of each side a round (default 3)")
    ap.add_argument("--cpu", default=str(max(os.sched_getaffinity(0))),
                    help="taskset's processor list for every process (default: the last one"
                         " this process may use)")
    ap.add_argument("--output", default="null", help="null, pipe or FILE (default null)")
    ap.add_argument("--dir", default=".", help="where every command runs (default .)")
    ap.add_argument("--raw", metavar="FILE", help="also write every run's times to FILE (JSON)")
    args = ap.parse_args()
    runs = {"A": {"wall": [], "cpu": [], "round_wall": [], "round_cpu": []},
            "B": {"wall": [], "cpu": [], "round_wall": [], "round_cpu": []}}
    with tempfile.TemporaryDirectory() as tmp:
        export = os.path.join(tmp, "hf.json")
        for r in range(args.rounds):
            order = (("A", args.a), ("B", args.b)) if r % 2 == 0 else (("B", args.b), ("A", args.a))
            cmd = ["taskset", "-c", args.cpu, "hyperfine", "-N", "--style", "none", "--warmup", "1",
                   "--runs", str(args.runs), "--output", args.output, "--export-json", export]
            for side, command in order:
                cmd += ["-n", side, command]
            subprocess.run(cmd, check=True, cwd=args.dir, stdout=subprocess.DEVNULL)
            with open(export) as f:
                for res in json.load(f)["results"]:
                    side = runs[res["command"]]
                    # hyperfine gives each run's wall time, but only the
                    # round's mean CPU time.
                    side["wall"] += res["times"]
                    side["cpu"].append(res["user"] + res["system"])
                    side["round_wall"].append(statistics.median(res["times"]))
                    side["round_cpu"].append(res["user"] + res["system"])
            print(f"round {r + 1}/{args.rounds} done", file=sys.stderr)
    if args.raw:
        with open(args.raw, "w") as f:
            json.dump(runs, f, indent=1)
    print(f"{'':5} {'A ms':>9} {'B ms':>9} {'B/A':>6} {'p (U)':>8} {'paired':>7} {'p (W)':>8}")
    for what in ("wall", "cpu"):
        a, b = runs["A"][what], runs["B"][what]
        ma, mb = statistics.median(a), statistics.median(b)
        p = mannwhitneyu(a, b, alternative="two-sided").pvalue
        ratios = [y / x for x, y in zip(runs["A"]["round_" + what], runs["B"]["round_" + what])]
        pw = wilcoxon([q - 1 for q in ratios]).pvalue
        print(f"{what:5} {ma * 1000:9.1f} {mb * 1000:9.1f} {mb / ma:6.3f} {p:8.4f}{' *' if p < 0.05 else '  '}"
              f" {statistics.median(ratios):6.3f} {pw:8.4f}{' *' if pw < 0.05 else ''}")


if __name__ == "__main__":
    main()

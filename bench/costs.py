#!/usr/bin/python3
"""Exact costs of the node heap and its path-search clients: instructions,
simulated branch mispredicts, D1 and LL data misses per push+pop (heap rows)
or per expanded cell (searches), ours and each peer apart (the heap rows
have two: std::push_heap/pop_heap, and d4, Boost.Heap's 4-ary heap), on
x86-64 and 32-bit x86 Linux, counted by cachegrind rather than timed.

  bench/costs.py [--out FILE] [--jobs N] [--no-build] [--commit TEXT]
  bench/costs.py --gate COMMITTED [--out FILE] [--jobs N] [--no-build]
  bench/costs.py --compare MEASURED COMMITTED

Each count is one `heap_driver --count NAME SIDE N` process under
`valgrind --tool=cachegrind --cache-sim=yes --branch-sim=yes` with a fixed
cache (below), ASLR off (setarch -R), an empty environment and the same
relative paths wherever the tree is, so two runs of one build in one tree
print the same table to the last digit (in a tree at another path the
instructions and mispredicts are the same, a few D1 and LL figures may
differ in the last digits: the gate judges only the first two). The
setup (the fixture, the maps, the searches' checks, a first warm
iteration, hold's fill) is taken off by running each workload at N = BASE
and N = BASE + K and subtracting.

Without --gate it counts every workload of the table, every side, prints
the table and writes it to --out (default build/bench/costs.txt); bench/run
--publish writes it into bench/results/costs.txt, and so does
`bench/costs.py --out bench/results/costs.txt` on its own.
With --gate it counts our side of the reduced set that CI runs (GATE rows
below), writes that table to --out (default build/bench/costs-gate.txt) and
compares each row with the committed table: it fails (status 1) when a
workload's instructions or mispredicts per operation rose more than 2 %,
naming each, and says how to refresh the committed figures. --compare makes
the same comparison of two tables already written, counting nothing.
--commit names the build in the header (bench/run gives the commit its
timed run began at); by default, this tree's HEAD.
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# A fixed cache, so that the counts do not depend on the machine's own.
CACHE = ["--I1=32768,8,64", "--D1=32768,8,64", "--LL=8388608,16,64"]
CACHE_TEXT = "I1 and D1 32 KiB 8-way, LL 8 MiB 16-way, 64-byte lines"
TARGETS = [("x86-64", "bench"), ("x86", "bench-x86")]
MAPS = "build/bench/costs/maps"  # generated here, read back by every target
LIMIT = 0.02  # the rise that the gate allows, per operation
REFRESH = "bench/costs.py --out bench/results/costs.txt"


def heap_rows():
    """(name, base, extra) for the heap rows: about 2^18 push+pop pairs counted."""
    rows = []
    for kind in ("push_pop_random", "hold_random", "push_pop_16keys", "hold_16keys"):
        for log2n in (10, 14, 17, 20):
            n = 1 << log2n
            extra = max(1, (1 << 18) // n) if kind.startswith("push_pop") else 256
            rows.append((f"{kind}/{n}", 1, extra))
    return rows


SEARCHES = ["astar_arena", "astar_maze", "map_arena_256", "map_rooms_256"]
SEARCH_ROWS = [(w + f, 1, 2 if w == "astar_arena" else 1) for w in SEARCHES
               for f in ("", "_inline")] + [("dijkstra_1000x1000", 1, 1)]
ROWS = heap_rows() + SEARCH_ROWS
# What CI's gate counts: every heap workload up to 2^14 nodes, 2^17 with
# random keys, and a search through each form.
GATE = [r[0] for r in ROWS if re.search(r"/(1024|16384)$", r[0])] + [
    "push_pop_random/131072", "hold_random/131072", "astar_arena", "astar_arena_inline",
    "map_rooms_256", "dijkstra_1000x1000"]


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, cwd=ROOT, **kw)


def count(preset, name, side, n, tmp):
    """cachegrind's totals for one process: {event: count}, and its stdout."""
    driver = f"build/{preset}/bench/heap_driver"
    maps = []
    if name.startswith("map_"):
        base = f"{MAPS}/{name[4:].removesuffix('_inline')}"
        maps = ["--map", base + ".map", "--scen", base + ".scen"]
    out_file = os.path.join(tmp, f"{preset}-{name.replace('/', '_')}-{side}-{n}.out")
    cmd = ["env", "-i", "/usr/bin/setarch", "-R", "/usr/bin/valgrind", "--tool=cachegrind",
           "--cache-sim=yes", "--branch-sim=yes", *CACHE, f"--cachegrind-out-file={out_file}",
           driver, "--count", name, side, str(n), *maps]
    stdout = run(cmd).stdout
    events = summary = None
    with open(out_file) as f:
        for line in f:
            if line.startswith("events:"):
                events = line.split()[1:]
            elif line.startswith("summary:"):
                summary = [int(v) for v in line.split()[1:]]
    os.remove(out_file)
    return dict(zip(events, summary)), stdout


def costs(preset, name, base, extra, side, tmp):
    """Per operation: instructions, mispredicts, D1 misses, LL misses."""
    (lo, out_lo), (hi, out_hi) = (count(preset, name, side, n, tmp) for n in (base, base + extra))
    d = {k: hi[k] - lo[k] for k in hi}
    if "/" in name:  # a heap row: units are pushes and pops, one pair is two
        units = [float(o.split("\t")[4]) for o in (out_lo, out_hi)
                 for o in o.splitlines() if o.startswith("count\t")]
        ops = (units[1] - units[0]) / 2
    else:  # a search: the cells this side expands in one pass, times the passes
        e = [o.split("\t") for o in out_hi.splitlines() if o.startswith("expanded\t")][0]
        ops = extra * float(e[2] if side == "ours" else e[3])
    return (d["Ir"] / ops, (d["Bcm"] + d["Bim"]) / ops, (d["D1mr"] + d["D1mw"]) / ops,
            (d["DLmr"] + d["DLmw"]) / ops)


def fmt(c):
    return f"{c[0]:9.2f} {c[1]:8.3f} {c[2]:8.3f} {c[3]:8.3f}"


def table(rows, results, sides, commit=None):
    ver = run(["valgrind", "--version"]).stdout.strip()
    if commit is None:
        commit = run(["git", "rev-parse", "--short", "HEAD"]).stdout.strip()
        if run(["git", "status", "--porcelain", "--untracked-files=no"]).stdout.strip():
            commit += " (with changes)"
    out = [
        f"bench/costs.py at {commit}, {ver}: exact costs, counted, not timed",
        f"cachegrind with its cache ({CACHE_TEXT}) and branch simulators, ASLR off;",
        "per push+pop (heap rows) or per expanded cell (searches), the setup taken off: a run",
        "of BASE iterations subtracted from one of BASE+K (iters). Ir: instructions; mispred:",
        "conditional and indirect branches mispredicted; D1, LL: data misses. peer: std::push_heap/",
        "pop_heap (heap rows) or the std::priority_queue search; d4: Boost.Heap's 4-ary heap (heap",
        "rows only). ours/peer, ours/d4: ratios.",
        f"{'target':7} {'workload':26} {'iters':>6} | {'ours Ir':>9} {'mispred':>8} {'D1':>8} "
        f"{'LL':>8} | {'peer Ir':>9} {'mispred':>8} {'D1':>8} {'LL':>8} | ours/peer Ir mispred"
        f"   D1   LL | {'d4 Ir':>9} {'mispred':>8} {'D1':>8} {'LL':>8} | ours/d4 Ir mispred   D1   LL",
    ]
    dash = f"{'-':>9} {'-':>8} {'-':>8} {'-':>8}"
    for target, _ in TARGETS:
        for name, base, extra in rows:
            o = results[(target, name, "ours")]
            line = f"{target:7} {name:26} {f'{base}+{extra}':>6} | {fmt(o)} | "
            if "peer" in sides:
                for side, width in (("peer", 8), ("d4", 6)):
                    p = results.get((target, name, side))
                    if p is None:
                        line += f"{dash} | {'':{width}}{' '.join(['   -'] * 4)} | "
                        continue
                    ratio = " ".join(f"{a / b:4.2f}" if b else "   -" for a, b in zip(o, p))
                    line += f"{fmt(p)} | {'':{width}}{ratio} | "
            else:
                line += f"{dash} |"
            out.append(line.rstrip(" |") if "peer" in sides else line.rstrip())
    return "\n".join(out) + "\n"


def committed(path):
    """{(target, workload): (Ir, mispred)} of our side in a table written by this script."""
    figures = {}
    with open(path) as f:
        for line in f:
            m = re.match(r"(\S+) +(\S+) +\d+\+\d+ \| +([0-9.]+) +([0-9.]+) ", line)
            if m:
                figures[(m.group(1), m.group(2))] = (float(m.group(3)), float(m.group(4)))
    return figures


def compare(measured, path):
    """Our figures in the table `measured` against those of the committed one
    at `path`: status 1, with what rose, when any rose more than LIMIT."""
    want = committed(os.path.join(ROOT, path))
    got = committed(os.path.join(ROOT, measured))
    if not got:
        print(f"{measured}: no rows", file=sys.stderr)
        return 1
    failed = []
    for (target, name), c in sorted(got.items()):
        old = want.get((target, name))
        if old is None:
            failed.append(f"{target} {name}: no committed figure in {path}")
            continue
        for what, new, was in (("instructions", c[0], old[0]), ("mispredicts", c[1], old[1])):
            rise = (new - was) / was if was else (float("inf") if new > 0.0005 else 0.0)
            if rise > LIMIT:
                failed.append(f"{target} {name}: {what} per op rose {rise * 100:+.1f} % "
                              f"({was:g} -> {new:g}; the limit is +{LIMIT * 100:.0f} %)")
            elif rise < -LIMIT:
                print(f"{target} {name}: {what} per op fell {rise * 100:+.1f} % "
                      f"({was:g} -> {new:g}); refresh to keep the gain: {REFRESH}")
    if failed:
        print("cost gate: FAILED", file=sys.stderr)
        for f in failed:
            print("  " + f, file=sys.stderr)
        print(f"If the change is meant, refresh the committed figures with `{REFRESH}`\n"
              f"and commit {path}: its diff shows the change for review.", file=sys.stderr)
        return 1
    print(f"cost gate: {len(got)} counts of ours, none rose more than "
          f"{LIMIT * 100:.0f} % over {path}")
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--out")
    ap.add_argument("--gate", metavar="COMMITTED")
    ap.add_argument("--compare", nargs=2, metavar=("MEASURED", "COMMITTED"))
    ap.add_argument("--commit")
    ap.add_argument("--jobs", type=int, default=min(4, len(os.sched_getaffinity(0))))
    ap.add_argument("--no-build", action="store_true")
    args = ap.parse_args()
    if args.compare:
        return compare(*args.compare)
    if not args.no_build:
        for _, preset in TARGETS:
            run(["cmake", "--preset", preset])
            run(["cmake", "--build", "--preset", preset])
    os.makedirs(os.path.join(ROOT, MAPS), exist_ok=True)
    run([f"build/{TARGETS[0][1]}/bench/heap_driver", "--write-maps", MAPS])
    tmp = os.path.join(ROOT, "build/bench/costs/tmp")
    os.makedirs(tmp, exist_ok=True)
    rows = [r for r in ROWS if r[0] in GATE] if args.gate else ROWS
    sides = ["ours"] if args.gate else ["ours", "peer", "d4"]
    # d4, the 4-ary heap, is a peer of the heap rows only.
    work = [(t, p, r, s) for t, p in TARGETS for r in rows for s in sides
            if s != "d4" or "/" in r[0]]
    # The longest first, so that no long count starts last.
    work.sort(key=lambda w: not re.search(r"/1048576$|dijkstra", w[2][0]))
    results = {}
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = {pool.submit(costs, p, r[0], r[1], r[2], s, tmp): (t, r[0], s)
                   for t, p, r, s in work}
        for f in concurrent.futures.as_completed(futures):
            results[futures[f]] = f.result()
    text = table(rows, results, sides, args.commit)
    if not args.gate:
        sys.stdout.write(text)
    out = os.path.join(ROOT, args.out or ("build/bench/costs-gate.txt" if args.gate
                                          else "build/bench/costs.txt"))
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out + ".new", "w") as f:
        f.write(text)
    os.replace(out + ".new", out)
    return compare(out, args.gate) if args.gate else 0


if __name__ == "__main__":
    sys.exit(main())

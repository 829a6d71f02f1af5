#!/usr/bin/python3
"""The performance figures that the documents quote, made from the committed
tables alone: bench/results/table.txt (times) and bench/results/costs.txt
(exact counts).

  bench/figures.py [--tree DIR]           rewrites the generated blocks of both files
  bench/figures.py --check [--tree DIR]   fails (status 1) when a block differs
                                          from what the table gives, showing the
                                          difference

Each block lies between a line `<!-- figures: NAME -->` and a line
`<!-- figures: end -->`; NAME is `readme` (README.md: typical cells per
target and peer, and the utility's figure) or `bench` (bench/README.md:
per peer, every cell that is a loss or split) from table.txt, or `costs`
(docs/node_queue_performance.md: the counted rows it discusses) from
costs.txt. After `bench/run --publish`, run this and commit the tables and the
files together; CI runs --check (.ci/stages/08-doc-figures.sh). A figure of
bench/results/ that a document quotes belongs in one of these blocks.
--tree: the files of another tree (by default, this one's).
"""
import difflib
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TABLE = "bench/results/table.txt"
COSTS = "bench/results/costs.txt"
# The counted rows that docs/node_queue_performance.md discusses.
COST_ROWS = [
    ("x86-64", "push_pop_random/16384"), ("x86-64", "push_pop_random/131072"),
    ("x86-64", "push_pop_random/1048576"), ("x86", "push_pop_16keys/131072"),
    ("x86", "hold_16keys/131072"), ("x86", "push_pop_random/1048576"),
    ("x86-64", "astar_arena"), ("x86-64", "astar_arena_inline"), ("x86", "astar_arena"),
    ("x86", "astar_arena_inline"),
]
TARGETS = ["x86-64", "x86", "windows-x86"]
NAMES = {"x86-64": "x86-64", "x86": "i686 Linux", "windows-x86": "i686 Windows"}
# The README's typical cells: (what the row says, workload).
TYPICAL = [
    ("heap, random keys, 2^14 nodes: push N, pop N", "push_pop_random/16384"),
    ("heap, random keys, 2^17 nodes: pop and push back", "hold_random/131072"),
    ("heap, random keys, 2^20 nodes: push N, pop N", "push_pop_random/1048576"),
    ("heap, 16 distinct keys, 2^17 nodes: push N, pop N", "push_pop_16keys/131072"),
    ("A* on a 50×50 arena, exported / inline", "astar_arena astar_arena_inline"),
    ("A* on a 512×512 maze, exported / inline", "astar_maze astar_maze_inline"),
    ("A* on a 256×256 map read from files, exported / inline",
     "map_rooms_256 map_rooms_256_inline"),
    ("Dijkstra on a 1000×1000 grid", "dijkstra_1000x1000"),
]
RATIO = r"([0-9.]+) \[([0-9.]+)-([0-9.]+)\]( split)?"
# A target's part of a row: our ns, the ratio to the std peer and, in a heap
# row, the ratio to the 4-ary heap.
CELL = rf"(\S+) {RATIO}(?: +{RATIO})?"
PEERS = {"std": "std heap", "d4": "4-ary heap", "pq": "`std::priority_queue`"}


def parse(path):
    """The header, {(workload, target, peer): (ratio, lo, hi, split)} of the
    first part (peer "std" or "d4"), and {(target, lines, into): wall/cat} of
    the utility's Linux rows."""
    with open(path) as f:
        lines = f.read().split("\n")
    cells, utility = {}, {}
    for line in lines:
        parts = [p.strip() for p in line.split(" | ")]
        if len(parts) == 4 and not parts[0].startswith("workload"):
            for t, p in zip(TARGETS, parts[1:]):
                m = re.fullmatch(CELL, p)
                if m:
                    cells[(parts[0], t, "std")] = (m.group(2), m.group(3), m.group(4),
                                                   bool(m.group(5)))
                    if m.group(6):
                        cells[(parts[0], t, "d4")] = (m.group(6), m.group(7), m.group(8),
                                                      bool(m.group(9)))
        m = re.match(r"(x86-64|x86) +(short|long) +(pipe|null|file) +[0-9.]+ +([0-9.]+) ", line)
        if m:
            utility[m.group(1, 2, 3)] = m.group(4)
    if not cells or not utility:
        sys.exit(f"{path}: no cells or no utility rows: not a table of bench/run")
    return lines[0], cells, utility


def show(c):
    ratio, lo, hi, split = c
    return f"{ratio} [{lo}–{hi}]" + (" *split*" if split else "")


def readme_block(header, cells, utility):
    out = [
        f"From [bench/results/table.txt](bench/results/table.txt) ({header}): ours ÷ peer (below 1",
        "ours is faster), the median of the rounds with the lowest and highest in brackets; *split*:",
        "the rounds disagree on which side is faster. Peers: the std heap (`std::push_heap`/`pop_heap`",
        "on the same array), Boost.Heap's 4-ary `d_ary_heap`, and for a search the same search on",
        "`std::priority_queue`.",
        "",
        "| typical cells | peer | " + " | ".join(NAMES[t] for t in TARGETS) + " |",
        "|---" * (len(TARGETS) + 2) + "|",
    ]
    for what, workloads in TYPICAL:
        first = workloads.split()[0]
        peers = ["std", "d4"] if (first, TARGETS[0], "d4") in cells else ["std"]
        for peer in peers:
            row = [what, PEERS["pq" if "/" not in first else peer]]
            for t in TARGETS:
                row.append(" / ".join(show(cells[(w, t, peer)]) for w in workloads.split()))
            out.append("| " + " | ".join(row) + " |")
    u = utility
    out += [
        "",
        "`sample_echo` on 256 MiB of text into a pipe: "
        f"{u[('x86-64', 'short', 'pipe')]} (short lines) and {u[('x86-64', 'long', 'pipe')]} (long "
        f"lines) times `cat`'s wall time on x86-64, {u[('x86', 'short', 'pipe')]} and "
        f"{u[('x86', 'long', 'pipe')]} on i686 Linux.",
    ]
    return out


def bench_block(header, cells, utility):
    del utility
    out = [f"From [results/table.txt](results/table.txt) ({header}):", ""]
    for t in TARGETS:
        for peer, against in (("std", "the std heap and `std::priority_queue`"),
                              ("d4", "the 4-ary heap")):
            mine = [(w, c) for (w, tt, p), c in cells.items() if tt == t and p == peer]
            # A cell that is not split lies on one side of 1 in every round,
            # and its lowest round tells which: its highest may print as 1.00
            # though below 1. (Only a cell whose every round lies in
            # [0.995, 1) prints as 1.00 [1.00-1.00]; it counts as slower.)
            wins = [w for w, c in mine if not c[3] and float(c[1]) < 1.0]
            losses = [f"`{w}` {show(c)}" for w, c in mine if not c[3] and float(c[1]) >= 1.0]
            split = [f"`{w}` {show(c)}" for w, c in mine if c[3]]
            if mine:
                out.append(f"- {NAMES[t]}, against {against}: {len(wins)} of {len(mine)} cells "
                           f"faster in every round; slower in every round: "
                           f"{', '.join(losses) or 'none'}; split: {', '.join(split) or 'none'}.")
    return out


def parse_costs(path):
    """The header and {(target, workload): (ours, peer, d4)}, each side a list
    of four strings (Ir, mispred, D1, LL) or None where the row has none."""
    with open(path) as f:
        lines = f.read().split("\n")
    rows = {}
    for line in lines:
        parts = [p.split() for p in line.split("|")]
        if len(parts) != 6 or len(parts[0]) != 3 or parts[0][0] == "target":
            continue
        sides = [p if len(p) == 4 and p[0] != "-" else None for p in (parts[1], parts[2], parts[4])]
        rows[(parts[0][0], parts[0][1])] = sides
    if not rows:
        sys.exit(f"{path}: no rows: not a table of bench/costs.py")
    return lines[0], rows


def costs_block(header, rows):
    out = [
        f"From [bench/results/costs.txt](../bench/results/costs.txt) ({header}), per push and",
        "pop pair or per expanded cell; each cell ours / std / 4-ary heap (searches: ours / the",
        "`std::priority_queue` search); every row is in the file:",
        "",
        "| target | workload | instructions | mispredicts | D1 misses | LL misses |",
        "|---|---|---|---|---|---|",
    ]
    for target, workload in COST_ROWS:
        sides = [x for x in rows[(target, workload)] if x]
        cells = [" / ".join(side[i] for side in sides) for i in range(4)]
        out.append(f"| {target} | `{workload}` | " + " | ".join(cells) + " |")
    heap = [(w, v) for (t, w), v in rows.items() if "/" in w]
    def span(values):
        return f"{min(values):.2f} to {max(values):.2f}"
    ir = [float(o[0]) / float(p[0]) for _, (o, p, _) in heap]
    d1 = [float(o[2]) / float(p[2]) for w, (o, p, _) in heap if float(p[2]) >= 1]
    mis = [float(o[1]) / float(p[1]) for w, (o, p, _) in heap if int(w.split("/")[1]) < 262144]
    out += ["", f"Against the std peer, over every heap row of both targets: ours executes {span(ir)}",
            f"times its instructions, makes {span(d1)} of its D1 misses (rows with one or more), and",
            f"below 2^18 nodes {span(mis)} of its mispredicts."]
    return out


BLOCKS = {"readme": ("README.md", readme_block), "bench": ("bench/README.md", bench_block),
          "costs": ("docs/node_queue_performance.md", costs_block)}


def regenerate(text, name, block):
    begin, end = f"<!-- figures: {name} -->", "<!-- figures: end -->"
    lines = text.split("\n")
    try:
        i = lines.index(begin)
        j = lines.index(end, i)
    except ValueError:
        sys.exit(f"no lines '{begin}' ... '{end}'")
    return "\n".join(lines[:i + 1] + block + lines[j:])


def main():
    args = sys.argv[1:]
    check = "--check" in args
    root = ROOT
    if "--tree" in args and args.index("--tree") + 1 < len(args):
        root = args.pop(args.index("--tree") + 1)
        args.remove("--tree")
    if args not in ([], ["--check"]):
        sys.exit(__doc__)
    header, cells, utility = parse(os.path.join(root, TABLE))
    costs_header, costs = parse_costs(os.path.join(root, COSTS))
    failed = False
    for name, (doc, make) in BLOCKS.items():
        path = os.path.join(root, doc)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        block = (costs_block(costs_header, costs) if name == "costs" else
                 make(header, cells, utility))
        new = regenerate(text, name, block)
        if new == text:
            continue
        if check:
            failed = True
            source = COSTS if name == "costs" else TABLE
            print(f"{doc}: its figures are not those of {source}; run bench/figures.py:",
                  file=sys.stderr)
            sys.stderr.writelines(difflib.unified_diff(text.splitlines(True), new.splitlines(True),
                                                       doc, doc + " (from the table)"))
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write(new)
            print(f"{doc}: figures rewritten from {COSTS if name == 'costs' else TABLE}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

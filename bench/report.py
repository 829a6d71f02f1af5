#!/usr/bin/python3
"""The node heap's table and plot from heap_driver samples.

  bench/report.py SAMPLES.tsv --table TABLE.txt [--expanded EXPANDED.tsv]
                  [--header LINE] [--plot PLOT.svg] [--png PLOT.png]

SAMPLES.tsv has one line per sample: target, workload, round, rep, ours ns,
peer ns, d4 ns (bench/run writes it; a round is one driver process; d4, the
4-ary heap, is the heap rows' second peer, empty for a search). Each sample
gives one ratio per peer, ours / peer, of two runs taken back to back; each
round gives the median of its ratios. Per target and workload the table
prints, for each peer, the median of the round medians with the lowest and
highest round median in brackets, the spread that a second run would show,
and the median over rounds of our ns beside them. A cell whose rounds disagree about which
side is faster (one round median below 1, another at or above it) is marked
"split": it is neither a win nor a loss. The plot shows the same statistic:
for each target, the ratio against N (log scale) for every heap workload
and each peer with the round spread as error bars and the 1.00 line; and a panel of the
searches (A*, Dijkstra), one point per target. --png renders the same plot
as PNG, for looking at it.

EXPANDED.tsv has one line per target and search workload: target, workload,
cells our search expands, cells the peer's expands, over one pass of the
workload. With it the table gets a second part, per search row: those counts
and the ratio of time per expansion (each sample's ratio times peer / ours
expansions), by rounds as above; the plot shows it beside the plain ratio.
--header puts the run's first line (commit, date, machine) on the plot.
"""
import argparse
import subprocess
import sys

TARGETS = ["x86-64", "x86", "windows-x86"]


def quantile(values, p):
    """Linear interpolation between order statistics (type 7)."""
    v = sorted(values)
    h = (len(v) - 1) * p
    lo = int(h)
    if lo + 1 >= len(v):
        return v[-1]
    return v[lo] + (h - lo) * (v[lo + 1] - v[lo])


def load(path):
    samples = {}  # (target, workload) -> {round: [(ours, peer, d4 or None)]}
    order = []
    with open(path) as f:
        for line in f:
            t, w, rnd, _rep, ours, peer, *d4 = line.rstrip("\n").split("\t")
            if w not in order:
                order.append(w)
            d4 = float(d4[0]) if d4 and d4[0] else None
            samples.setdefault((t, w), {}).setdefault(rnd, []).append(
                (float(ours), float(peer), d4))
    return samples, order


def load_expanded(path):
    expanded = {}  # (target, workload) -> (ours, peer)
    with open(path) as f:
        for line in f:
            t, w, ours, peer = line.rstrip("\n").split("\t")
            expanded[(t, w)] = (float(ours), float(peer))
    return expanded


def has_d4(rounds):
    """Whether every sample of a workload has the 4-ary heap's figure."""
    return all(s[2] is not None for pairs in rounds.values() for s in pairs)


def stats(rounds, scale=1.0, peer=1):
    """Over the rounds' medians of the per-sample ratios ours / peer (peer 1:
    the std one, 2: the 4-ary heap) times scale: their median, lowest and
    highest, and whether they fall on both sides of 1; and the median over
    rounds of our median ns."""
    medians = [quantile([s[0] / s[peer] * scale for s in pairs], 0.5)
               for pairs in rounds.values()]
    return {
        "ours": quantile([quantile([s[0] for s in pairs], 0.5) for pairs in rounds.values()], 0.5),
        "ratio": quantile(medians, 0.5),
        "lo": min(medians),
        "hi": max(medians),
        "split": min(medians) < 1.0 <= max(medians),
    }


def cell(s):
    """A ratio, its round spread and the mark of a split cell."""
    return f"{s['ratio']:.2f} [{s['lo']:.2f}-{s['hi']:.2f}]{' split' if s['split'] else '':6}"


def table(samples, order, rounds, reps):
    out = [
        f"Node heap and its path-search clients: ours / peer (below 1: ours is faster), {rounds} rounds",
        f"(driver processes) of {reps} samples each, ours back to back with each peer in alternating",
        "order. Peers: for the heap rows std::push_heap/pop_heap (std) and Boost.Heap's",
        "d_ary_heap<arity<4>>, reserved (d4), both with the same key order; for the searches",
        "std::priority_queue of (key, cell) (astar_*, map_*: A*; *_inline: through",
        "heap_push_inline/heap_pop_inline), in the std column. ns: ours, per push or pop, per query",
        "(A*), per search (dijkstra); median over rounds of each round's median. ratio: median over",
        "rounds of each round's median of the per-sample ratios ours / peer [lowest-highest round",
        "median]; split: the rounds disagree about which side is faster, so the cell is neither a",
        "win nor a loss.",
    ]
    head = f"{'workload':26}"
    for t in TARGETS:
        head += f" | {t:11} {'ours ns':>9} {'/std [lo-hi]':22} {'/d4 [lo-hi]':22}"
    out.append(head)
    for w in order:
        row = f"{w:26}"
        for t in TARGETS:
            pairs = samples.get((t, w))
            if not pairs:
                row += f" | {'':11} {'-':>9} {'-':22} {'':22}"
                continue
            s = stats(pairs)
            ns = f"{s['ours'] / 1e6:.2f}e6" if s["ours"] >= 1e6 else f"{s['ours']:.1f}"
            d4 = cell(stats(pairs, peer=2)) if has_d4(pairs) else ""
            row += f" | {ns:>21} {cell(s)} {d4:22}"
        out.append(row.rstrip())
    return "\n".join(out) + "\n"


def per_expansion(samples, expanded, t, w):
    """The ratio of time per expanded cell, ours / peer, by rounds (stats)."""
    ours, peer = expanded[(t, w)]
    return stats(samples[(t, w)], peer / ours)


def expansions_table(samples, order, expanded):
    searches = [w for w in order if any((t, w) in expanded for t in TARGETS)]
    out = [
        "",
        "The searches, like with like. expanded: the cells each search closes in one pass over",
        "the workload (all its queries), ours and the peer's; where keys tie, the heap and the",
        "(key, cell) pairs pop in different orders, so the two may expand different cells.",
        "per exp.: time per expanded cell, ours / peer, that is each sample's ratio times",
        "peer / ours expanded, by rounds as above [lowest-highest round median], split marked.",
        "ratio: the plain one, as above.",
    ]
    head = f"{'workload':26} | {'expanded ours':>13} {'peer':>10}"
    for t in TARGETS:
        head += f" | {t:11} {'ratio':>5} {'per exp. [lo-hi]':22}"
    out.append(head)
    notes = []
    for w in searches:
        counts = {expanded[(t, w)] for t in TARGETS if (t, w) in expanded}
        if len(counts) == 1:
            ours, peer = counts.pop()
            row = f"{w:26} | {ours:13.0f} {peer:10.0f}"
        else:
            row = f"{w:26} | {'differ: below':>24}"
            for t in TARGETS:
                if (t, w) in expanded:
                    ours, peer = expanded[(t, w)]
                    notes.append(f"{w} on {t}: expanded ours {ours:.0f}, peer {peer:.0f}")
        for t in TARGETS:
            if (t, w) not in expanded or (t, w) not in samples:
                row += f" | {'':11} {'-':>5} {'-':22}"
                continue
            s = stats(samples[(t, w)])
            e = per_expansion(samples, expanded, t, w)
            row += f" | {'':11} {s['ratio']:5.2f} {cell(e)}"
        out.append(row.rstrip())
    return "\n".join(out + notes) + "\n"


def gnuplot_string(*lines):
    """The non-empty lines as one double-quoted gnuplot string."""
    text = [t.replace("\\", "\\\\").replace('"', '\\"') for t in lines if t]
    return '"' + "\\n".join(text) + '"'


def gnuplot_script(samples, order, terminal, output, expanded=None, header=""):
    heap = [w for w in order if "/" in w]
    kinds = []
    for w in heap:
        k = w.split("/")[0]
        if k not in kinds:
            kinds.append(k)
    searches = [w for w in order if "/" not in w]
    expanded = expanded or {}
    title = ("Ours / each peer: median over rounds of the rounds' median ratios, bars from the "
             "lowest to the highest round; below 1.00 ours is faster")
    lines = [
        f"set terminal {terminal}",
        f"set output '{output}'",
        f"set multiplot layout 2,2 title {gnuplot_string(header, title)} font 'sans,12'",
        "set grid; set key top left; set ylabel 'ours / peer'",
        "set arrow from graph 0, first 1 to graph 1, first 1 nohead lw 2 lc rgb 'black' front",
    ]
    ratios = [stats(p)[k] for p in samples.values() for k in ("lo", "hi")]
    ratios += [stats(p, peer=2)[k] for p in samples.values() if has_d4(p) for k in ("lo", "hi")]
    ratios += [per_expansion(samples, expanded, t, w)[k] for (t, w) in expanded
               if (t, w) in samples for k in ("lo", "hi")]
    lo = min(0.5, min(ratios) - 0.05) if ratios else 0.5
    hi = max(1.5, max(ratios) + 0.05) if ratios else 1.5
    lines.append(f"set yrange [{lo:.2f}:{hi:.2f}]")
    data = []
    for t in TARGETS:
        lines += [
            f"set title '{t}: heap, ours / std heap (solid), ours / 4-ary heap (dashed)'",
            "set logscale x 2; set format x '2^%L'; set xrange [600:1800000]; set xlabel 'N nodes'",
            "unset xtics; set xtics",
        ]
        parts = []
        for i, k in enumerate(kinds):
            for peer, dash, name in ((1, 1, k), (2, 2, f"{k} / d4")):
                block = []
                for w in heap:
                    if w.split("/")[0] != k or (t, w) not in samples:
                        continue
                    if peer == 2 and not has_d4(samples[(t, w)]):
                        continue
                    s = stats(samples[(t, w)], peer=peer)
                    block.append(f"{w.split('/')[1]} {s['ratio']:.4f} {s['lo']:.4f} {s['hi']:.4f}")
                if block:
                    parts.append(f"'-' using 1:2:3:4 with yerrorlines pointtype {5 + 2 * i} "
                                 f"linecolor {i + 1} dashtype {dash} title '{name}'")
                    data.append(block)
        lines.append("plot " + ", ".join(parts))
        for block in data:
            lines += block + ["e"]
        data = []
    # The searches: one group of points per workload, the targets side by side,
    # each target's plain ratio (filled) beside its ratio per expansion (open).
    lines += [
        "set key top left maxrows 3",
        "set title 'searches, ours / the std::priority_queue search: per unit (filled), "
        "per expanded cell (open)'",
        "unset logscale x; set format x '%g'; set xlabel ''; set bmargin 8",
        f"set xrange [-0.6:{len(searches) - 0.4}]",
        "set xtics rotate by -35 left font 'sans,9' ("
        + ", ".join(f"'{w}' {i}" for i, w in enumerate(searches))
        + ")",
    ]
    parts = []
    blocks = []
    for j, t in enumerate(TARGETS):
        parts.append(f"'-' using 1:2:3:4 with yerrorbars pointtype {5 + 2 * j} "
                     f"linecolor {j + 1} title '{t}'")
        block = []
        for i, w in enumerate(searches):
            if (t, w) in samples:
                s = stats(samples[(t, w)])
                x = i + (j - 1) * 0.26 - 0.05
                block.append(f"{x:.2f} {s['ratio']:.4f} {s['lo']:.4f} {s['hi']:.4f}")
        blocks.append(block)
        if not any((t, w) in expanded for w in searches):
            continue
        parts.append(f"'-' using 1:2:3:4 with yerrorbars pointtype {4 + 2 * j} "
                     f"linecolor {j + 1} title '{t} per expansion'")
        block = []
        for i, w in enumerate(searches):
            if (t, w) in samples and (t, w) in expanded:
                e = per_expansion(samples, expanded, t, w)
                x = i + (j - 1) * 0.26 + 0.05
                block.append(f"{x:.2f} {e['ratio']:.4f} {e['lo']:.4f} {e['hi']:.4f}")
        blocks.append(block)
    lines.append("plot " + ", ".join(parts))
    for block in blocks:
        lines += block + ["e"]
    lines.append("unset multiplot")
    return "\n".join(lines) + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("samples")
    ap.add_argument("--table", required=True)
    ap.add_argument("--expanded")
    ap.add_argument("--header", default="")
    ap.add_argument("--plot")
    ap.add_argument("--png")
    args = ap.parse_args()
    samples, order = load(args.samples)
    if not samples:
        sys.exit(f"{args.samples}: no samples")
    rounds = max(len(r) for r in samples.values())
    reps = max(len(p) for r in samples.values() for p in r.values())
    expanded = load_expanded(args.expanded) if args.expanded else {}
    text = table(samples, order, rounds, reps)
    if expanded:
        text += expansions_table(samples, order, expanded)
    with open(args.table, "w") as f:
        f.write(text)
    sys.stdout.write(text)
    outputs = []
    if args.plot:
        outputs.append(("svg size 1300,950 dynamic noenhanced font 'sans,11'", args.plot))
    if args.png:
        outputs.append(("pngcairo size 1300,950 noenhanced font 'sans,10'", args.png))
    for terminal, path in outputs:
        subprocess.run(["gnuplot"], input=gnuplot_script(samples, order, terminal, path, expanded,
                                                        args.header),
                       text=True, check=True)


if __name__ == "__main__":
    main()

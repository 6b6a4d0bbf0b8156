#!/usr/bin/python3
"""The depth plot of `make bench`: time per frame against the depth range, from the JSON that
recurva_bench writes (--benchmark_out_format=json).

    plot_depth.py RESULTS.json OUT.png
"""
import json
import math
import re
import sys

import matplotlib

matplotlib.use("Agg")  # no display needed
import matplotlib.pyplot as plt  # noqa: E402

# processor/rgba8/opaque/threads:15/depth:-2..2, reference/rgba8/opaque/depth:-2..2,
# floor/depth:-2..2 (the names bench_names.h describes), plus what the library appends.
NAME = re.compile(r"^(?P<what>processor|reference|floor)(?:/(?P<pixels>\w+)/(?P<picture>\w+))?"
                  r"(?:/threads:(?P<threads>\d+))?/depth:(?P<min>-?\d+)\.\.(?P<max>-?\d+)"
                  r"/real_time$")


def medians(path):
    """Milliseconds per frame by (what, pixels, picture, threads, (min, max)): the median of the
    repetitions where there are some, else the single run."""
    with open(path) as f:
        entries = json.load(f)["benchmarks"]
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    times = {}
    for e in entries:
        aggregate = e.get("run_type") == "aggregate"
        if (aggregate and e.get("aggregate_name") != "median") or e.get("error_occurred"):
            continue
        m = NAME.match(e.get("run_name", e["name"]))
        if not m:
            continue
        key = (m["what"], m["pixels"] or "", m["picture"] or "", int(m["threads"] or 1),
               (int(m["min"]), int(m["max"])))
        if aggregate or key not in times:
            times[key] = e["real_time"] * scale[e.get("time_unit", "ns")]
    return times


def main(results, out):
    times = medians(results)
    threads = max([k[3] for k in times if k[0] == "processor" and k[1:3] == ("rgba8", "opaque")],
                  default=1)
    series = [("reference renderer", ("reference", "rgba8", "opaque", 1), "#c83c28", "-"),
              ("processor, 1 thread", ("processor", "rgba8", "opaque", 1), "#1e5ac8", "-"),
              (f"processor, {threads} threads", ("processor", "rgba8", "opaque", threads),
               "#28a050", "-"),
              ("level math (every level mapped), 1 thread", ("floor", "", "", 1), "#787878", "--")]
    if threads == 1:
        del series[2]
    levels = lambda d: d[1] - d[0] + 1  # noqa: E731
    # The ranges of the sweep, not the empty one that times the fixed cost.
    depths = sorted({k[4] for k in times if levels(k[4]) > 0}, key=levels)
    if not depths:
        sys.exit(f"plot_depth: {results}: no depth sweep to plot")

    fig, ax = plt.subplots(figsize=(9.6, 6.0), dpi=100)
    drawn = 0
    for label, key, colour, style in series:
        points = [(levels(d), times[key + (d,)]) for d in depths if key + (d,) in times]
        if points:
            ax.plot(*zip(*points), style, color=colour, marker="s", linewidth=2, label=label)
            drawn += 1
    if not drawn:
        sys.exit(f"plot_depth: {results}: no RGBA 8-bit runs of the depth sweep")
    ax.set_yscale("log")
    # From the decade below every line to one above them all, which holds the legend.
    shown = [t for k, t in times.items() if k[4] in depths and t > 0]
    ax.set_ylim(10 ** math.floor(math.log10(min(shown))), 10 * max(shown))
    ax.set_xticks([levels(d) for d in depths], [f"{lo}..{hi}" for lo, hi in depths])
    ax.set_xlabel("depth range (min..max), placed by its number of levels")
    ax.set_ylabel("ms per frame")
    ax.set_title("Recurva: one 1920 × 1080 RGBA 8-bit frame")
    ax.grid(True, which="major", color="#dedede")
    ax.legend(loc="upper left")
    fig.tight_layout()
    fig.savefig(out)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: plot_depth.py RESULTS.json OUT.png")
    main(sys.argv[1], sys.argv[2])

#!/usr/bin/env python3
"""The default --curve graph of the tube shapes of fluxskel-shapes against
their known graphs, at any size (the suite's table stops at 128^3).

For each shape, size and threshold: whether the graph has the shape's ends,
junctions, branches and loops, and each branch's length and mean radius
against the tube's (branches matched in order of length), as relative
errors. The lengths run along the tubes' axes between the centres of the
caps and the points where the axes meet; the T junction's tubes end flat at
the grid's margin of 2 empty voxels, so its axes end a radius inside,
0.4 n - 2 from the middle.

    /usr/bin/python3 bench/tube_graphs.py BUILD [--sizes 64,128,256] \
        [--thresholds -1,-5,q0.02] [--options "--curve"]
"""
import argparse
import json
import math
import os
import subprocess
import tempfile

# shape: ends, junctions, branches, loops, lengths (shares of n, sorted),
# voxel steps off every length, radii (shares of n, in the lengths' order)
SHAPES = {
    "tjunction": (3, 1, 3, 0, [0.4, 0.4, 0.4], 2.0, [0.1, 0.1, 0.1]),
    "torus": (0, 0, 1, 1, [2 * math.pi * 0.3], 0.0, [0.12]),
    "tubetree": (3, 1, 3, 0, [0.33, 0.3 * math.sqrt(2), 0.5], 0.0, [0.07, 0.05, 0.05]),
    "looptree": (1, 1, 2, 1, [0.3, 2 * math.pi * 0.2], 0.0, [0.05, 0.05]),
}


def graph_of(build, shape, n, threshold, options, work):
    volume = os.path.join(work, "%s-%d.vtk" % (shape, n))
    if not os.path.exists(volume):
        subprocess.run([build + "/tools/fluxskel-shapes", shape, str(n), volume], check=True, capture_output=True)
    out = os.path.join(work, "out")
    subprocess.run([build + "/tools/fluxskel-batch", "-q", "-o", out, *options.split(), "--graph", out + "/g.json",
                    "--", threshold, "0", volume], check=True)
    return json.load(open(out + "/g.json"))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("build", help="the build folder (tools/fluxskel-batch, tools/fluxskel-shapes)")
    p.add_argument("--sizes", default="64,128,256")
    p.add_argument("--thresholds", default="-1,-5,q0.02")
    p.add_argument("--options", default="--curve")
    a = p.parse_args()
    worst = 0.0
    with tempfile.TemporaryDirectory() as work:
        for shape, (ends, junctions, branches, loops, lengths, less, radii) in SHAPES.items():
            for n in [int(s) for s in a.sizes.split(",")]:
                for t in a.thresholds.split(","):
                    g = graph_of(a.build, shape, n, t, a.options, work)
                    kinds = [nd["kind"] for nd in g["nodes"]]
                    got = (kinds.count("end"), kinds.count("junction"), len(g["branches"]), g["totals"]["loops"])
                    line = "%-9s %3d %-6s %s ends %d junctions %d branches %d loops %d" % (
                        shape, n, t, "ok " if got == (ends, junctions, branches, loops) else "BAD", *got)
                    if got[2] == branches:
                        byLength = sorted(g["branches"], key=lambda b: b["length"])
                        le = [b["length"] / (lengths[i] * n - less) - 1 for i, b in enumerate(byLength)]
                        re = [b["radius"]["mean"] / (radii[i] * n) - 1 for i, b in enumerate(byLength)]
                        worst = max([worst] + [abs(x) for x in le])
                        line += "  lengths %s  radii %s" % (" ".join("%+.1f%%" % (100 * x) for x in le),
                                                            " ".join("%+.1f%%" % (100 * x) for x in re))
                    print(line, flush=True)
    print("largest length error %.1f %%" % (100 * worst))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Measures of a curve skeleton's quality across resolutions and thresholds.

For each volume pair (the same shape at two resolutions) and each threshold,
runs fluxskel-batch with the given options and reports the graph's ends,
junctions, junction clusters (junctions joined by a branch shorter than both
their radii count once) and loops, the ratio of the fine grid's counts to the coarse one's,
the spread across thresholds, and the share of the object covered by the
maximal balls of the skeleton voxels (--coverage) and how far the object's
limb tips lie from the skeleton's ends (--tips): with g the geodesic
distance from the deepest voxel (largest distance to the boundary), a tip
is a peak of g that stands at least a tenth of the grid's largest side above
where its region of high g meets that of a higher peak (a limb that long; the
farthest peak counts too); for each, the distance to the nearest end of the
graph, as a share of that side (median and largest).

    /usr/bin/python3 bench/skeleton_quality.py BATCH [--options "--curve"] \
        [--thresholds -1,-5,q0.02] [--coverage] [--tips] shape-128.nrrd:shape-256.nrrd ...
"""
import argparse
import json
import os
import subprocess
import tempfile
from collections import Counter

import numpy as np


def read_nrrd(path):
    data = open(path, "rb").read()
    cut = data.index(b"\n\n")
    header = dict(l.split(": ", 1) for l in data[:cut].decode().splitlines()[1:] if ": " in l)
    sizes = [int(s) for s in header["sizes"].split()]
    types = {"uint8": np.uint8, "unsigned char": np.uint8, "float": np.float32, "int32": np.int32, "int": np.int32}
    dtype = np.dtype(types[header["type"]]).newbyteorder("<" if header.get("endian", "little") == "little" else ">")
    payload = data[cut + 2:]
    if header.get("encoding") == "gzip":
        import gzip
        payload = gzip.decompress(payload)
    return np.frombuffer(payload, dtype=dtype).reshape(sizes[::-1])


def ball_coverage(skeleton, distance):
    """Share of the object (distance > 0) inside the union of the balls of
    radius distance at the skeleton voxels."""
    covered = np.zeros(skeleton.shape, bool)
    zs, ys, xs = np.nonzero(skeleton)
    for z, y, x in zip(zs, ys, xs):
        r = float(distance[z, y, x])
        k = int(np.ceil(r))
        z0, z1 = max(z - k, 0), min(z + k + 1, skeleton.shape[0])
        y0, y1 = max(y - k, 0), min(y + k + 1, skeleton.shape[1])
        x0, x1 = max(x - k, 0), min(x + k + 1, skeleton.shape[2])
        gz, gy, gx = np.ogrid[z0:z1, y0:y1, x0:x1]
        covered[z0:z1, y0:y1, x0:x1] |= (gz - z) ** 2 + (gy - y) ** 2 + (gx - x) ** 2 <= r * r
    obj = distance > 0
    return float((covered & obj).sum()) / max(1, int(obj.sum()))


def object_graph(obj):
    """The 26-connected object voxels as a sparse graph of step lengths, and
    the voxels' coordinates (z, y, x)."""
    from scipy import sparse
    coords = np.argwhere(obj)
    index = -np.ones(obj.shape, np.int64)
    index[tuple(coords.T)] = np.arange(len(coords))
    rows, cols, steps = [], [], []
    for dz, dy, dx in [(dz, dy, dx) for dz in (0, 1) for dy in (-1, 0, 1) for dx in (-1, 0, 1)
                       if (dz, dy, dx) > (0, 0, 0)]:
        a = index[max(0, -dz):obj.shape[0] - max(0, dz), max(0, -dy):obj.shape[1] - max(0, dy),
                  max(0, -dx):obj.shape[2] - max(0, dx)]
        b = index[max(0, dz):obj.shape[0] + min(0, dz) or None, max(0, dy):obj.shape[1] + min(0, dy) or None,
                  max(0, dx):obj.shape[2] + min(0, dx) or None]
        both = (a >= 0) & (b >= 0)
        rows.append(a[both]), cols.append(b[both])
        steps.append(np.full(int(both.sum()), np.sqrt(dz * dz + dy * dy + dx * dx)))
    n = len(coords)
    g = sparse.coo_matrix((np.concatenate(steps), (np.concatenate(rows), np.concatenate(cols))), shape=(n, n))
    return g.tocsr(), coords


_tips = {}


def limb_tips(distance):
    """The object's limb tips (see above), as (z, y, x) rows."""
    key = (distance.shape, float(distance.sum()))
    if key in _tips:
        return _tips[key]
    from scipy import ndimage
    from scipy.sparse import csgraph
    obj = distance > 0
    graph, coords = object_graph(obj)
    deep = int(np.argmax(distance[tuple(coords.T)]))
    g = np.full(obj.shape, -1.0)
    g[tuple(coords.T)] = csgraph.dijkstra(graph, directed=False, indices=deep)
    g[~np.isfinite(g)] = -1
    rise = 0.1 * max(obj.shape)
    step = rise / 4
    labels = {}

    def superlevel(k):  # the components of the voxels of g >= top - k step
        if k not in labels:
            lab, count = ndimage.label(g >= g.max() - k * step, structure=np.ones((3, 3, 3)))
            labels[k] = (lab, np.asarray(ndimage.maximum(g, lab, np.arange(1, count + 1))))
        return labels[k]

    # The peaks: each superlevel component's highest voxel; a tip stands a
    # rise above where it meets a higher peak's component.
    peaks = set()
    for k in range(int(g.max() / step) + 1):
        lab, tops = superlevel(k)
        for at in ndimage.maximum_position(g, lab, np.arange(1, len(tops) + 1)):
            peaks.add(tuple(int(c) for c in at))
    tips = []
    for p in peaks:
        k = int(np.ceil((g.max() - g[p] + rise) / step))
        if g[p] - rise < 0:
            continue
        lab, tops = superlevel(k)
        if tops[lab[p] - 1] <= g[p]:
            tips.append(p)
    _tips[key] = np.array(sorted(tips)).reshape(-1, 3)
    return _tips[key]


def tip_distances(tips, ends, side):
    """For each tip, the distance to the nearest end as a share of side."""
    if len(tips) == 0:
        return np.zeros(0)
    if len(ends) == 0:
        return np.full(len(tips), np.inf)
    d = np.sqrt(((tips[:, None, :] - ends[None, :, :]) ** 2).sum(-1)).min(1)
    return d / side


def run(batch, path, threshold, options, coverage, tips=False):
    with tempfile.TemporaryDirectory() as out:
        args = [batch, "-q", "-o", out, *options.split(), "--graph", out + "/g.json", "--json", out + "/s.json"]
        if coverage or tips:
            args.append("--dump")
        done = subprocess.run(args + [threshold, "0", path], capture_output=True, text=True)
        if done.returncode != 0:
            return {"error": done.stderr.strip()[-200:]}
        g = json.load(open(out + "/g.json"))
        s = json.load(open(out + "/s.json"))
        kinds = Counter(n["kind"] for n in g["nodes"])
        # Junction clusters: junctions joined by a branch shorter than both
        # their radii (inside both maximal balls) count once.
        parent = list(range(len(g["nodes"])))

        def root(i):
            while parent[i] != i:
                i = parent[i]
            return i
        for b in g["branches"]:
            a, c = b["nodes"]
            if (b["kind"] == "junction-junction" and a != c
                    and b["length"] < min(g["nodes"][a]["radius"], g["nodes"][c]["radius"])):
                parent[root(a)] = root(c)
        clusters = len({root(n["id"]) for n in g["nodes"] if n["kind"] == "junction"})
        r = {"ends": kinds.get("end", 0), "junctions": kinds.get("junction", 0), "clusters": clusters, "loops": g["totals"]["loops"],
             "voxels": s["surviving_voxels"], "seconds": sum(s["seconds"].values()),
             "topology": s["topology"]["preserved"]}
        if coverage:
            r["coverage"] = ball_coverage(read_nrrd(out + "/skeleton.nrrd") > 0, read_nrrd(out + "/distance.nrrd"))
        if tips:
            distance = read_nrrd(out + "/distance.nrrd")
            # The graph's indices are (x, y, z) of the grid the outputs share.
            ends = np.array([n["index"][::-1] for n in g["nodes"] if n["kind"] == "end"]).reshape(-1, 3)
            r["tips"] = tip_distances(limb_tips(distance), ends, max(distance.shape))
        return r


def main():
    p = argparse.ArgumentParser()
    p.add_argument("batch")
    p.add_argument("pairs", nargs="+", help="coarse:fine volume pairs")
    p.add_argument("--options", default="--curve")
    p.add_argument("--thresholds", default="-1,-5,q0.02")
    p.add_argument("--coverage", action="store_true")
    p.add_argument("--tips", action="store_true", help="the limb tips' distances to the skeleton's ends")
    a = p.parse_args()
    for pair in a.pairs:
        coarse, fine = pair.split(":")
        name = os.path.basename(coarse).split(".")[0]
        rows = {}
        for t in a.thresholds.split(","):
            rows[t] = (run(a.batch, coarse, t, a.options, a.coverage, a.tips),
                       run(a.batch, fine, t, a.options, a.coverage, a.tips))
        for t, (c, f) in rows.items():
            if "error" in c or "error" in f:
                print("%-14s %-6s error %s %s" % (name, t, c.get("error", ""), f.get("error", "")))
                continue
            ratio = lambda k: f[k] / c[k] if c[k] else float("inf") if f[k] else 1.0
            cov = " cover %.2f/%.2f" % (c["coverage"], f["coverage"]) if a.coverage else ""
            if a.tips:
                share = lambda d: "%d tips %.1f%%/%.1f%%" % (len(d), 100 * np.median(d), 100 * d.max()) if len(d) else "0 tips"
                cov += "  tips %s | %s" % (share(c["tips"]), share(f["tips"]))
            print("%-14s %-6s ends %3d -> %3d (x%.2f)  junctions %3d -> %3d (x%.2f)  clusters %3d -> %3d (x%.2f)"
                  "  loops %d/%d  voxels %d/%d%s%s"
                  % (name, t, c["ends"], f["ends"], ratio("ends"), c["junctions"], f["junctions"], ratio("junctions"),
                     c["clusters"], f["clusters"], ratio("clusters"),
                     c["loops"], f["loops"], c["voxels"], f["voxels"], cov,
                     "" if c["topology"] and f["topology"] else "  TOPOLOGY CHANGED"))


if __name__ == "__main__":
    main()

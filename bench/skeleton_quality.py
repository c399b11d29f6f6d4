#!/usr/bin/env python3
"""Measures of a curve skeleton's quality across resolutions and thresholds.

For each volume pair (the same shape at two resolutions) and each threshold,
runs fluxskel-batch with the given options and reports the graph's ends,
junctions and loops, the ratio of the fine grid's counts to the coarse one's,
the spread across thresholds, and the share of the object covered by the
maximal balls of the skeleton voxels.

    /usr/bin/python3 bench/skeleton_quality.py BATCH [--options "--curve"] \
        [--thresholds -1,-5,q0.02] shape-128.nrrd:shape-256.nrrd ...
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


def run(batch, path, threshold, options, coverage):
    with tempfile.TemporaryDirectory() as out:
        args = [batch, "-q", "-o", out, *options.split(), "--graph", out + "/g.json", "--json", out + "/s.json"]
        if coverage:
            args.append("--dump")
        done = subprocess.run(args + [threshold, "0", path], capture_output=True, text=True)
        if done.returncode != 0:
            return {"error": done.stderr.strip()[-200:]}
        g = json.load(open(out + "/g.json"))
        s = json.load(open(out + "/s.json"))
        kinds = Counter(n["kind"] for n in g["nodes"])
        r = {"ends": kinds.get("end", 0), "junctions": kinds.get("junction", 0), "loops": g["totals"]["loops"],
             "voxels": s["surviving_voxels"], "seconds": sum(s["seconds"].values()),
             "topology": s["topology"]["preserved"]}
        if coverage:
            r["coverage"] = ball_coverage(read_nrrd(out + "/skeleton.nrrd") > 0, read_nrrd(out + "/distance.nrrd"))
        return r


def main():
    p = argparse.ArgumentParser()
    p.add_argument("batch")
    p.add_argument("pairs", nargs="+", help="coarse:fine volume pairs")
    p.add_argument("--options", default="--curve")
    p.add_argument("--thresholds", default="-1,-5,q0.02")
    p.add_argument("--coverage", action="store_true")
    a = p.parse_args()
    for pair in a.pairs:
        coarse, fine = pair.split(":")
        name = os.path.basename(coarse).split(".")[0]
        rows = {}
        for t in a.thresholds.split(","):
            rows[t] = (run(a.batch, coarse, t, a.options, a.coverage), run(a.batch, fine, t, a.options, a.coverage))
        for t, (c, f) in rows.items():
            if "error" in c or "error" in f:
                print("%-14s %-6s error %s %s" % (name, t, c.get("error", ""), f.get("error", "")))
                continue
            ratio = lambda k: f[k] / c[k] if c[k] else float("inf") if f[k] else 1.0
            cov = " cover %.2f/%.2f" % (c["coverage"], f["coverage"]) if a.coverage else ""
            print("%-14s %-6s ends %3d -> %3d (x%.2f)  junctions %3d -> %3d (x%.2f)  loops %d/%d  voxels %d/%d%s%s"
                  % (name, t, c["ends"], f["ends"], ratio("ends"), c["junctions"], f["junctions"], ratio("junctions"),
                     c["loops"], f["loops"], c["voxels"], f["voxels"], cov,
                     "" if c["topology"] and f["topology"] else "  TOPOLOGY CHANGED"))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Side-by-side timing of fluxskel and its peers on the same volumes.

usage: compare_peers.py [--build DIR] [--runs N] [--sizes 128,256,512]
                        [--shapes ball,torus,blobs] [--threads 4,15] [--work DIR]

Makes the shapes with fluxskel-shapes (and uses ../shared/data/bunny_256.vtk
relative to the repository root when it is there, and the brain of
bench/brain_model.py when Debian's mricron-data is installed), then for every model and
run, alternating: fluxskel-stage-times (ft_3d, GenerateSurface), the whole road
of fluxskel-batch on one thread with method 0 and method 1, and the peers
(bench/peers.py: scipy's distance_transform_edt with indices, skimage's
skeletonize_3d, vtkMarchingCubes, skimage's marching_cubes), each in its own
process. Prints one table of medians, ratios and peak memory; with --threads
also the whole road at those thread counts.

The road is what the batch program does up to the skeleton: loading, the
surface test, init and hj3d (its JSON stage times "loading", "surface_test",
"init" and "flux_and_thinning"); peak memory is the batch process's resident
peak in bytes per voxel of the bordered volume (the model plus 2 voxels on
every side). "process m0" is the whole batch process with method 0 (its
outputs written too) against the peer's skeletonize_3d call, and the memory
ratio its peak against the peak of the peer's process.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PEERS = os.path.join(ROOT, "bench", "peers.py")
BRAIN_TEMPLATE = "/usr/share/mricron/templates/ch2bet.nii.gz"  # bench/brain_model.py's source
ROAD_STAGES = ("loading", "surface_test", "init", "flux_and_thinning")
THRESHOLD = "-5"
BORDER = 2


def run(cmd):
    out = subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    return out.stdout


def last_json(text):
    return json.loads(text.strip().splitlines()[-1])


def vtk_dims(path):
    with open(path, "rb") as f:
        for raw in f:
            line = raw.decode("latin-1")
            if line.startswith("DIMENSIONS"):
                return [int(v) for v in line.split()[1:4]]
    raise SystemExit("no DIMENSIONS in " + path)


class Batch:
    def __init__(self, exe, work):
        self.exe = exe
        self.work = work
        self.has_threads = os.path.exists(exe) and "--threads" in run([exe, "--help"])

    def road(self, model, method, threads=None):
        """Seconds of the road, peak bytes and wall seconds of the whole process."""
        out = os.path.join(self.work, "batch")
        summary = os.path.join(self.work, "batch.json")
        cmd = [self.exe, "--quiet", "-o", out, "--json", summary]
        if self.has_threads:
            cmd += ["--threads", str(threads or 1)]
        started = time.time()
        run(cmd + [THRESHOLD, str(method), model])
        wall = time.time() - started
        with open(summary) as f:
            s = json.load(f)
        shutil.rmtree(out, ignore_errors=True)
        return sum(s["seconds"][k] for k in ROAD_STAGES), s["peak_memory_kib"] * 1024.0, wall


def real_models(work):
    """The real shapes at 256^3: the bunny of ../shared/data (relative to the
    repository root, also when this is a linked worktree: then relative to
    the main worktree) and the brain bench/brain_model.py makes from
    Debian's mricron-data, each when its source is on this machine."""
    models = []
    roots = [ROOT]
    try:
        common = run(["git", "-C", ROOT, "rev-parse", "--path-format=absolute", "--git-common-dir"]).strip()
        roots.append(os.path.dirname(common))
    except (OSError, subprocess.CalledProcessError):
        pass
    for root in roots:
        bunny = os.path.join(os.path.dirname(root), "shared", "data", "bunny_256.vtk")
        if os.path.exists(bunny):
            models.append(("bunny 256", bunny))
            break
    if os.path.exists(BRAIN_TEMPLATE):
        brain = os.path.join(work, "brain_256.vtk")
        if not os.path.exists(brain):  # in a process of its own, which frees its arrays with it
            run(["/usr/bin/python3", os.path.join(ROOT, "bench", "brain_model.py"), "--size", "256", brain])
        models.append(("brain 256", brain))
    return models


def median(values):
    return statistics.median(values) if values else float("nan")


def fmt(v, digits=3):
    if v != v:  # NaN: not measured
        return "-"
    return ("%." + str(digits) + "f") % v


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--sizes", default="128,256,512")
    ap.add_argument("--shapes", default="ball,torus,blobs")
    ap.add_argument("--threads", default="", help="also time the road at these thread counts, e.g. 4,15")
    ap.add_argument("--work", default=None, help="folder for the volumes (default: a temporary one)")
    args = ap.parse_args()

    shapes_exe = os.path.join(args.build, "tools", "fluxskel-shapes")
    stage_exe = os.path.join(args.build, "fluxskel-stage-times")
    for exe in (shapes_exe, stage_exe):
        if not os.path.exists(exe):
            sys.exit("missing %s: build the project first (cmake --build %s)" % (exe, args.build))
    work = args.work or tempfile.mkdtemp(prefix="fluxskel-peers-")
    os.makedirs(work, exist_ok=True)
    batch = Batch(os.path.join(args.build, "tools", "fluxskel-batch"), work)
    if not os.path.exists(batch.exe):
        batch = None
    thread_counts = [int(t) for t in args.threads.split(",") if t.strip()]
    if thread_counts and not (batch and batch.has_threads):
        print("note: fluxskel-batch has no --threads option; thread counts skipped")
        thread_counts = []

    models = []
    for n in [int(s) for s in args.sizes.split(",") if s.strip()]:
        for shape in [s for s in args.shapes.split(",") if s.strip()]:
            path = os.path.join(work, "%s_%d.vtk" % (shape, n))
            if not os.path.exists(path):
                run([shapes_exe, shape, str(n), path])
            models.append(("%s %d" % (shape, n), path))
    models += real_models(work)

    started = time.time()
    rows = []
    for name, path in models:
        m = {k: [] for k in ("ft", "mc", "road0", "road1", "peak0", "peak1", "proc0", "edt", "edt_mib", "skel",
                             "skel_mib", "vtkmc", "skmc")}
        for t in thread_counts:
            m["road0_t%d" % t] = []
        for _ in range(args.runs):
            # fluxskel first, then the peers: every run alternates the tools.
            st = last_json(run([stage_exe, path, "1"]))
            m["ft"].append(st["ft_3d"])
            m["mc"].append(st["GenerateSurface"])
            if batch:
                for method in (0, 1):
                    secs, peak, wall = batch.road(path, method)
                    m["road%d" % method].append(secs)
                    m["peak%d" % method].append(peak)
                    if method == 0:
                        m["proc0"].append(wall)
                for t in thread_counts:
                    m["road0_t%d" % t].append(batch.road(path, 0, t)[0])
            else:  # the stage timer's road: no output, no topology report
                m["road0"].append(st["road0"])
                m["road1"].append(st["road1"])
            for tool, key in (("edt", "edt"), ("skeletonize", "skel"), ("vtkmc", "vtkmc"), ("skmc", "skmc")):
                r = last_json(run(["/usr/bin/python3", PEERS, tool, path]))
                m[key].append(r["seconds"])
                if key + "_mib" in m:
                    m[key + "_mib"].append(r["peak_mib"])
            print("  %-10s run done (%.0f s so far)" % (name, time.time() - started), file=sys.stderr)
        d = vtk_dims(path)
        voxels = float((d[0] + 2 * BORDER) * (d[1] + 2 * BORDER) * (d[2] + 2 * BORDER))
        med = {k: median(v) for k, v in m.items()}
        med["bpv0"] = med["peak0"] / voxels
        med["bpv1"] = med["peak1"] / voxels
        rows.append((name, med))

    print()
    print("Medians of %d runs, seconds, one thread; ratio = fluxskel / peer (road1: / road0)." % args.runs)
    head = ("model", "ft_3d", "scipy edt", "ratio", "road0", "road1", "r1/r0", "skeletonize_3d", "ratio",
            "GenSurface", "vtkMC", "ratio", "skimage MC", "B/vox m0", "B/vox m1", "edt MiB", "skel MiB",
            "process m0", "ratio", "memory m0 / skel")
    extra = tuple("road0 %dT" % t for t in thread_counts) + tuple("speed-up %dT" % t for t in thread_counts)
    head = head + extra
    table = []
    for name, r in rows:
        line = [name, fmt(r["ft"]), fmt(r["edt"]), fmt(r["ft"] / r["edt"]), fmt(r["road0"]), fmt(r["road1"]),
                fmt(r["road1"] / r["road0"], 2), fmt(r["skel"]), fmt(r["road0"] / r["skel"]), fmt(r["mc"]),
                fmt(r["vtkmc"]), fmt(r["mc"] / r["vtkmc"], 2), fmt(r["skmc"]), fmt(r["bpv0"], 1), fmt(r["bpv1"], 1),
                fmt(r["edt_mib"], 0), fmt(r["skel_mib"], 0), fmt(r["proc0"]), fmt(r["proc0"] / r["skel"]),
                fmt(r["peak0"] / (r["skel_mib"] * 1048576.0), 2)]
        line += [fmt(r["road0_t%d" % t]) for t in thread_counts]
        line += [fmt(r["road0"] / r["road0_t%d" % t], 2) for t in thread_counts]
        table.append(line)
    widths = [max(len(str(row[i])) for row in [head] + table) for i in range(len(head))]
    print("| " + " | ".join(h.ljust(w) for h, w in zip(head, widths)) + " |")
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for line in table:
        print("| " + " | ".join(c.rjust(w) for c, w in zip(line, widths)) + " |")
    print()
    print("Targets: ft_3d ratio <= 0.04 (25x faster); process m0 / skeletonize_3d <= 0.35 at 256^3, 0.3 at 512^3;")
    print("road1 / road0 <= 1.5; GenerateSurface / vtkMarchingCubes <= 1; B/vox m0 <= 12, m1 <= 30.")
    print("Total %.0f s." % (time.time() - started))
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

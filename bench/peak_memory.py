#!/usr/bin/env python3
"""Peak memory of fluxskel-batch per voxel of the bordered grid, by road.

Runs the batch of BUILD on the sample shapes (made with fluxskel-shapes) and
on the models given, once per road, and prints for each run the peak address
space (VmPeak) and the peak resident set (VmHWM, and the kernel's ru_maxrss
of the finished child) in bytes per voxel of the grid with its border of 2,
the figures the loading's memory check (pipeline/load_options.h) estimates.
VmPeak and VmHWM are read from /proc every 20 ms while the run lasts (both
are high-water marks, so only growth in the last 20 ms could be missed);
ru_maxrss is exact.

    bench/peak_memory.py BUILD [--sizes 256 512] [--shapes ball blobs]
                         [--models FILE...] [--roads plain corrected ...]
                         [--threads N] [--threshold T] [--lock FILE]

Roads: the keys of ROADS below (labels and seeded: on the shapes only).
The 1280^3 run of the lean road, one big job at a time:
    bench/peak_memory.py build --models blobs1280.vtk --lock LOCKFILE

--lock FILE runs each job above 512^3 under flock FILE (one big job at a
time on a shared machine).
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

# The roads: the batch's options before threshold, method and model.
ROADS = {
    "plain": ([], "0"),
    "corrected": ([], "1"),
    "curve": (["--curve"], "0"),
    "spacing": (["--spacing", "1", "1", "1.5"], "0"),  # the stored velocity
    "graph": (["--graph", "g.swc", "--json", "s.json"], "0"),  # more outputs
    "dump": (["--dump"], "0"),
    "dump-corrected": (["--dump"], "1"),
    "collapse": (["--collapse", "1"], "0"),
    "labels": (["--labels"], "0"),
    "seeded": ([], "0"),  # a binary field with seeds: the stored velocity
    "seeded-corrected": ([], "1"),
}


def status_kib(pid, key):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(key):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def run(cmd, cwd, lock):
    if lock:
        cmd = ["flock", lock] + cmd
    errors = tempfile.TemporaryFile()
    proc = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=errors)
    # Under flock the batch is flock's child: follow the process that runs it.
    peak = hwm = 0
    start = time.time()
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid != 0:
            break
        pids = [proc.pid]
        try:
            with open(f"/proc/{proc.pid}/task/{proc.pid}/children") as f:
                pids += [int(p) for p in f.read().split()]
        except OSError:
            pass
        for p in pids:
            peak = max(peak, status_kib(p, "VmPeak:"))
            hwm = max(hwm, status_kib(p, "VmHWM:"))
        time.sleep(0.02)
    proc.returncode = os.waitstatus_to_exitcode(status)
    secs = time.time() - start
    errors.seek(0)
    err = errors.read().decode(errors="replace")
    return proc.returncode, peak, max(hwm, usage.ru_maxrss), secs, err


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--sizes", type=int, nargs="*", default=None, help="default: 256, none with --models")
    ap.add_argument("--shapes", nargs="*", default=["ball", "blobs"])
    ap.add_argument("--models", nargs="*", default=[])
    ap.add_argument("--roads", nargs="*", default=["plain", "corrected"])
    ap.add_argument("--threads", type=int, default=6)
    ap.add_argument("--threshold", default="q0.02")
    ap.add_argument("--lock", default=None)
    a = ap.parse_args()
    if a.sizes is None:
        a.sizes = [] if a.models else [256]
    a.build = os.path.abspath(a.build)
    batch = os.path.join(a.build, "tools", "fluxskel-batch")
    shapes = os.path.join(a.build, "tools", "fluxskel-shapes")
    work = tempfile.mkdtemp(prefix="peak_memory.")
    print(f"{'model':<22} {'road':<15} {'grid':>6} {'VmPeak B/vox':>12} {'VmHWM B/vox':>11} {'seconds':>8}")
    models = []
    for size in a.sizes:
        for shape in a.shapes:
            models.append((f"{shape} {size}", shape, size))
    for path in a.models:
        models.append((os.path.basename(path), path, None))
    for name, what, size in models:
        for road in a.roads:
            options, method = ROADS[road]
            if road == "labels" or road.startswith("seeded"):
                if size is None:
                    continue
            if road == "labels":
                if size is None:
                    continue
                model = os.path.join(work, f"labels{size}.nrrd")
                if not os.path.exists(model):
                    subprocess.run([shapes, "labels", str(size), model], check=True, stdout=subprocess.DEVNULL)
                name_shown = f"labels {size}"
            elif size is not None:
                seeded = road.startswith("seeded")
                model = os.path.join(work, f"{what}{size}" + (".dat" if seeded else ".vtk"))
                if not os.path.exists(model):
                    subprocess.run([shapes, what, str(size), model] + (["--seeds", "100"] if seeded else []),
                                   check=True, stdout=subprocess.DEVNULL)
                name_shown = name
            else:
                model, name_shown = os.path.abspath(what), name
            with open(model, "rb") as f:
                head = f.read(4096)
            dims = grid_of(model, head, size)
            voxels = 1
            for n in dims:
                voxels *= n + 4
            out = os.path.join(work, "out")
            subprocess.run(["rm", "-rf", out])
            os.makedirs(out)
            cmd = [batch, "-q", "--threads", str(a.threads), "-o", out] + options + [a.threshold, method, model]
            big = max(dims) > 512
            rc, peak, hwm, secs, err = run(cmd, out, a.lock if big else None)
            if rc != 0:
                print(f"{name_shown:<22} {road:<15} exit {rc}: {err.strip()[:200]}")
                continue
            print(f"{name_shown:<22} {road:<15} {max(dims):>6} {peak * 1024 / voxels:>12.2f} "
                  f"{hwm * 1024 / voxels:>11.2f} {secs:>8.1f}", flush=True)
    subprocess.run(["rm", "-rf", work])


def grid_of(path, head, size):
    """The model's dimensions (the sample shapes: size^3; a VTK file: DIMENSIONS)."""
    if size is not None:
        return (size, size, size)
    for line in head.split(b"\n"):
        if line.startswith(b"DIMENSIONS"):
            return tuple(int(v) for v in line.split()[1:4])
    sys.exit(f"{path}: no DIMENSIONS line")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""The Python module's cost over the C++ road, in time and memory.

    /usr/bin/python3 bench/python_overhead.py build [model] [--runs N] [--threads N]

Time: fluxskel.skeletonize on the model's array (reading the array, the run,
the summary and the returned arrays, all inside the call) against the same
work in fluxskel-batch: its stages but loading, the surface test and
writing (the binding neither reads a file nor makes a mesh for an array).
Medians of N alternating runs, both methods; the Python call first in a
fresh interpreter (as cold as the batch's process) and then repeated in one
interpreter (warm: the heap that the first call prepared is reused).
Beside the ratio of two programs, which the machine's load blurs, the
binding's own time: the call's time less its summary's shared stages, which
are the same code as the batch's (reading the array, the returned arrays,
the summary, giving memory back).

Memory: the peak of a fresh interpreter over its size before the call,
against fluxskel-batch's peak plus the arrays returned.

The model defaults to ../shared/data/bunny_256.vtk beside the repository,
else a 256^3 torus of fluxskel-shapes.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

# The stages of the batch's run that the binding does not run on an array
# (or does otherwise); every other stage is the same code in both.
OWN = ("loading", "surface_test", "writing", "snapshot", "array")

COLD_SCRIPT = r"""
import sys, time, fluxskel
OWN = %r
def status(key):
    for line in open("/proc/self/status"):
        if line.startswith(key):
            return int(line.split()[1])
volume, _ = fluxskel.load(sys.argv[1])
before = status("VmRSS:")
start = time.perf_counter()
result = fluxskel.skeletonize(volume, -5.0, int(sys.argv[2]), threads=int(sys.argv[3]))
seconds = time.perf_counter() - start
shared = sum(v for k, v in result.summary["seconds"].items() if k not in OWN)
print(seconds, shared, status("VmHWM:") - before, (result.skeleton.nbytes + result.importance.nbytes) // 1024)
""" % (OWN,)



def default_model(build, folder):
    root = os.path.dirname(os.path.abspath(os.path.join(__file__, "..")))
    for base in (root, os.path.dirname(root)):
        bunny = os.path.join(base, "shared", "data", "bunny_256.vtk")
        if os.path.exists(bunny):
            return bunny
    path = os.path.join(folder, "torus_256.vtk")
    subprocess.run([os.path.join(build, "tools", "fluxskel-shapes"), "torus", "256", path], check=True,
                   stdout=subprocess.DEVNULL)
    return path


def batch_run(build, model, method, threads, folder):
    summary = os.path.join(folder, "summary.json")
    subprocess.run([os.path.join(build, "tools", "fluxskel-batch"), "-q", "-o", folder, "--json", summary,
                    "--threads", str(threads), "--", "-5", str(method), model], check=True)
    s = json.load(open(summary))
    return sum(v for k, v in s["seconds"].items() if k not in OWN), s["peak_memory_kib"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("model", nargs="?")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--threads", type=int, default=1)
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(args.build, "python"))
    import fluxskel

    with tempfile.TemporaryDirectory() as folder:
        model = args.model or default_model(args.build, folder)
        volume, _ = fluxskel.load(model)
        print("model %s, %d x %d x %d voxels, %d runs, %d threads"
              % (model, *volume.shape[::-1], args.runs, args.threads))
        env = dict(os.environ, PYTHONPATH=os.path.join(args.build, "python"))
        for method in (0, 1):
            cpp, cold, warm, own, peaks, grown = [], [], [], [], [], []
            for _ in range(args.runs):
                seconds, peak = batch_run(args.build, model, method, args.threads, folder)
                cpp.append(seconds)
                peaks.append(peak)
                out = subprocess.run([sys.executable, "-c", COLD_SCRIPT, model, str(method), str(args.threads)],
                                     env=env, check=True, capture_output=True, text=True).stdout.split()
                cold.append(float(out[0]))
                own.append(float(out[0]) / float(out[1]) - 1)
                grown.append(int(out[2]))
                arrays = int(out[3])
                start = time.perf_counter()
                fluxskel.skeletonize(volume, -5.0, method, threads=args.threads)
                warm.append(time.perf_counter() - start)
            c, p, w = statistics.median(cpp), statistics.median(cold), statistics.median(warm)
            print("method %d: C++ road %.3f s; Python call %.3f s (%+.1f %%), warm %.3f s (%+.1f %%); "
                  "the binding's own time %+.2f %% of the call's shared stages"
                  % (method, c, p, 100 * (p / c - 1), w, 100 * (w / c - 1), 100 * statistics.median(own)))
            g, b = max(grown), max(peaks)
            print("          peak memory: Python call %.1f MiB; batch %.1f MiB + arrays %.1f MiB = %.1f MiB"
                  % (g / 1024, b / 1024, arrays / 1024, (b + arrays) / 1024))


if __name__ == "__main__":
    main()

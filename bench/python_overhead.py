#!/usr/bin/python3
"""The Python module against fluxskel-batch on the same input, in time and memory.

    /usr/bin/python3 bench/python_overhead.py build [model ...] [--runs N] [--threads 1,6]
        [--cases m0,m1,curve]

For every model, case (m0, m1: method 0 and 1 at threshold -5; curve:
--curve at q0.02, method 0) and thread count, alternately N times each:

- batch: the fluxskel-batch process (load, surface test, run, files), its
  wall time and peak resident memory (the child's own rusage) less the
  resident size of a process that only starts (`--help`);
- file: fluxskel.skeletonize(model, ..., out=folder), the same road and
  files inside the call (but the surface test), in a fresh interpreter: its
  wall time and the growth of the peak resident size during the call (the
  peak is reset before it, /proc/self/clear_refs), less the returned
  arrays; for both, the time outside the summary's stages (the batch's
  start and exit, the module's reading of its options, the returned arrays,
  the summary's parsing), which the machine's load blurs less than the
  ratio of two runs;
- array: fluxskel.skeletonize(array) on the model's object as a bool array
  already in memory (no file read, no surface test, no files written): the
  peak's growth above the input array, less the returned arrays, and its
  time against the batch's same stages (the summary's seconds but loading,
  surface test and writing) and against its whole process.

Medians of the N runs; memory is the largest of them. The files go to a
tmpfs (/dev/shm) unless --folder says otherwise. The models default
to ../shared/data/bunny_256.vtk beside the repository (else a 256^3 torus of
fluxskel-shapes) and the blobs of fluxskel-shapes at 512^3.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

# The stages of the batch's run that the module does not run on an array.
OWN = ("loading", "surface_test", "writing", "snapshot", "array")
CASES = {"m0": (["-5", "0"], {}), "m1": (["-5", "1"], {}), "curve": (["q0.02", "0"], {"curve": True})}

# One call in a fresh interpreter: argv model, threshold, method, threads,
# options as JSON, and the folder for the file road (empty: the array road).
CALL = r"""
import json, sys, time
import warnings
import fluxskel
warnings.simplefilter("ignore")

def kib(key):
    for line in open("/proc/self/status"):
        if line.startswith(key):
            return int(line.split()[1])

model, threshold, method, threads, options, out = sys.argv[1:]
threshold = threshold if threshold.startswith("q") else float(threshold)
options = json.loads(options)
volume = model if out else fluxskel.load(model)[0]
if out:
    options["out"] = out
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
before = kib("VmRSS:")
start = time.perf_counter()
result = fluxskel.skeletonize(volume, threshold, int(method), threads=int(threads), **options)
seconds = time.perf_counter() - start
arrays = (result.skeleton.nbytes + result.importance.nbytes) // 1024
shared = sum(v for k, v in result.summary["seconds"].items() if k not in OWN)
outside = seconds - sum(result.summary["seconds"].values())
print(json.dumps({"seconds": seconds, "shared": shared, "outside": outside, "peak_kib": kib("VmHWM:") - before - arrays,
                  "arrays_kib": arrays}))
"""


def child_run(command, env=None):
    """Wall seconds, peak resident KiB and stdout of one child process."""
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.PIPE, env=env)
    out = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        raise SystemExit("failed (status %d): %s" % (child.returncode, " ".join(command)))
    return seconds, usage.ru_maxrss, out


def batch_run(build, model, args, curve, threads, folder):
    summary = os.path.join(folder, "summary.json")
    command = [os.path.join(build, "tools", "fluxskel-batch"), "-q", "-o", folder, "--json", summary,
               "--threads", str(threads)] + (["--curve"] if curve else []) + ["--"] + args + [model]
    seconds, peak, _ = child_run(command)
    s = json.load(open(summary))["seconds"]
    return seconds, peak, sum(v for k, v in s.items() if k not in OWN), seconds - sum(s.values())


def module_run(build, model, args, options, threads, out):
    env = dict(os.environ, PYTHONPATH=os.path.join(build, "python"))
    _, _, printed = child_run([sys.executable, "-c", "OWN = %r\n" % (OWN,) + CALL,
                               model, args[0], args[1], str(threads), json.dumps(options), out], env)
    return json.loads(printed)


def default_models(build, folder):
    root = os.path.dirname(os.path.abspath(os.path.join(__file__, "..")))
    models = []
    bunny = os.path.join(os.path.dirname(root), "shared", "data", "bunny_256.vtk")
    shapes = [("torus", 256)] if not os.path.exists(bunny) else []
    if os.path.exists(bunny):
        models.append(bunny)
    for shape, size in shapes + [("blobs", 512)]:
        path = os.path.join(folder, "%s_%d.vtk" % (shape, size))
        subprocess.run([os.path.join(build, "tools", "fluxskel-shapes"), shape, str(size), path], check=True,
                       stdout=subprocess.DEVNULL)
        models.append(path)
    return models


def mib(kib):
    return "%.0f" % (kib / 1024)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("models", nargs="*")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--threads", default="1,6")
    parser.add_argument("--cases", default="m0,m1,curve")
    parser.add_argument("--folder", default="/dev/shm" if os.path.isdir("/dev/shm") else None,
                        help="where the runs write their files (default a tmpfs: a busy disk blurs the writing)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    _, start_kib, _ = child_run([os.path.join(build, "tools", "fluxskel-batch"), "--help"])
    print("load average %s; runs %d; memory in MiB above a started process (batch) or above the input array "
          "(module), returned arrays aside; time ratio = module / batch" % (os.getloadavg()[0], args.runs))
    print("| model | case | threads | batch s | file road s | ratio | batch outside stages s | file road outside stages s "
          "| array call s | batch stages s | ratio | batch MiB | file road MiB | ratio | array call MiB | ratio "
          "| returned arrays MiB |")
    print("|" + "---|" * 17)
    with tempfile.TemporaryDirectory(dir=args.folder) as folder:
        for model in args.models or default_models(build, folder):
            for case in args.cases.split(","):
                cli, options = CASES[case]
                for threads in map(int, args.threads.split(",")):
                    rows = {"batch": [], "stages": [], "outside": [], "batch_kib": [], "file": [], "array": []}
                    for _ in range(args.runs):
                        seconds, peak, stages, outside = batch_run(build, model, cli, bool(options), threads, folder)
                        rows["batch"].append(seconds)
                        rows["outside"].append(outside)
                        rows["batch_kib"].append(peak - start_kib)
                        rows["stages"].append(stages)
                        rows["file"].append(module_run(build, model, cli, options, threads, folder))
                        rows["array"].append(module_run(build, model, cli, options, threads, ""))
                    med = lambda values: statistics.median(values)
                    b, st = med(rows["batch"]), med(rows["stages"])
                    f, a = med([r["seconds"] for r in rows["file"]]), med([r["seconds"] for r in rows["array"]])
                    bk = max(rows["batch_kib"])
                    fk = max(r["peak_kib"] for r in rows["file"])
                    ak = max(r["peak_kib"] for r in rows["array"])
                    fo = med([r["outside"] for r in rows["file"]])
                    print("| %s | %s | %d | %.3f | %.3f | %.3f | %.3f | %.3f | %.3f | %.3f | %.3f | %s | %s | %.3f | %s | %.3f | %s |"
                          % (os.path.basename(model), case, threads, b, f, f / b, med(rows["outside"]), fo, a, st, a / st,
                             mib(bk), mib(fk),
                             fk / bk, mib(ak), ak / bk, mib(rows["array"][0]["arrays_kib"])), flush=True)
    print("load average at the end %s" % os.getloadavg()[0])


if __name__ == "__main__":
    main()

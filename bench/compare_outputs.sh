#!/usr/bin/env bash
# Byte-identity check of two builds: runs REF's and NEW's fluxskel-batch,
# fluxskel-shapes and Python module on a table of cases, each in a fresh
# folder of its own, and compares what they leave:
#   - every output file byte for byte, as cmp (the --json summaries and
#     labels.tsv without their times and peak memory; the .npy arrays of the
#     Python cases by dtype, shape and np.array_equal);
#   - stdout and stderr without the lines of times and memory, the build
#     folders' paths written as BUILD;
#   - the exit status.
# Prints one line per differing file (or folder made on one side only),
# then "N cases, M files compared, K differ"; exits 1 when K > 0 (2 on a
# usage error).
#
#   bench/compare_outputs.sh REF_BUILD_DIR NEW_BUILD_DIR [quick|full]
#
# quick (the default): ~20 cases, a few seconds; full: every case, the
# 256^3 bunny and 128^3 shapes too, well under five minutes.
# KEEP=1 keeps the work folder (printed at the end); otherwise it is removed
# when nothing differs and kept (and printed) when something does.
set -uo pipefail

usage() { echo "usage: $0 REF_BUILD_DIR NEW_BUILD_DIR [quick|full]" >&2; exit 2; }
if [ $# -lt 2 ] || [ $# -gt 3 ]; then usage; fi
REF=$(cd "$1" 2>/dev/null && pwd) || { echo "$0: no folder $1" >&2; exit 2; }
NEW=$(cd "$2" 2>/dev/null && pwd) || { echo "$0: no folder $2" >&2; exit 2; }
MODE=${3:-quick}
case $MODE in quick|full) ;; *) usage ;; esac
for build in "$REF" "$NEW"; do
    for exe in tools/fluxskel-batch tools/fluxskel-shapes; do
        [ -x "$build/$exe" ] || { echo "$0: $build/$exe not built" >&2; exit 2; }
    done
done

# The interpreter the Python module is built for (python/CMakeLists.txt:
# Debian's /usr/bin/python3, whose numpy the module and this script use).
PY=$(sed -n 's/^_Python3_EXECUTABLE:INTERNAL=//p' "$REF/CMakeCache.txt" 2>/dev/null)
[ -x "${PY:-}" ] || PY=/usr/bin/python3
"$PY" -c 'import numpy' 2>/dev/null || { echo "$0: $PY has no numpy" >&2; exit 2; }
PY_CASES=1
for build in "$REF" "$NEW"; do
    [ -d "$build/python/fluxskel" ] || PY_CASES=0
done
[ $PY_CASES = 1 ] || echo "note: a build has no python/fluxskel: the Python cases are skipped"

DATA=${FLUXSKEL_DATA:-/work/shared/data}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/compare_outputs.XXXXXX")
export LC_ALL=C

# compare.py REF_DIR NEW_DIR NAME [OLD NEW]...: compares the files of one
# case's two folders: prints "differ: NAME/FILE" per differing file, then
# "files N differ K". OLD NEW: paths that differ between the two sides
# (build and case folders), written alike in stdout and stderr.
cat > "$WORK/compare.py" <<'EOF'
import os, re, sys
import numpy as np

ref, new, name = sys.argv[1:4]
subst = [(o.encode(), n.encode()) for o, n in zip(sys.argv[4::2], sys.argv[5::2])]
# The lines of stdout and stderr that tell times or memory.
VARYING_LINE = re.compile(rb"(^\s*time\b|\btime (in|of|for)\b|\bpeak\b|[0-9.] ?[KMG]iB\b|[0-9.] ?(s|ms)\b"
                          rb"|\bseconds\b)", re.I)


def text(data):
    """stdout or stderr without the lines of times and memory; a table printed
    there (tab-separated, as labels.tsv) without its "seconds" column."""
    for o, n in subst:
        data = data.replace(o, n)
    out, drop = [], set()
    for l in data.splitlines(True):
        if b"\t" in l:
            cells = l.rstrip(b"\n").split(b"\t")
            if b"seconds" in cells:
                drop = {i for i, c in enumerate(cells) if c in (b"seconds", b"time")}
            out.append(b"\t".join(v for i, v in enumerate(cells) if i not in drop) + b"\n" * l.endswith(b"\n"))
        elif not VARYING_LINE.search(l):
            drop = set()
            out.append(l)
    return b"".join(out)


def json_text(data):
    """The JSON's bytes with the values of "seconds", time and peak-memory keys as 0."""
    data = re.sub(rb'("seconds"\s*:\s*)\{[^{}]*\}', rb"\1{}", data)
    return re.sub(rb'("(?:[a-z_]*seconds|[a-z_]*time[a-z_]*|peak[a-z_]*)"\s*:\s*)-?[0-9.eE+-]+', rb"\g<1>0", data)


def tsv(data):
    """The table without its "seconds" column."""
    lines = data.splitlines(True)
    head = lines[0].rstrip(b"\n").split(b"\t") if lines else []
    drop = {i for i, c in enumerate(head) if c in (b"seconds", b"time")}
    out = []
    for l in lines:
        end = b"\n" if l.endswith(b"\n") else b""
        out.append(b"\t".join(v for i, v in enumerate(l.rstrip(b"\n").split(b"\t")) if i not in drop) + end)
    return b"".join(out)


def same(a, b, f):
    base = os.path.basename(f)
    if base.endswith(".npy"):  # the Python module's arrays
        x, y = np.load(a), np.load(b)
        return x.dtype == y.dtype and x.shape == y.shape and np.array_equal(x, y, equal_nan=x.dtype.kind in "fc")
    x, y = open(a, "rb").read(), open(b, "rb").read()
    if base in ("stdout", "stderr"):
        return text(x) == text(y)
    if base.endswith(".json"):
        return json_text(x) == json_text(y)
    if base.endswith(".tsv"):
        return tsv(x) == tsv(y)
    return x == y  # as cmp


def files(top):
    """The files under top, and its folders as NAME/ (compared by being there)."""
    found = set()
    for d, ds, fs in os.walk(top):
        found |= {os.path.relpath(os.path.join(d, f), top) for f in fs}
        found |= {os.path.relpath(os.path.join(d, f), top) + "/" for f in ds}
    return found


names = sorted(files(ref) | files(new))
differ = 0
for f in names:
    a, b = os.path.join(ref, f), os.path.join(new, f)
    if not os.path.exists(a):
        why = " (only NEW writes it)"
    elif not os.path.exists(b):
        why = " (only REF writes it)"
    elif f.endswith("/") or same(a, b, f):
        continue
    elif f == "status":
        why = " (REF %s, NEW %s)" % (open(a).read().strip(), open(b).read().strip())
    else:
        why = ""
    differ += 1
    print("differ: %s/%s%s" % (name, f, why))
print("files %d differ %d" % (sum(not f.endswith("/") for f in names), differ))
EOF

# The Python cases: python_case.py ARGS_JSON. Runs fluxskel.skeletonize
# (or load) as ARGS says; saves the arrays as .npy, the summary and graph as
# JSON (compare.py takes the times out), an exception as its type and text.
cat > "$WORK/python_case.py" <<'EOF'
import json, sys
import numpy as np
import fluxskel
case = json.loads(sys.argv[1])
try:
    volume = case["volume"]
    if case.get("as_array"):
        volume, grid = fluxskel.load(volume)
        np.save("loaded.npy", volume)
        print("grid", grid)
    r = fluxskel.skeletonize(volume, case.get("threshold", -5.0), case.get("method", 0), **case.get("options", {}))
    np.save("skeleton.npy", r.skeleton)
    np.save("importance.npy", r.importance)
    if r.distance is not None:
        np.save("distance.npy", r.distance)
    with open("summary.json", "w") as f:
        json.dump(r.summary, f, indent=1)
    if r.graph is not None:
        with open("graph.json", "w") as f:
            json.dump(r.graph, f)
except Exception as e:
    print("exception %s: %s" % (type(e).__name__, e))
    sys.exit(1)
EOF

# ---------------------------------------------------------------- inputs
IN=$WORK/in
mkdir -p "$IN"
shape() {  # shape NAME SIZE ENDING [--seeds K]: a shape of REF's fluxskel-shapes in $IN
    local out=$IN/$1_$2$3
    [ -e "$out" ] || "$REF/tools/fluxskel-shapes" "$1" "$2" "$out" "${@:4}" >/dev/null
}
for s in ball blobs torus tjunction dumbbell; do shape $s 64 .vtk; done
shape plate 64 .fld
shape tube 64 .dat --seeds 3
if [ "$MODE" = full ]; then
    for s in ball blobs torus tjunction twoballs box; do shape $s 128 .vtk; done
fi
"$REF/tools/fluxskel-shapes" labels 64 "$IN/random_labels_64.nrrd" --count 40 --seed 7 >/dev/null
# A label NRRD written by hand: uint16 boxes and balls, raw, little-endian.
"$PY" - "$IN/labels_48.nrrd" <<'EOF'
import sys
import numpy as np
n = 48
a = np.zeros((n, n, n), np.uint16)  # z, y, x
z, y, x = np.mgrid[0:n, 0:n, 0:n]
a[4:20, 4:14, 4:30] = 1
a[(x - 32) ** 2 + (y - 30) ** 2 + (z - 30) ** 2 <= 81] = 2
a[26:44, 6:16, 6:16] = 3
a[(x - 12) ** 2 + (y - 34) ** 2 + (z - 12) ** 2 <= 36] = 7
a[30:40, 36:44, 30:44] = 1000
with open(sys.argv[1], "wb") as f:
    f.write(b"NRRD0004\ntype: uint16\ndimension: 3\nsizes: %d %d %d\nendian: little\nencoding: raw\n\n" % (n, n, n))
    f.write(a.astype("<u2").tobytes())
EOF
head -c 1000 "$IN/ball_64.vtk" > "$IN/truncated.vtk"
cp "$IN/ball_64.vtk" "$IN/ball_64.xyz"
head -c 2000 "$IN/labels_48.nrrd" > "$IN/truncated.nrrd"
BUNNY=$DATA/bunny_128.vtk
BUNNY256=$DATA/bunny_256.vtk
[ -e "$BUNNY" ] || { echo "$0: no $BUNNY (set FLUXSKEL_DATA)" >&2; exit 2; }

# ---------------------------------------------------------------- cases
# One case a line: MODES KIND NAME ARGS. MODES q: quick and full, f: full
# only. KIND batch or shapes: ARGS are the program's (word-split by eval,
# $IN and the data paths expanded); py: ARGS is the JSON of python_case.py.
CASES=$(cat <<EOF
q batch help                   --help
f batch help-short             -h
q batch bunny-m0-t1            --threads 1 -o out -- -1 0 $BUNNY
q batch bunny-m0-t6            --threads 6 -o out -- -1 0 $BUNNY
q batch bunny-m1-t6            --threads 6 -o out -- -1 1 $BUNNY
f batch bunny-m1-t1            --threads 1 -o out -- -1 1 $BUNNY
q batch bunny-m0-dump          --threads 6 -o out --dump -- -1 0 $BUNNY
f batch bunny-m1-dump          --threads 6 -o out --dump -- -1 1 $BUNNY
q batch bunny-curve-q          --threads 6 -o out --curve -- q0.02 0 $BUNNY
q batch bunny-curve-prune      --threads 6 -o out --curve --prune 0.01 -- q0.02 1 $BUNNY
f batch bunny-prune            --threads 1 -o out --prune 0.01 -- -2 0 $BUNNY
q batch bunny-collapse         --threads 6 -o out --collapse 1 -- -1 0 $BUNNY
f batch bunny-collapse-m1      --threads 1 -o out --collapse 1 -- -1 1 $BUNNY
q batch bunny-graphs-json      --threads 6 -o out --graph g.csv --graph g.vtp --graph g.json --json s.json -- -1 0 $BUNNY
f batch bunny-graph-swc        --threads 6 -o out --graph g.swc --curve -- q0.01 0 $BUNNY
q batch bunny-spacing-dump     --threads 6 -o out --spacing 1 1.5 0.75 --dump -- -1 0 $BUNNY
f batch bunny-spacing-json     --threads 1 -o out --spacing 1 1.5 0.75 --json s.json --graph g.json -- q0.02 0 $BUNNY
f batch bunny-quiet            -q --threads 6 -o out -- -1 0 $BUNNY
f batch bunny-snapshot         --threads 6 -o out --snapshot v.png --size 160 120 -- -1 0 $BUNNY
f batch bunny256-m0-t6         --threads 6 -o out --json s.json -- -1 0 $BUNNY256
f batch bunny256-m1-curve      --threads 6 -o out --curve --prune 0.01 --graph g.json -- q0.02 1 $BUNNY256
q batch ball64-m0-t1           --threads 1 -o out --json s.json -- -1 0 $IN/ball_64.vtk
q batch blobs64-m1-t6          --threads 6 -o out --graph g.json -- -1 1 $IN/blobs_64.vtk
q batch torus64-collapse-v     --threads 6 -o out --collapse 1 --verbose --json s.json -- -1 1 $IN/torus_64.vtk
q batch tjunction64-curve      --threads 6 -o out --curve --prune 0.01 --graph g.csv -- q0.02 0 $IN/tjunction_64.vtk
f batch dumbbell64-dump        --threads 1 -o out --dump -- -1 1 $IN/dumbbell_64.vtk
f batch plate64-fld            --threads 6 -o out --json s.json -- -1 0 $IN/plate_64.fld
f batch tube64-dat-seeds       --threads 6 -o out -- -1 1 $IN/tube_64.dat
f batch ball128-m0-t6          --threads 6 -o out --dump -- -1 0 $IN/ball_128.vtk
f batch ball128-m1-t1          --threads 1 -o out -- -1 1 $IN/ball_128.vtk
f batch blobs128-curve         --threads 6 -o out --curve --prune 0.01 --graph g.json -- q0.02 1 $IN/blobs_128.vtk
f batch blobs128-collapse      --threads 6 -o out --collapse 1 -- -1 0 $IN/blobs_128.vtk
f batch torus128-graphs        --threads 6 -o out --graph g.csv --graph g.vtp --graph g.json --json s.json -- -1 0 $IN/torus_128.vtk
f batch tjunction128-t1        --threads 1 -o out --curve -- q0.02 0 $IN/tjunction_128.vtk
f batch twoballs128-json       --threads 6 -o out --json s.json -- -1 1 $IN/twoballs_128.vtk
f batch box128-spacing         --threads 6 -o out --spacing 1 1.5 0.75 --dump -- -1 0 $IN/box_128.vtk
# label mode refuses --curve, --prune, qS and --json today (issue 30 item 4
# lifts that: then labels-curve and labels-json differ on purpose)
q batch labels-t1              --threads 1 -o out --labels -- -1 0 $IN/labels_48.nrrd
q batch labels-t6              --threads 6 -o out --labels -- -1 1 $IN/labels_48.nrrd
f batch labels-random          --threads 6 -o out --labels -- -1 0 $IN/random_labels_64.nrrd
f batch labels-curve           --threads 6 -o out --labels --curve -- -1 0 $IN/labels_48.nrrd
f batch labels-json            --threads 6 -o out --labels --json s.json -- -1 0 $IN/labels_48.nrrd
f batch label-7                --threads 6 -o out --label 7 --json s.json -- -1 0 $IN/labels_48.nrrd
f batch level-2                --threads 6 -o out --level 2 -- -1 0 $IN/labels_48.nrrd
q batch bad-missing-file       -o out -- -1 0 $IN/no_such_file.vtk
q batch bad-threshold          -o out -- abc 0 $IN/ball_64.vtk
q batch bad-extension          -o out -- -1 0 $IN/ball_64.xyz
q batch bad-truncated          -o out -- -1 0 $IN/truncated.vtk
f batch bad-truncated-nrrd     -o out -- -1 0 $IN/truncated.nrrd
f batch bad-no-arguments
f batch bad-one-argument       $IN/ball_64.vtk
f batch bad-method             -o out -- -1 x $IN/ball_64.vtk
f batch bad-option             --frobnicate -o out -- -1 0 $IN/ball_64.vtk
f batch bad-threads            --threads 0 -o out -- -1 0 $IN/ball_64.vtk
f batch bad-prune              --prune abc -o out -- -1 0 $IN/ball_64.vtk
f batch bad-spacing            --spacing 1 0 1 -o out -- -1 0 $IN/ball_64.vtk
f batch bad-graph-ending       --graph g.xyz -o out -- -1 0 $IN/ball_64.vtk
f batch bad-quantile           -o out -- q2 0 $IN/ball_64.vtk
f shapes shapes-help           --help
f shapes shapes-list           --list
f shapes shapes-bad            nosuchshape 64 x.vtk
f shapes shapes-torus-vtk      torus 64 torus.vtk
f shapes shapes-blobs-fld      blobs 64 blobs.fld
f shapes shapes-tube-dat       tube 64 tube.dat --seeds 3
f shapes shapes-labels         labels 64 labels.nrrd --count 40 --seed 7
q py  py-bunny-m0              {"volume": "$BUNNY", "threshold": -1, "method": 0, "options": {"threads": 6}}
q py  py-bunny-m1-t1           {"volume": "$BUNNY", "threshold": -1, "method": 1, "options": {"threads": 1, "distance": true}}
q py  py-bunny-curve-prune     {"volume": "$BUNNY", "threshold": "q0.02", "method": 0, "options": {"threads": 6, "curve": true, "prune": 0.01, "graph": true}}
f py  py-bunny-collapse        {"volume": "$BUNNY", "threshold": -1, "method": 0, "options": {"threads": 6, "collapse": 1}}
f py  py-bunny-out-dump        {"volume": "$BUNNY", "threshold": -1, "method": 0, "options": {"threads": 6, "out": "out", "dump": true}}
f py  py-bunny-array-spacing   {"volume": "$BUNNY", "as_array": true, "threshold": -1, "method": 0, "options": {"threads": 6, "spacing": [1, 1.5, 0.75], "graph": true}}
f py  py-labels-label          {"volume": "$IN/labels_48.nrrd", "threshold": -1, "method": 1, "options": {"threads": 2, "label": 2}}
f py  py-bad-threshold         {"volume": "$BUNNY", "threshold": "abc", "method": 0}
f py  py-bad-file              {"volume": "$IN/truncated.vtk", "threshold": -1, "method": 0}
EOF
)

run_case() {  # run_case BUILD KIND FOLDER ARGS: runs one side of a case in FOLDER
    local build=$1 kind=$2 dir=$3 args=$4
    mkdir -p "$dir"
    (
        cd "$dir" || exit 99
        case $kind in
            batch|shapes)
                eval "set -- $args"
                "$build/tools/fluxskel-$kind" "$@" > stdout 2> stderr
                echo $? > status ;;
            py)
                PYTHONPATH=$build/python PYTHONDONTWRITEBYTECODE=1 "$PY" "$WORK/python_case.py" "$args" > stdout 2> stderr
                echo $? > status ;;
        esac
    )
}

ncases=0 nfiles=0 ndiffer=0
start=$SECONDS
while read -r modes kind name args; do
    case $modes in ''|'#'*) continue ;; esac
    [ "$MODE" = full ] || [ "$modes" = q ] || continue
    [ "$kind" != py ] || [ $PY_CASES = 1 ] || continue
    case $kind in batch|shapes|py) ;; *) echo "$0: case $name: unknown kind '$kind'" >&2; exit 2 ;; esac
    ncases=$((ncases + 1))
    run_case "$REF" "$kind" "$WORK/ref/$name" "$args"
    run_case "$NEW" "$kind" "$WORK/new/$name" "$args"
    result=$("$PY" "$WORK/compare.py" "$WORK/ref/$name" "$WORK/new/$name" "$name" \
                   "$REF" BUILD "$NEW" BUILD "$WORK/ref/$name" WORK "$WORK/new/$name" WORK 2>&1)
    last=$(tail -n 1 <<< "$result")
    if [[ $last =~ ^files\ ([0-9]+)\ differ\ ([0-9]+)$ ]]; then
        sed '$d' <<< "$result"
        nfiles=$((nfiles + BASH_REMATCH[1]))
        ndiffer=$((ndiffer + BASH_REMATCH[2]))
    else  # the comparison itself failed: the case counts as one differing file
        echo "differ: $name (the comparison failed: $last)"
        ndiffer=$((ndiffer + 1))
    fi
done <<< "$CASES"

echo "$ncases cases, $nfiles files compared, $ndiffer differ ($MODE, $((SECONDS - start)) s)"
if [ "$ndiffer" -gt 0 ] || [ -n "${KEEP:-}" ]; then
    echo "outputs kept in $WORK (ref/CASE and new/CASE)"
else
    rm -rf "$WORK"
fi
[ "$ndiffer" -eq 0 ]

#!/usr/bin/env bash
# fluxskel-batch --graph end to end: on sample shapes and the bunny, the four
# files agree with each other and with the run's topology report; the .vtp
# read back with VTK's own XML reader gives the same counts and lengths; the
# .swc parses as SWC; refused and failing command lines.
# Usage: bash tests/graph_cli_test.sh BUILD_DIR
set -u
BUILD=$(cd "${1:?usage: graph_cli_test.sh BUILD_DIR}" && pwd)
BATCH=$BUILD/tools/fluxskel-batch
SHAPES=$BUILD/tools/fluxskel-shapes
HERE=$(cd "$(dirname "$0")" && pwd)
BUNNY=$HERE/../../shared/data/bunny_128.vtk
PY=/usr/bin/python3
. "$HERE/cli_lib.sh"
test_folder fluxskel-graph-test
trap 'test_folder_end $?' EXIT
require_built "$BATCH" "$SHAPES"
"$PY" -c 'import vtk' 2>/dev/null || { echo "FAIL: VTK's Python module (package python3-vtk9) is needed"; exit 1; }

cd "$T" || exit 1
models=()
for s in torus:64 tjunction:64 twoballs:40 blobs:64 box:32 ball:32; do
    "$SHAPES" "${s%%:*}" "${s##*:}" "${s%%:*}.vtk" >/dev/null || { echo "FAIL: fluxskel-shapes $s"; exit 1; }
    models+=("${s%%:*}.vtk")
done
[ -f "$BUNNY" ] && models+=("$BUNNY") || echo "note: $BUNNY not found, the bunny is skipped"

# Checks one run's files: graph.{swc,vtp,json,csv} and the summary s.json.
cat >check.py <<'EOF'
import json, math, sys, vtk
d = sys.argv[1]
g = json.load(open(d + "/graph.json"))
s = json.load(open(d + "/s.json"))
t = g["totals"]
def fail(msg):
    print(msg); sys.exit(1)
# Loops as the topology report implies them (no cavities in these skeletons
# unless the input has one: loops = components - Euler number holds anyway).
res = s["topology"]["result"]
if t["loops"] != res["components"] - res["euler"]: fail("loops %d, topology implies %d" % (t["loops"], res["components"] - res["euler"]))
if len(g["components"]) != res["components"]: fail("components differ")
if s["graph"]["nodes"] != len(g["nodes"]) or s["graph"]["branches"] != len(g["branches"]): fail("summary totals differ")
# Every skeleton voxel once in a node, a branch or a surface piece.
owned = [tuple(v) for n in g["nodes"] for v in n["voxels"]] + [tuple(v) for b in g["branches"] for v in b["path"]] \
      + [tuple(v) for p in g["surface_pieces"] for v in p["voxels"]]
if len(owned) != len(set(owned)) or len(owned) != s["surviving_voxels"]: fail("voxels: %d owned, %d distinct, %d skeleton" % (len(owned), len(set(owned)), s["surviving_voxels"]))
if abs(sum(b["length"] for b in g["branches"]) - t["length"]) > 1e-6 * max(1, t["length"]): fail("total length")
# The .vtp through VTK's own reader.
r = vtk.vtkXMLPolyDataReader(); r.SetFileName(d + "/graph.vtp"); r.Update()
if r.GetErrorCode() != 0: fail("vtk reader error")
p = r.GetOutput()
if p.GetNumberOfLines() != len(g["branches"]): fail("vtp lines %d vs %d" % (p.GetNumberOfLines(), len(g["branches"])))
npts = sum(len(b["path"]) + 2 for b in g["branches"])
if p.GetNumberOfPoints() != npts: fail("vtp points %d vs %d" % (p.GetNumberOfPoints(), npts))
lengths = p.GetCellData().GetArray("length")
ids = p.GetCellData().GetArray("branch_id")
for i, b in enumerate(g["branches"]):
    if ids.GetValue(i) != i or abs(lengths.GetValue(i) - b["length"]) > 1e-6 * max(1, b["length"]): fail("vtp branch %d" % i)
    if p.GetCell(i).GetNumberOfPoints() != len(b["path"]) + 2: fail("vtp polyline %d" % i)
for name in ("radius", "importance"):
    a = p.GetPointData().GetArray(name)
    if a is None or a.GetNumberOfTuples() != npts: fail("vtp point data " + name)
# The .swc: 7 columns, samples numbered 1.., parents before children, one root per tree.
ids, roots, types = [], 0, {}
for line in open(d + "/graph.swc"):
    if line.startswith("#") or not line.strip(): continue
    f = line.split()
    if len(f) != 7: fail("swc columns: " + line)
    n, parent = int(f[0]), int(f[6])
    if n != len(ids) + 1: fail("swc numbering")
    if parent == -1: roots += 1
    elif not (1 <= parent < n): fail("swc parent after child: " + line)
    if float(f[5]) < 0: fail("swc radius")
    ids.append(n)
if roots != len(g["components"]): fail("swc roots %d vs %d trees" % (roots, len(g["components"])))
if len(ids) != len(g["nodes"]) + sum(len(b["path"]) for b in g["branches"]): fail("swc samples")
cuts = sum(1 for l in open(d + "/graph.swc") if l.startswith("# cut:"))
if cuts != t["curve_loops"]: fail("swc cuts %d vs %d loops of the branches" % (cuts, t["curve_loops"]))
# The .csv: a header and one row per branch, lengths as in the JSON.
rows = open(d + "/graph.csv").read().splitlines()
if len(rows) != 1 + len(g["branches"]): fail("csv rows")
for row, b in zip(rows[1:], g["branches"]):
    if abs(float(row.split(",")[6]) - b["length"]) > 1e-6 * max(1, b["length"]): fail("csv length")
print("nodes %d branches %d surfaces %d loops %d length %.2f" % (t["nodes"], t["branches"], t["surface_pieces"], t["loops"], t["length"]))
EOF

i=0
for m in "${models[@]}"; do
    for thr in -5 -20; do
        i=$((i + 1))
        out=run$i
        run -q "$thr" 0 "$m" -o "$out" --json "$out/s.json" --graph "$out/graph.swc" --graph "$out/graph.vtp" \
            --graph "$out/graph.json" --graph "$out/graph.CSV"
        # The extension's case does not matter.
        [ -f "$out/graph.CSV" ] && mv "$out/graph.CSV" "$out/graph.csv"
        check "$(basename "$m") at $thr: status 0" test "$RC" = 0
        report=$("$PY" check.py "$out" 2>&1)
        ok=$?
        check "$(basename "$m") at $thr: files agree with each other, VTK and the topology ($(echo "$report" | tail -1))" \
            test "$ok" = 0
    done
done

# The summary lines.
"$BATCH" -20 0 torus.vtk -o sum --graph sum/g.json >sum.out 2>&1
check "text summary carries the graph totals" grep -q "^  graph:              nodes 1, branches 1, loops 1, total length 120.7" sum.out
check "text summary lists the graph file" grep -qx "  wrote sum/g.json" sum.out

# Refused and failing command lines.
"$BATCH" -20 0 torus.vtk -o bad --graph bad.txt >bad.out 2>bad.err
check "an unknown graph extension is a usage error (status 1)" test $? = 1
check "... and says which extensions work" grep -q "\.swc, \.vtp, \.json or \.csv" bad.err
"$BATCH" -20 0 torus.vtk -o bad --graph >/dev/null 2>bad.err
check "--graph without a value is a usage error" test $? = 1
"$BATCH" -q -20 0 torus.vtk -o bad --graph nowhere/g.vtp >/dev/null 2>bad.err
check "a graph file in a missing folder: status 3" test $? = 3
check "... with one line naming the file" grep -q "fluxskel-batch: cannot write nowhere/g.vtp" bad.err
mkdir ro && chmod 555 ro
if [ "$(id -u)" != 0 ]; then
    "$BATCH" -q -20 0 torus.vtk -o bad --graph ro/g.swc >/dev/null 2>&1
    check "a graph file in a read-only folder: status 3, no file" test $? = 3 -a ! -e ro/g.swc
fi

echo "graph_cli_test: $PASSED passed, $FAILED failed"
[ "$FAILED" = 0 ]

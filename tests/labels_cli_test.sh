#!/usr/bin/env bash
# fluxskel-batch --labels and --spacing end to end: two touching balls with
# different labels give two separate skeletons, the generator's volume keeps
# every label's topology, the outputs' types and values, the unit spacing
# changes no byte, and the refused command lines.
# Usage: bash tests/labels_cli_test.sh BUILD_DIR
set -u
BUILD=$(cd "${1:?usage: labels_cli_test.sh BUILD_DIR}" && pwd)
BATCH=$BUILD/tools/fluxskel-batch
SHAPES=$BUILD/tools/fluxskel-shapes
T=$(mktemp -d /tmp/fluxskel-labels-test-XXXXXX)
trap 'rm -rf "$T"' EXIT

. "$(dirname "${BASH_SOURCE[0]}")/cli_lib.sh"
run() {
    "$BATCH" "$@" >run.out 2>run.err
    RC=$?
}
command -v python3 >/dev/null || { echo "FAIL: python3 is needed"; exit 1; }
cd "$T" || exit 1

# Two balls of radius 9 side by side along x, touching over a disc: label 1
# left of the cut, 2 right of it (uint16, raw).
python3 - <<'PY'
import struct
w, h, d, r = 48, 24, 24, 9.0
c = (h - 1) / 2
x1, x2 = c, c + 2 * r - 2
cut = (x1 + x2) / 2
out = bytearray()
for z in range(d):
    for y in range(h):
        for x in range(w):
            yz = (y - c) ** 2 + (z - c) ** 2
            l = 0
            if x < cut and (x - x1) ** 2 + yz <= r * r: l = 1
            if x >= cut and (x - x2) ** 2 + yz <= r * r: l = 2
            out += struct.pack('<H', l)
hdr = f"NRRD0004\ntype: uint16\ndimension: 3\nsizes: {w} {h} {d}\nendian: little\nencoding: raw\n\n"
open('twoballs.nrrd', 'wb').write(hdr.encode() + out)
PY

# The samples of an NRRD file written by the tool (raw, little endian).
cat >samples.py <<'PY'
import struct, sys
def read(path):
    data = open(path, 'rb').read()
    head, body = data.split(b'\n\n', 1)
    fields = dict(l.split(': ', 1) for l in head.decode().split('\n')[1:] if ': ' in l)
    sizes = [int(s) for s in fields['sizes'].split()]
    code = {'uint16': 'H', 'uint32': 'I', 'float': 'f'}[fields['type']]
    n = sizes[0] * sizes[1] * sizes[2]
    return fields, sizes, struct.unpack('<%d%s' % (n, code), body[:n * struct.calcsize(code)])
def components(sizes, voxels):
    w, h, _ = sizes
    left, count = set(voxels), 0
    while left:
        count += 1
        stack = [left.pop()]
        while stack:
            i = stack.pop()
            x, y, z = i % w, (i // w) % h, i // (w * h)
            for dz in (-1, 0, 1):
                for dy in (-1, 0, 1):
                    for dx in (-1, 0, 1):
                        j = (x + dx) + w * ((y + dy) + h * (z + dz))
                        if j in left:
                            left.remove(j)
                            stack.append(j)
    return count
PY

run --labels -20 0 twoballs.nrrd -o out --threads 2
check "two balls: status 0" test "$RC" = 0
check "two balls: skeleton, importance and table written, nothing else" \
    test "$(ls -A out | tr '\n' ' ')" = "importance.nrrd labels.tsv skeleton.nrrd "
check "two balls: summary lists both labels, topology kept" \
    bash -c "grep -q '^  labels:             2, ' run.out && grep -q '^  topology kept:      2 of 2 labels' run.out"
check "two balls: no warning" test ! -s run.err
check "two balls: two separate skeletons of one component each, inside their labels" python3 - <<'PY'
import struct, sys
sys.path.insert(0, '.')
from samples import read, components
_, sizes, skel = read('out/skeleton.nrrd')
data = open('twoballs.nrrd', 'rb').read().split(b'\n\n', 1)[1]
labels = struct.unpack('<%dH' % (len(data) // 2), data)
by = {}
for i, l in enumerate(skel):
    if l:
        assert labels[i] == l, 'skeleton voxel outside its label'
        by.setdefault(l, []).append(i)
assert sorted(by) == [1, 2], by.keys()
for l, v in by.items():
    assert components(sizes, v) == 1, (l, components(sizes, v))
_, _, imp = read('out/importance.nrrd')
assert all((imp[i] != 0) <= (skel[i] != 0) for i in range(len(imp))), 'importance off the skeleton'
PY
check "two balls: table with a line per label, topology kept" python3 - <<'PY'
rows = [l.split('\t') for l in open('out/labels.tsv').read().splitlines()]
assert rows[0][:3] == ['label', 'voxels', 'survivors'], rows[0]
assert [r[0] for r in rows[1:]] == ['1', '2']
for r in rows[1:]:
    assert r[3:5] == r[5:7] and int(r[2]) > 0, r
PY

"$SHAPES" labels 96 gen.nrrd --count 60 --seed 4 >/dev/null
run --labels -5 0 gen.nrrd -o gen --spacing 1 1 2
check "generated labels at spacing 1 1 2: status 0" test "$RC" = 0
check "generated labels: every label's topology kept" \
    bash -c "awk -F'\t' 'NR>1 && (\$4!=\$6 || \$5!=\$7){bad=1} END{exit bad}' gen/labels.tsv && test ! -s run.err"
check "generated labels: the summary gives the spacing" grep -q 'spacing 1 1 2$' run.out

run --labels -20 0 gen.nrrd -o gengraph --graph gengraph/branches.csv
check "generated labels with --graph: the branch table with a label column" python3 - <<'PY'
rows = [l.split(',') for l in open('gengraph/branches.csv').read().splitlines()]
assert rows[0][:3] == ['label', 'branch', 'node_a'], rows[0]
labels = {l.split('\t')[0] for l in open('gengraph/labels.tsv').read().splitlines()[1:]}
assert len(rows) > 10, len(rows)
assert all(r[0] in labels and len(r) == len(rows[0]) and float(r[7]) > 0 for r in rows[1:])
PY
check "generated labels with --graph: the graph line in the summary" grep -q '^  graph:              [0-9]* branches' run.out

# The unit spacing is the grid's own road, byte for byte.
"$SHAPES" torus 40 torus.vtk >/dev/null
run -5 0 torus.vtk -o plain
run -5 0 torus.vtk -o unit --spacing 1 1 1
check "--spacing 1 1 1: the same bytes as without" \
    bash -c "cmp -s plain/skeleton.nrrd unit/skeleton.nrrd && cmp -s plain/importance.nrrd unit/importance.nrrd && cmp -s plain/importance.fld unit/importance.fld"
run -5 0 torus.vtk -o thick --spacing 1 1 2
check "--spacing 1 1 2 on a model: status 0, outputs written" bash -c "test '$RC' = 0 && test -s thick/skeleton.nrrd"

# Refused command lines.
refused() {  # refused STATUS TEXT ARGS...
    local status=$1 text=$2
    shift 2
    run "$@"
    test "$RC" = "$status" && grep -qF -e "$text" run.err
}
check "--spacing needs three positive numbers" refused 1 "--spacing needs" -5 0 torus.vtk --spacing 1 0 1
check "--spacing with too few values" refused 1 "--spacing needs" -5 0 torus.vtk --spacing 1 1
check "--spacing so small that distances would not be finite" \
    refused 1 "--spacing needs three positive numbers from 1e-18 to 1e+14, not '1e-300'" -5 0 torus.vtk --spacing 1e-300 1 1
check "--spacing so large that distances would not be finite" refused 1 "not '1e300'" -5 0 torus.vtk --spacing 1 1e300 1
check "--spacing that is not finite" refused 1 "not 'nan'" -5 0 torus.vtk --spacing 1 1 nan
printf 'NRRD0004\ntype: int8\ndimension: 3\nsizes: 2 2 2\nencoding: raw\n\n\0\1\0\0\0\0\377\0' >negative.nrrd
check "--labels refuses a negative label (read as its bits it would be 255)" \
    refused 2 "label -1 at voxel (0, 1, 1) is negative" --labels -5 0 negative.nrrd -o neg
check "--spacing refuses the corrected method" refused 1 "curvature-corrected" -5 1 torus.vtk --spacing 1 1 2
check "--spacing refuses the collapse scheme" refused 1 "collapse" -5 0 torus.vtk --spacing 1 1 2 --collapse 1
check "--labels needs an NRRD label file" refused 2 "cannot read the label volume" --labels -5 0 torus.vtk -o x
check "--labels refuses the collapse scheme" refused 1 "collapse" --labels -5 0 twoballs.nrrd --collapse 1
check "--labels refuses --dump" refused 1 "no snapshot, --dump or --json" --labels -5 0 twoballs.nrrd --dump
for extra in "--curve" "--prune 0.1"; do
    check "--labels refuses $extra" refused 1 "no --curve, --prune or qS" --labels -5 0 twoballs.nrrd $extra
done
check "--labels refuses a quantile threshold" refused 1 "no --curve, --prune or qS" --labels q0.02 0 twoballs.nrrd
check "--labels refuses graphs other than .csv" refused 1 ".csv branch table" --labels -5 0 twoballs.nrrd --graph g.swc

echo "$PASSED passed, $FAILED failed"
test "$FAILED" = 0

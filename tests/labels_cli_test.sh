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
. "$(dirname "${BASH_SOURCE[0]}")/cli_lib.sh"
test_folder fluxskel-labels-test
trap 'test_folder_end $?' EXIT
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
    code = {'uint8': 'B', 'uint16': 'H', 'uint32': 'I', 'float': 'f'}[fields['type']]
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
assert [r[0] for r in rows[1:]] == ['1', '2'], [r[0] for r in rows[1:]]
for r in rows[1:]:
    assert r[3:5] == r[5:7], 'label %s: components and Euler number %s before, %s after' % (r[0], r[3:5], r[5:7])
    assert int(r[2]) > 0, 'label %s: no survivors' % r[0]
PY

"$SHAPES" labels 96 gen.nrrd --count 60 --seed 4 >/dev/null
run --labels -5 0 gen.nrrd -o gen --spacing 1 1 2
check "generated labels at spacing 1 1 2: status 0" test "$RC" = 0
topology_kept() {  # topology_kept TABLE: every label has the components and Euler number it had
    awk -F'\t' 'NR > 1 && ($4 != $6 || $5 != $7) {
        bad = 1; printf "label %s: %s components, Euler number %s before; %s, %s after\n", $1, $4, $5, $6, $7 > "/dev/stderr"
    } END {exit bad}' "$1"
}
check "generated labels: every label's topology kept" eval 'topology_kept gen/labels.tsv && test ! -s run.err'
check "generated labels: the summary gives the spacing" grep -q 'spacing 1 1 2 (given)$' run.out

run --labels -20 0 gen.nrrd -o gengraph --graph gengraph/branches.csv
check "generated labels with --graph: the branch table with a label column" python3 - <<'PY'
rows = [l.split(',') for l in open('gengraph/branches.csv').read().splitlines()]
assert rows[0][:3] == ['label', 'branch', 'node_a'], rows[0]
labels = {l.split('\t')[0] for l in open('gengraph/labels.tsv').read().splitlines()[1:]}
assert len(rows) > 10, len(rows)
for r in rows[1:]:
    assert r[0] in labels, 'row %s: label %s is not in labels.tsv' % (r[1], r[0])
    assert len(r) == len(rows[0]), 'row %s: %d cells, the header %d' % (r[1], len(r), len(rows[0]))
    assert float(r[7]) > 0, 'row %s: length %s' % (r[1], r[7])
PY
check "generated labels with --graph: the graph line in the summary" grep -q '^  graph:              [0-9]* branches' run.out

# The options of one object work per label: each label's skeleton and
# importance are those of the single-object run on that label (--label L),
# and the JSON file has a section per label.
"$SHAPES" labels 48 six.nrrd --count 6 --seed 3 >/dev/null
cat >same_as_single.py <<'PY'
import sys
sys.path.insert(0, '.')
from samples import read
_, _, skel = read('per/skeleton.nrrd')
_, _, imp = read('per/importance.nrrd')
for label in range(1, 7):
    _, _, one = read('one%d/skeleton.nrrd' % label)
    _, _, one_imp = read('one%d/importance.nrrd' % label)
    mine = [i for i, l in enumerate(skel) if l == label]
    assert mine, 'label %d has no skeleton' % label
    assert mine == [i for i, v in enumerate(one) if v], 'label %d: the skeleton differs' % label
    assert all(imp[i] == one_imp[i] for i in mine), 'label %d: the importance differs' % label
PY
per_label_as_single() {  # per_label_as_single ARGS...: --labels ARGS against --label L ARGS
    local l
    rm -rf per one*
    run --labels "$@" six.nrrd -o per --json per.json --threads 3 || return 1
    [ "$RC" = 0 ] || { cat run.err; return 1; }
    for l in 1 2 3 4 5 6; do
        "$BATCH" -q --label $l "$@" six.nrrd -o one$l --json one$l.json >/dev/null 2>&1 || return 1
    done
    python3 same_as_single.py
}
while read -r what args; do
    check "per label as a single object: $what" per_label_as_single $args
done <<'CASES'
surfaces -5 0
curves --curve -2 0
pruned --prune 0.05 -5 0
pruned-curves --curve --prune 0.05 -2 0
quantile q0.02 0
curves-quantile --curve q0.1 0
spacing --spacing 1 1 2 q0.05 0
CASES
check "per label, the quantile of each label's flux: JSON per label, summary line" python3 - <<'PY'
import json
j = json.load(open('per.json'))
assert j['threshold_share'] == 0.05 and j['input']['spacing'] == [1, 1, 2], j['input']
rows = [l.split('\t') for l in open('per/labels.tsv').read().splitlines()[1:]]
assert [e['label'] for e in j['labels']] == [int(r[0]) for r in rows]
for e, r in zip(j['labels'], rows):
    assert [e['voxels'], e['surviving_voxels']] == [int(r[1]), int(r[2])], (e, r)
    t = e['topology']
    assert [t['input']['components'], t['input']['euler'], t['result']['components'], t['result']['euler']] == \
        [int(x) for x in r[3:7]], (e, r)
    one = json.load(open('one%d.json' % e['label']))
    assert e['threshold_used'] == one['threshold_used'], (e, one['threshold_used'])
assert len({e['threshold_used'] for e in j['labels']}) > 1, 'one threshold for every label'
assert j['surviving_voxels'] == sum(e['surviving_voxels'] for e in j['labels'])
assert j['outputs'] == ['per/skeleton.nrrd', 'per/importance.nrrd', 'per/labels.tsv'], j['outputs']
PY
check "the summary names the quantile" grep -q "threshold q0.05 of each label's flux$" run.out
run --labels --curve --prune 0.05 -2 0 six.nrrd -o pc --json pc.json
check "per label pruned curves: summary and JSON give the pruned voxels" python3 - <<'PY'
import json, re
j = json.load(open('pc.json'))
assert j['skeleton'].startswith('pruned at importance 0.05 from the thinned skeleton, thinned to curves'), j['skeleton']
assert j['prune']['removed'] == sum(e['pruned'] for e in j['labels']) > 0, j['prune']
out = open('run.out').read()
assert re.search(r'^  pruned voxels:      %d$' % j['prune']['removed'], out, re.M), out
assert '  skeleton:           pruned at importance 0.05' in out
PY

# Graph files per label: each label's SWC (but for its label line) and JSON
# (but for the label fields) are those of the single-object run on that
# label; the files for all labels hold the same graphs with a label on
# every node and branch. (The branch pruning of curves measures its
# strength by the grid's extent, here a label's box and there the whole
# volume: the anisotropic curves are compared without it.)
cat >graphs_as_single.py <<'PY'
import json, re, sys
def strip(j):
    j = dict(j)
    j.pop('labels')
    for k in ('components', 'nodes', 'branches', 'surface_pieces'):
        j[k] = [{a: b for a, b in e.items() if a != 'label'} for e in j[k]]
    return j
every = json.load(open('pg/all.json'))
csv = [l.split(',') for l in open('pg/all.csv').read().splitlines()]
vtp = open('pg/all.vtp').read()
def array(name, where):
    part = vtp.split('<%s' % where)[1].split('</%s>' % where)[0]
    return [int(v) for v in re.search(r'Name="%s"[^>]*>([^<]*)<' % name, part).group(1).split()]
cell_labels, point_labels = array('label', 'CellData'), array('label', 'PointData')
assert len(cell_labels) == len(every['branches']) == len(csv) - 1, (len(cell_labels), len(every['branches']))
assert [int(r[0]) for r in csv[1:]] == cell_labels == [b['label'] for b in every['branches']]
assert len(point_labels) == int(re.search(r'NumberOfPoints="(\d+)"', vtp).group(1))
for label in range(1, 7):
    swc = open('pg/swc/%d.swc' % label).read().splitlines()
    assert swc[1] == '# label %d' % label, swc[:2]
    one_swc = open('one%d.swc' % label).read().splitlines()
    assert swc[:1] + swc[2:] == one_swc, 'label %d: the SWC differs' % label
    mine, one = json.load(open('pg/%d.json' % label)), json.load(open('one%d.json' % label))
    assert strip(mine) == one, 'label %d: the JSON differs' % label
    for k in ('nodes', 'branches'):
        assert [e for e in every[k] if e['label'] == label] == mine[k], 'label %d: %s differ in all.json' % (label, k)
assert every['totals']['branches'] == sum(json.load(open('one%d.json' % l))['totals']['branches'] for l in range(1, 7))
PY
graphs_as_single() {  # graphs_as_single ARGS...: --labels ARGS --graph ... against --label L ARGS --graph ...
    local l
    rm -rf pg one*
    run --labels "$@" six.nrrd -o pg --graph pg/swc/ --graph 'pg/{label}.json' --graph pg/all.json \
        --graph pg/all.vtp --graph pg/all.csv --threads 3
    [ "$RC" = 0 ] || { cat run.err; return 1; }
    for l in 1 2 3 4 5 6; do
        "$BATCH" -q --label $l "$@" six.nrrd -o one$l --graph one$l.swc --graph one$l.json >/dev/null 2>&1 || return 1
    done
    python3 graphs_as_single.py
}
while read -r what args; do
    check "graph files per label as a single object's: $what" graphs_as_single $args
done <<'CASES'
surfaces -5 0
curves --curve -2 0
pruned-curves --curve --prune 0.05 -2 0
anisotropic --spacing 1 1 2 -5 0
anisotropic-curves --curve --spacing 0.5 0.5 1.5 -2 0
CASES

# Touching labels: every SWC tree read back lies in its own label, parents
# come first, radii are positive and the loops are cut where the comment says.
run --labels --curve -2 0 twoballs.nrrd -o tb --graph tb/swc/ --threads 2
check "touching labels: a SWC per label read back" python3 - <<'PY'
import struct
data = open('twoballs.nrrd', 'rb').read().split(b'\n\n', 1)[1]
w, h, d = 48, 24, 24
labels = struct.unpack('<%dH' % (w * h * d), data)
for label in (1, 2):
    samples = {}
    for line in open('tb/swc/%d.swc' % label):
        if line.startswith('#'):
            continue
        n, t, x, y, z, r, parent = line.split()
        n, parent = int(n), int(parent)
        assert parent == -1 or parent in samples, 'label %d: sample %d before its parent %d' % (label, n, parent)
        assert float(r) > 0, 'label %d: radius %s' % (label, r)
        ix, iy, iz = (round(float(v)) for v in (x, y, z))
        assert labels[ix + w * (iy + h * iz)] == label, 'label %d: sample %d at (%d, %d, %d) outside' % (label, n, ix, iy, iz)
        samples[n] = parent
    assert samples and list(samples.values()).count(-1) == 1, 'label %d: %d roots' % (label, list(samples.values()).count(-1))
PY

# Labels without voxels: no row and no file; a volume without any label
# runs to an empty table and empty graphs.
python3 - <<'PY'
w = h = d = 8
hdr = "NRRD0004\ntype: uint8\ndimension: 3\nsizes: %d %d %d\nencoding: raw\n\n" % (w, h, d)
vox = bytearray(w * h * d)
open('zero.nrrd', 'wb').write(hdr.encode() + bytes(vox))
for z in range(2, 6):
    for y in range(2, 6):
        for x in range(2, 6):
            vox[x + w * (y + h * z)] = 3
open('gap.nrrd', 'wb').write(hdr.encode() + bytes(vox))
PY
run --labels -5 0 zero.nrrd -o zero --graph zero/swc/ --graph zero/all.json --graph zero/all.vtp
check "no label at all: status 0, an empty table and empty graphs" python3 - <<'PY'
import json, os
assert open('zero/labels.tsv').read().count('\n') == 1
j = json.load(open('zero/all.json'))
assert j['labels'] == [] and j['nodes'] == [] and j['branches'] == [] and j['totals']['branches'] == 0, j
assert os.listdir('zero/swc') == []
assert 'NumberOfPoints="0"' in open('zero/all.vtp').read()
PY
run --labels -5 0 gap.nrrd -o gap --graph 'gap/{label}.swc'
check "labels 1 and 2 without voxels: only label 3's row and file" \
    bash -c "test '$RC' = 0 && test \"\$(ls gap | tr '\n' ' ')\" = '3.swc importance.nrrd labels.tsv skeleton.nrrd ' && test \"\$(cut -f1 gap/labels.tsv | tr '\n' ' ')\" = 'label 3 '"

# The terminal gets the summary, not the table of every label.
run --labels -5 0 gen.nrrd -o term
check "the summary without every label's row" \
    bash -c "grep -q '^  attention:          none (every label.s row is in term/labels.tsv)$' run.out && ! grep -q '^label	' run.out && test \"\$(wc -l <term/labels.tsv)\" = 61"

# The labels done, on a terminal only (script gives the run one).
if command -v script >/dev/null; then
    script -qc "'$BATCH' --labels -5 0 gen.nrrd -o tty >/dev/null" /dev/null >tty.out 2>&1
    script -qc "'$BATCH' -q --labels -5 0 gen.nrrd -o ttyq" /dev/null >ttyq.out 2>&1
    check "on a terminal: the labels' progress line, none with -q" \
        bash -c "grep -q 'labels\.\.\.' tty.out && grep -q 'labels: [0-9.]* s' tty.out && test ! -s ttyq.out"
fi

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
check "--labels refuses --dump" refused 1 "no snapshot or --dump" --labels -5 0 twoballs.nrrd --dump
check "--labels refuses one SWC file for all labels" refused 1 "one file per label" --labels -5 0 twoballs.nrrd --graph g.swc
check "--labels refuses a pattern of no graph format" refused 1 "writes a graph as .swc" --labels -5 0 twoballs.nrrd --graph 'g/{label}.txt'
check "a graph per label needs --labels" refused 1 "it needs --labels" -5 0 torus.vtk --graph 'g/{label}.swc'
check "a graph folder needs --labels" refused 1 "it needs --labels" -5 0 torus.vtk --graph g/
: >notafolder
run --labels -5 0 twoballs.nrrd -o nf --graph notafolder/
check "a graph folder that cannot be made: status 3, no file in it" \
    bash -c "test '$RC' = 3 && grep -q 'cannot .*notafolder' run.err && test -f notafolder && test ! -s notafolder"

echo "$PASSED passed, $FAILED failed"
test "$FAILED" = 0

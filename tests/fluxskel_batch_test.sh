#!/usr/bin/env bash
# fluxskel-batch end to end: outputs and their bytes, NRRD files checked by
# teem's unu (a strict reader), NRRD models in raw, gzip and big-endian 16-bit
# form, the topology report, the collapse scheme, the JSON summary, --quiet,
# progress only on a terminal, refused command lines, and importance.fld
# against the viewer's own export (through a real window, for a VTK and an
# NRRD model, when the viewer and Xvfb are there).
# Usage: bash tests/fluxskel_batch_test.sh BUILD_DIR
set -u
BUILD=$(cd "${1:?usage: fluxskel_batch_test.sh BUILD_DIR}" && pwd)
BATCH=$BUILD/tools/fluxskel-batch
SHAPES=$BUILD/tools/fluxskel-shapes
UNU=$(command -v teem-unu || command -v unu || true)
. "$(dirname "${BASH_SOURCE[0]}")/cli_lib.sh"
. "$(dirname "${BASH_SOURCE[0]}")/xvfb_lib.sh"
test_folder fluxskel-batch-test
APP_PID=""
cleanup() {
    local status=$?
    [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null
    xvfb_stop
    test_folder_end "$status"
}
trap cleanup EXIT

require_built "$BATCH" "$SHAPES"
[ -n "$UNU" ] || { echo "FAIL: teem's unu (package teem-apps) is needed to check the NRRD files"; exit 1; }
command -v python3 >/dev/null || { echo "FAIL: python3 is needed"; exit 1; }

cd "$T" || exit 1
for s in torus:40 ball:24 twoballs:32 dumbbell:36 box:20 tjunction:40; do
    "$SHAPES" "${s%%:*}" "${s##*:}" "${s%%:*}.vtk" >/dev/null || { echo "FAIL: fluxskel-shapes $s"; exit 1; }
done

header_has() { "$UNU" head "$1" | grep -qxF "$2"; }
# The voxel values of an NRRD file as unu decodes them, one per line.
values() { "$UNU" save -f nrrd -e ascii -i "$1" -o - | awk 'd{for(i=1;i<=NF;i++) print $i} /^$/{d=1}'; }
# Snapshots draw with OSMesa; nothing may need a window system.
no_window_system() { ! ldd "$BATCH" | grep -qiE 'libglut|libGLX|libGL\.so|libX11|libxcb'; }
check "fluxskel-batch needs no window system (GLUT, GLX, X11)" no_window_system

# --- the main road: torus, three files, summary ----------------------------------
run -5 0 torus.vtk -o out/
check "torus: status 0" test "$RC" = 0
check "torus: the three files are written" test -s out/importance.fld -a -s out/skeleton.nrrd -a -s out/importance.nrrd
check "torus: nothing but the three files" test "$(ls -A out | wc -l)" = 3
check "torus: stderr is empty when it is not a terminal" test ! -s run.err
check "torus: reader line first" test "$(head -1 run.out)" = "readVTKField: loading volume of dimensions: 40 40 40."
for line in "  input:              torus.vtk, 40 x 40 x 40 voxels" \
    "  input topology:     1 component, Euler number 0" "  result topology:    1 component, Euler number 0"; do
    check "torus summary: '$line'" grep -qxF "$line" run.out
done
for key in "object voxels:" "surviving voxels:" "end points kept:" "time loading:" "time surface test:" \
    "time feature transform and init:" "time flux and thinning:" "time writing:" "peak memory:"; do
    check "torus summary has '$key'" grep -q "^  $key" run.out
done
check "torus: no topology warning" bash -c '! grep -q WARNING run.out'

# The NRRD outputs through a strict reader: header, sizes, type, values.
check "skeleton.nrrd: uint8, 40^3" bash -c "'$UNU' head out/skeleton.nrrd | grep -qx 'type: uint8' &&
    '$UNU' head out/skeleton.nrrd | grep -qx 'sizes: 40 40 40'"
check "skeleton.nrrd: endian little, raw, space directions and origin" bash -c "
    h=\$('$UNU' head out/skeleton.nrrd); grep -qx 'endian: little' <<<\"\$h\" && grep -qx 'encoding: raw' <<<\"\$h\" &&
    grep -qx 'space directions: (1,0,0) (0,1,0) (0,0,1)' <<<\"\$h\" && grep -qx 'space origin: (0,0,0)' <<<\"\$h\""
check "importance.nrrd: float, 40^3" bash -c "'$UNU' head out/importance.nrrd | grep -qx 'type: float' &&
    '$UNU' head out/importance.nrrd | grep -qx 'sizes: 40 40 40'"
values out/skeleton.nrrd >skel.txt
values out/importance.nrrd >imp.txt
surviving=$(sed -n 's/^  surviving voxels: *//p' run.out)
check "skeleton.nrrd holds only 0 and 255" test "$(sort -u skel.txt | tr '\n' ' ')" = "0 255 "
check "skeleton.nrrd: 255 at as many voxels as survive ($surviving)" test "$(grep -c '^255$' skel.txt)" = "$surviving"

# importance.nrrd is importance.fld without the border of 2: compare every
# voxel, and the skeleton mask with the non-zero importance.
cat >fld.py <<'EOF'
import struct, sys
data = open(sys.argv[1], 'rb').read()
head, body = data.split(b'\x0c\x0c', 1)
dims = [int(l.split(b'=')[1]) for l in head.split(b'\n') if l.startswith(b'dim')]
W, H, D = dims
assert len(body) == 4 * W * H * D, (len(body), dims)
vals = struct.unpack('>%df' % (W * H * D), body)
b = int(sys.argv[2]) if len(sys.argv) > 2 else 2
for z in range(b, D - b):
    for y in range(b, H - b):
        for x in range(b, W - b):
            print(repr(vals[x + W * (y + H * z)]))
EOF
compare_imp() {
    python3 fld.py "$1" >fldcrop.txt && python3 - "$2" fldcrop.txt <<'EOF'
import sys
a = [float(v) for v in open(sys.argv[1])]
b = [float(v) for v in open(sys.argv[2])]
if len(a) != len(b):
    sys.exit("importance.nrrd has %d voxels, the cropped importance.fld %d" % (len(a), len(b)))
# unu prints 8 significant digits
off = [i for i, (x, y) in enumerate(zip(a, b)) if abs(x - y) > 1e-6 * abs(y)]
if off:
    sys.exit("%d voxels differ, the first at index %d: %r in importance.nrrd, %r in importance.fld"
             % (len(off), off[0], a[off[0]], b[off[0]]))
if not any(v != 0 for v in a):
    sys.exit("the importance is 0 everywhere")
EOF
}
check "importance.nrrd equals importance.fld cropped by 2, voxel for voxel" compare_imp out/importance.fld imp.txt
mask_matches() {
    paste skel.txt imp.txt | awk '($1 == 255) != ($2 != 0) {if (!bad++) first = NR - 1 ": skeleton " $1 ", importance " $2}
        END {if (bad) {print bad " voxels break it, the first at index " first > "/dev/stderr"; exit 1}}'
}
check "importance is non-zero exactly on the skeleton" mask_matches
check "importance.fld header names out.fld, as the viewer's export" \
    test "$(head -1 out/importance.fld)" = "# AVS field file out.fld"
check "importance.fld keeps the border: 44^3" grep -qx "dim1=44" out/importance.fld
check "no temporary folder left" test -z "$(ls -A out | grep fluxskel-batch)"

# --- importance.fld against the viewer's export ----------------------------------
REFERENCE=$BUILD/viewer/viewer_export_reference
if [ -x "$REFERENCE" ]; then
    for m in 0 1; do
        # The viewer's export names "out.fld" in its first line.
        mkdir ref$m && (cd ref$m && "$REFERENCE" -5 $m ../torus.vtk out.fld >/dev/null 2>&1)
        run -q -5 $m torus.vtk -o m$m
        check "importance.fld equals the viewer's export (method $m)" cmp -s ref$m/out.fld m$m/importance.fld
    done
else
    echo "skip importance.fld against viewer_export_reference (not built)"
fi

# --- --dump: distance, flux, log density, velocity, feature ----------------------
run --dump -5 1 torus.vtk -o dump
check "--dump: status 0" test "$RC" = 0
for f in distance flux logdensity; do
    check "--dump: $f.nrrd is float 40^3" bash -c "'$UNU' head dump/$f.nrrd | grep -qx 'type: float' &&
        '$UNU' head dump/$f.nrrd | grep -qx 'sizes: 40 40 40'"
done
check "--dump: velocity.nrrd has 3 float components" bash -c "h=\$('$UNU' head dump/velocity.nrrd);
    grep -qx 'sizes: 3 40 40 40' <<<\"\$h\" && grep -qx 'type: float' <<<\"\$h\" &&
    grep -qx 'kinds: 3-vector domain domain domain' <<<\"\$h\" && grep -qx 'spacings: nan 1 1 1' <<<\"\$h\""
check "--dump: feature.nrrd has 3 int16 coordinates" bash -c "h=\$('$UNU' head dump/feature.nrrd);
    grep -qx 'sizes: 3 40 40 40' <<<\"\$h\" && grep -qx 'type: int16' <<<\"\$h\""
# Distance is the length from a voxel to its feature voxel, which is a
# background voxel of the input (the torus keeps a margin, so all lie inside).
values dump/distance.nrrd >dist.txt
values dump/feature.nrrd >feat.txt
feature_ok() {
    python3 - dist.txt feat.txt <<'EOF'
import math, sys
dist = [float(v) for v in open(sys.argv[1])]
f = [int(v) for v in open(sys.argv[2])]
n = 40
assert len(f) == 3 * len(dist) == 3 * n ** 3
obj = [d > 0 for d in dist]
broken = {}  # rule: (voxels breaking it, the first of them)
def breaks(rule, x, y, z, fx, fy, fz):
    count, first = broken.get(rule, (0, (x, y, z, fx, fy, fz)))
    broken[rule] = (count + 1, first)
for i, d in enumerate(dist):
    x, y, z = i % n, (i // n) % n, i // (n * n)
    fx, fy, fz = f[3 * i:3 * i + 3]
    if not (0 <= fx < n and 0 <= fy < n and 0 <= fz < n):
        breaks("the feature voxel lies in the grid", x, y, z, fx, fy, fz)
        continue
    if obj[fx + n * (fy + n * fz)]:
        breaks("the feature voxel is background", x, y, z, fx, fy, fz)
    if abs(math.sqrt((fx - x) ** 2 + (fy - y) ** 2 + (fz - z) ** 2) - d) > 1e-5:
        breaks("the feature voxel lies at the distance", x, y, z, fx, fy, fz)
    if not obj[i] and (fx, fy, fz) != (x, y, z):
        breaks("a background voxel is its own feature", x, y, z, fx, fy, fz)
for rule, (count, first) in broken.items():
    print("broken: %s (%d voxels, the first (%d, %d, %d) with feature (%d, %d, %d))" % ((rule, count) + first),
          file=sys.stderr)
sys.exit(1 if broken else 0)
EOF
}
check "--dump: feature voxels are background, at the distance, in input coordinates" feature_ok
unit_velocity() {
    values dump/velocity.nrrd | python3 -c '
import sys
v = [float(l) for l in sys.stdin]
lens = [(v[i] ** 2 + v[i + 1] ** 2 + v[i + 2] ** 2) ** 0.5 for i in range(0, len(v), 3)]
big = [(i, l) for i, l in enumerate(lens) if l > 1e-6]
off = [(i, l) for i, l in big if abs(l - 1) >= 1e-4]
if not big:
    sys.exit("every velocity vector is zero")
if off:
    sys.exit("%d vectors are neither unit length nor zero, the first at voxel %d: length %r" % ((len(off),) + off[0]))'
}
check "--dump: velocity vectors are unit length or zero" unit_velocity

# VTK's reader (ParaView's) as a second strict reader, when it is installed.
VTKPY=""
for py in python3 /usr/bin/python3; do
    "$py" -c 'from vtkmodules.vtkIOImage import vtkNrrdReader' 2>/dev/null && { VTKPY=$py; break; }
done
if [ -n "$VTKPY" ]; then
    for f in skeleton importance distance flux logdensity velocity feature; do values dump/$f.nrrd >unu_$f.txt; done
    cat >vtk_reads.py <<'EOF'
import sys
from vtkmodules.vtkIOImage import vtkNrrdReader
want = {"skeleton": ("unsigned char", 1), "importance": ("float", 1), "distance": ("float", 1),
        "flux": ("float", 1), "logdensity": ("float", 1), "velocity": ("float", 3), "feature": ("short", 3)}
bad = []
for name, (kind, comps) in want.items():
    r = vtkNrrdReader()
    r.SetFileName("dump/%s.nrrd" % name)
    r.Update()
    img = r.GetOutput()
    a = img.GetPointData().GetScalars()
    if img.GetDimensions() != (40, 40, 40) or a is None or a.GetDataTypeAsString() != kind or \
            a.GetNumberOfComponents() != comps or img.GetSpacing() != (1, 1, 1) or img.GetOrigin() != (0, 0, 0):
        bad.append(name)
        continue
    unu = [float(v) for v in open("unu_%s.txt" % name)]
    n = a.GetNumberOfTuples() * comps
    vals = [a.GetValue(i) for i in range(n)]
    if len(unu) != n or any(abs(x - y) > 1e-6 * max(1.0, abs(y)) for x, y in zip(vals, unu)):
        bad.append(name + " values")
if bad:
    print("VTK misreads:", " ".join(bad))
sys.exit(1 if bad else 0)
EOF
    check "--dump: VTK's NRRD reader reads every output as unu does" "$VTKPY" vtk_reads.py
else
    echo "skip VTK's NRRD reader (python3-vtk9 missing)"
fi

# --- NRRD models: raw, gzip, big-endian 16-bit give the same results as VTK ------
# The binary field file holds the samples after a 25-byte header.
"$SHAPES" dumbbell 36 dumbbell.dat >/dev/null
{
    printf 'NRRD0004\ntype: uint8\ndimension: 3\nsizes: 36 36 36\nencoding: raw\n\n'
    tail -c +26 dumbbell.dat | head -c $((36 * 36 * 36))
} >db_raw.nrrd
"$UNU" save -f nrrd -e gzip -i db_raw.nrrd -o db_gzip.nrrd
"$UNU" convert -t short -i db_raw.nrrd | "$UNU" save -f nrrd -en big -o db_short_big.nrrd
check "unu wrote the gzip and big-endian models" bash -c "'$UNU' head db_gzip.nrrd | grep -qx 'encoding: gzip' &&
    '$UNU' head db_short_big.nrrd | grep -qx 'endian: big'"
run -q -2 1 dumbbell.vtk -o db_vtk
for m in db_raw db_gzip db_short_big; do
    run -2 1 $m.nrrd -o $m
    check "$m.nrrd: loads with the reader's line" grep -qxF "readNRRD: loading volume of dimensions: 36 36 36." run.out
    check "$m.nrrd: the same skeleton as the VTK model" cmp -s db_vtk/skeleton.nrrd $m/skeleton.nrrd
    check "$m.nrrd: the same importance.fld as the VTK model" cmp -s db_vtk/importance.fld $m/importance.fld
done
# The model's space is carried over to the outputs.
{
    printf 'NRRD0004\ntype: uint8\ndimension: 3\nspace: right-anterior-superior\nsizes: 36 36 36\n'
    printf 'space directions: (0.5,0,0) (0,0.5,0) (0,0,2)\nspace origin: (10,-4.5,3)\nencoding: raw\n\n'
    tail -c +26 dumbbell.dat | head -c $((36 * 36 * 36))
} >db_space.nrrd
run -q --dump -2 0 db_space.nrrd -o db_space
check "the model's space, directions and origin are kept" bash -c "h=\$('$UNU' head db_space/skeleton.nrrd);
    grep -qx 'space: right-anterior-superior' <<<\"\$h\" && grep -qx 'space directions: (0.5,0,0) (0,0.5,0) (0,0,2)' <<<\"\$h\" &&
    grep -qx 'space origin: (10,-4.5,3)' <<<\"\$h\" &&
    '$UNU' head db_space/velocity.nrrd | grep -qx 'space directions: none (0.5,0,0) (0,0.5,0) (0,0,2)'"

# --- the viewer's 'e' key in a real window: the same importance.fld ----------------
FLUXSKEL=$BUILD/viewer/fluxskel
# export_once MODEL DIR: the viewer on MODEL in DIR, on a fresh X server; 'e'
# writes DIR/out.fld, 'q' closes the window. Fails when no window appears.
export_once() {
    local model=$1 dir=$2 win="" id
    xvfb_start 1280x1024 "$T" || return 1
    DISP=$XVFB_DISPLAY
    (cd "$dir" && DISPLAY=$DISP exec "$FLUXSKEL" -5 0 "$model" >out.log 2>err.log) &
    APP_PID=$!
    # Generous waits: on a loaded machine the first window can take long to map.
    for _ in $(seq 1 400); do
        id=$(DISPLAY=$DISP xdotool search --name 'Ruzir' 2>/dev/null | head -1)
        if [ -n "$id" ] && DISPLAY=$DISP xwininfo -id "$id" 2>/dev/null | grep -q IsViewable &&
            grep -q "loading volume" "$dir/out.log" 2>/dev/null; then
            win=$id
            break
        fi
        kill -0 "$APP_PID" 2>/dev/null || break
        sleep 0.2
    done
    if [ -n "$win" ]; then
        sleep 0.5
        DISPLAY=$DISP xdotool key --window "$win" e 2>/dev/null
        for _ in $(seq 1 150); do grep -q "Exporting importance" "$dir/out.log" && [ -s "$dir/out.fld" ] && break; sleep 0.2; done
        sleep 0.5
        DISPLAY=$DISP xdotool key --window "$win" q 2>/dev/null
        for _ in $(seq 1 50); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
    fi
    kill "$APP_PID" 2>/dev/null
    wait "$APP_PID" 2>/dev/null
    APP_PID=""
    xvfb_stop
    [ -n "$win" ]
}
# viewer_export MODEL DIR: export_once, tried a second time on a new server
# when the first window never appeared (the logs of the first try are shown,
# so a viewer that fails for its own reasons still fails the test).
viewer_export() {
    local model=$1 dir=$2
    mkdir -p "$dir" && cp "$model" "$dir/"
    export_once "$model" "$dir" && return 0
    echo "note: no window for $model on the first try; out.log and err.log:"
    sed 's/^/    /' "$dir/out.log" "$dir/err.log" 2>/dev/null
    export_once "$model" "$dir"
}
if [ -x "$FLUXSKEL" ] && command -v Xvfb >/dev/null && command -v xdotool >/dev/null &&
    command -v xwininfo >/dev/null; then
    check "the viewer's window appears (VTK model)" viewer_export torus.vtk win
    check "importance.fld equals the out.fld the viewer's 'e' key writes" cmp -s win/out.fld out/importance.fld
    check "the viewer's window appears (NRRD model)" viewer_export db_gzip.nrrd winnrrd
    check "the viewer reads the NRRD model" grep -qxF "readNRRD: loading volume of dimensions: 36 36 36." winnrrd/out.log
    run -q -5 0 db_gzip.nrrd -o dbwin
    check "NRRD model: importance.fld equals the viewer's out.fld" cmp -s winnrrd/out.fld dbwin/importance.fld
else
    echo "skip importance.fld through the real window (viewer, Xvfb, xdotool or xwininfo missing)"
fi

# --- topology report ------------------------------------------------------------------
topology() {  # topology MODEL COMPONENTS EULER
    local c=$2 e=$3 word=components
    [ "$c" = 1 ] && word=component
    run -q -5 0 "$1" -o topo --json topo.json
    python3 -c '
import json, sys
t = json.load(open("topo.json"))["topology"]
c, e = int(sys.argv[1]), int(sys.argv[2])
if t["input"] != {"components": c, "euler": e} or t["result"] != t["input"] or t["preserved"] is not True:
    sys.exit("want %d components and Euler number %d in and out; the JSON says %s" % (c, e, t))' "$c" "$e" &&
        "$BATCH" -5 0 "$1" -o topo | grep -qxF "  input topology:     $c $word, Euler number $e"
}
check "topology: ball is 1 component, Euler number 1" topology ball.vtk 1 1
check "topology: torus is 1 component, Euler number 0" topology torus.vtk 1 0
check "topology: two balls are 2 components, Euler number 2" topology twoballs.vtk 2 2

# --- the collapse scheme ----------------------------------------------------------------
run --collapse 1 --verbose -5 0 dumbbell.vtk -o colv
check "--collapse 1 --verbose: prints the statistics lines" \
    test "$(grep -cE '^tdens: [0-9.]+ curr_dst: [0-9.]+ max_dst: [0-9.]+ ipoints: [0-9]+ tpoints: [0-9]+$' run.out)" -gt 3
check "--collapse 1 --verbose: the first line starts at front 0" grep -qE '^tdens: [0-9.]+ curr_dst: 0.000000 ' run.out
run --collapse 1 -5 0 dumbbell.vtk -o col --json col.json
check "--collapse 1: status 0" test "$RC" = 0
check "--collapse 1: no statistics lines without --verbose" bash -c "! grep -qE '^(tdens|lost|prj|unc)' run.out"
check "--collapse 1: the summary gives the mass, all of it on the voxels left" \
    grep -qE '^  collapse mass: +[0-9.]+ created, 100.0000 % of it on the voxels left, 0 lost$' run.out
check "--collapse 1: keeps the topology" bash -c "! grep -q WARNING run.out &&
    grep -qxF '  result topology:    1 component, Euler number 1' run.out"
check "--collapse 1: writes importance, skeleton and density" \
    test -s col/importance.fld -a -s col/skeleton.nrrd -a -s col/importance.nrrd -a -s col/density.nrrd
collapse_json() {
    python3 -c '
import json
j = json.load(open("col.json"))
c = j["collapse"]
rules = {"scheme collapse": j["scheme"] == "collapse", "step 1": c["step"] == 1, "more than 3 calls": c["calls"] > 3,
         "dens_norm twice the object voxels": c["dens_norm"] == 2 * j["object_voxels"], "mass created": c["mass"] > 0,
         "all mass on the voxels left": abs(c["mass_left"] - c["mass"]) <= 1e-3 * c["mass"],
         "topology preserved": j["topology"]["preserved"] is True}
broken = [rule for rule, ok in rules.items() if not ok]
if broken:
    raise SystemExit("broken: %s (collapse %s, object voxels %d)" % ("; ".join(broken), c, j["object_voxels"]))'
}
check "--collapse 1: JSON names the scheme, step, calls and dens_norm" collapse_json
importance_finite() {
    values col/importance.nrrd | python3 -c '
import math, sys
v = [float(l) for l in sys.stdin]
off = [(i, x) for i, x in enumerate(v) if not (math.isfinite(x) and 0 <= x <= 1)]
if off:
    sys.exit("%d voxels are not a finite share in [0, 1], the first at index %d: %r" % ((len(off),) + off[0]))
if not any(x > 0 for x in v):
    sys.exit("the importance is 0 everywhere")'
}
check "--collapse 1: importance is a finite share between 0 and 1" importance_finite
run -q --collapse 0.5 -5 0 dumbbell.vtk -o col05
check "--collapse 0.5: small steps still thin the object" bash -c "
    [ \$('$UNU' save -f nrrd -e ascii -i col05/skeleton.nrrd -o - | awk 'd{for(i=1;i<=NF;i++) n+=(\$i==255)} /^\$/{d=1} END{print n}') -lt 100 ]"

# --- curves, pruning, quantile thresholds, the shell note -------------------------------------
run --curve -5 0 torus.vtk -o curve --json curve.json
check "--curve: status 0, the summary names curves, topology kept" bash -c "[ $RC = 0 ] &&
    grep -q '^  skeleton: *curves' run.out && ! grep -q WARNING run.out"
"$BATCH" -q -5 0 torus.vtk -o surface --json surface.json
check "--curve: fewer survivors than the medial surface, and every simple one an end" python3 -c '
import json
c, s = json.load(open("curve.json")), json.load(open("surface.json"))
rules = {"curve true with --curve, false without": c["curve"] is True and s["curve"] is False,
         "0 < curve survivors < surface survivors": 0 < c["surviving_voxels"] < s["surviving_voxels"],
         "end points kept <= end points": c["end_points_kept"] <= c["end_points"]}
broken = [rule for rule, ok in rules.items() if not ok]
if broken:
    raise SystemExit("broken: %s (curve run %s; surface run %s)" % (
        "; ".join(broken), {k: c[k] for k in ("curve", "surviving_voxels", "end_points_kept", "end_points")},
        {k: s[k] for k in ("curve", "surviving_voxels")}))'
run q0.02 0 torus.vtk -o quant --json quant.json
check "q0.02: the threshold is the quantile, named in the summary" bash -c "[ $RC = 0 ] &&
    grep -qE '^  scheme: .* threshold -[0-9.]+ \(q0.02\)$' run.out"
check "q0.02: the JSON's threshold used is the 2 % quantile it lists" python3 -c '
import json
j = json.load(open("quant.json"))
used, q = j["threshold_used"], j["flux"]["quantiles"]["q0.02"]
if used != q:
    raise SystemExit("threshold_used %r, the listed q0.02 %r" % (used, q))'
check "a quantile outside [0, 1]: status 1" bash -c "'$BATCH' q1.5 0 torus.vtk -o bad >/dev/null 2>&1; [ \$? = 1 ]"
run -0.01 0 torus.vtk -o shell
check "a threshold near 0: the summary says shell and which thresholds thin it" \
    grep -qE '^  NOTE: .* shell rather than a skeleton\. Lower thresholds thin it, for example -[0-9.]+ \(q0.01\)' run.out
check "q0.02: the JSON writes the quantile as given" python3 -c '
import json
t = json.load(open("quant.json"))["threshold"]
if t != "q0.02":
    raise SystemExit("threshold %r, not \"q0.02\"" % (t,))'
# A skeleton of a few voxels says so in the summary and the JSON; a
# skeleton of the shape does not.
for case in "-40 0 tjunction.vtk|true" "-1 0 torus.vtk|false"; do
    args=${case%|*} degenerate=${case#*|}
    run --curve $args -o few --json few.json
    check "--curve $args: a NOTE exactly when the skeleton is degenerate ($degenerate)" bash -c "
        if grep -qE '^  NOTE: (the skeleton keeps [0-9]+ voxels? of|nothing of the object survived)' run.out; then
            note=true; else note=false; fi
        [ \$note = $degenerate ] && grep -qF '\"degenerate\": $degenerate,' few.json"
done
run --collapse 1 --prune 0.03 -5 0 twoballs.vtk -o prune --json prune.json
check "--collapse 1 --prune 0.03: one component per ball, no warning" bash -c "[ $RC = 0 ] && ! grep -q WARNING run.out &&
    grep -qxF '  result topology:    2 components, Euler number 2' run.out"
check "--prune: the JSON gives the value and the voxels removed" python3 -c '
import json
j = json.load(open("prune.json"))
p = j["prune"]
rules = {"value 0.03": abs(p["value"] - 0.03) < 1e-6,
         "removed + surviving = object voxels": p["removed"] + j["surviving_voxels"] == j["object_voxels"]}
broken = [rule for rule, ok in rules.items() if not ok]
if broken:
    raise SystemExit("broken: %s (prune %s, surviving %d, object %d)"
                     % ("; ".join(broken), p, j["surviving_voxels"], j["object_voxels"]))'
check "--prune without a number: status 1" bash -c "'$BATCH' --prune x -5 0 torus.vtk >/dev/null 2>&1; [ \$? = 1 ]"

# --- JSON summary ------------------------------------------------------------------------
run -q -5 0 torus.vtk -o js --json js/summary.json
json_ok() {
    python3 -c '
import json
j = json.load(open("js/summary.json"))
need = ["input", "threshold", "method", "scheme", "object_voxels", "surviving_voxels", "end_points_kept",
        "seconds", "peak_memory_kib", "topology", "outputs"]
missing = [k for k in need if k not in j]
if missing:
    raise SystemExit("missing keys: " + ", ".join(missing))
stages = {"loading", "surface_test", "init", "flux_and_thinning", "writing"}
rules = {"size 40^3": j["input"]["size"] == [40, 40, 40], "threshold -5": j["threshold"] == -5,
         "scheme hj3d": j["scheme"] == "hj3d", "a peak": j["peak_memory_kib"] > 0,
         "3 outputs": len(j["outputs"]) == 3, "seconds of %s" % sorted(stages): set(j["seconds"]) >= stages}
broken = [rule for rule, ok in rules.items() if not ok]
if broken:
    raise SystemExit("broken: %s in %s" % ("; ".join(broken), j))'
}
check "--json: the summary as JSON" json_ok
# A program forked from a large one does not inherit its peak: started from
# a process holding 300 MiB, a job of a few MiB reports a few MiB.
check "--json: the peak is the run's own, not its parent's" python3 -c '
import json, subprocess, sys
held = bytearray(300 << 20)
subprocess.run([sys.argv[1], "-q", "-o", "js_parent", "--json", "js_parent.json", "-5", "0", "torus.vtk"], check=True)
peak = json.load(open("js_parent.json"))["peak_memory_kib"]
if peak >= 100 * 1024:
    raise SystemExit("peak_memory_kib %d, not under 100 MiB" % peak)' "$BATCH"

# --- --quiet, option forms -----------------------------------------------------------------
run --quiet -5 0 torus.vtk --out=quiet
check "--quiet: nothing on stdout or stderr, files written" \
    test "$RC" = 0 -a ! -s run.out -a ! -s run.err -a -s quiet/skeleton.nrrd
run -o opt1 -- -5 0 torus.vtk
check "options before the arguments and '--'" test "$RC" = 0 -a -s opt1/skeleton.nrrd
run -q -2.5e0 -1 torus.vtk -o neg --json neg.json
check "negative numbers are arguments, not options" python3 -c '
import json
j = json.load(open("neg.json"))
ok = j["threshold"] == -2.5 and j["method"] == "curvature-corrected"
if not ok:
    raise SystemExit("threshold %r, method %r" % (j["threshold"], j["method"]))'
run --help
check "--help: status 0, lists the options" bash -c "[ $RC = 0 ] && grep -q -- '--collapse STEP' run.out"

# --- progress on a terminal ----------------------------------------------------------------
if command -v script >/dev/null; then
    script -qfec "'$BATCH' -5 0 torus.vtk -o tty" /dev/null >tty.out 2>&1 </dev/null
    check "terminal: one closed line per stage" bash -c "tr '\r' '\n' <tty.out | grep -qE '^.\[Kflux and thinning: [0-9.]+ s$'"
    check "terminal: lines are redrawn in place" grep -q $'\r\e\[K' tty.out
    check "terminal: the summary follows" grep -q "fluxskel-batch summary" tty.out
else
    echo "skip progress on a terminal (script missing)"
fi

# --- refused command lines ------------------------------------------------------------------
# The viewer's usage text, then where the batch's options and quantiles are told.
USAGE=$(printf '\nUsage: %s threshold method model.vtk\n\twith threshold: negative value to threshold flux (e.g. in range [-1e+3f, -1e-3f])\n\t        method: 0-original H-J or 1-curvature-corrected\n\n%s [options] threshold method model: the threshold may also be a quantile of the flux, such as q0.02; %s --help lists the options.' "$BATCH" "$BATCH" "$BATCH")
refused() {  # refused STATUS STDOUT_TEXT ARGS...
    local want=$1 text=$2
    shift 2
    run "$@"
    [ "$RC" = "$want" ] && [ "$(cat run.out)" = "$text" ]
}
check "two arguments: usage, status 1" refused 1 "$USAGE" -5 0
check "four arguments: usage, status 1" refused 1 "$USAGE" -5 0 torus.vtk extra
check "unknown format: status 255" refused 255 "Unknown file format." -5 0 torus.raw
check "missing file: status 2 with the reason" refused 2 \
    "$(printf 'readVTKField: cannot open file nothere.vtk.\nNo volume could be loaded from nothere.vtk.')" -5 0 nothere.vtk
printf 'NRRD0004\ntype: uint8\ndimension: 3\nsizes: 4 4\nencoding: raw\n\n' >bad.nrrd
check "malformed NRRD: status 2 with the reason, also with --quiet" refused 2 \
    "$(printf 'readNRRD: sizes must list 3 values, one per axis.\nNo volume could be loaded from bad.nrrd.')" -q -5 0 bad.nrrd
check "unknown option: status 1" bash -c "'$BATCH' --frobnicate -5 0 torus.vtk >/dev/null 2>&1; [ \$? = 1 ]"
check "--collapse without a positive step: status 1" bash -c "'$BATCH' --collapse -1 -5 0 torus.vtk >/dev/null 2>&1; [ \$? = 1 ]"
check "--threads 0: status 1" bash -c "'$BATCH' --threads 0 -5 0 torus.vtk >/dev/null 2>&1; [ \$? = 1 ]"
# The worker threads do not change any output byte, with either method (6
# threads indeed: without the test's limit of threads).
same_with_threads() {
    local m=$1 f
    "$BATCH" -q --dump --threads 1 -o thr1_$m -5 "$m" dumbbell.vtk &&
        env -u OMP_THREAD_LIMIT "$BATCH" -q --dump --threads 6 -o thr6_$m -5 "$m" dumbbell.vtk || return 1
    for f in thr1_$m/*; do cmp -s "$f" "thr6_$m/${f##*/}" || return 1; done
}
check "--threads 6 writes the bytes of --threads 1 (plain flux)" same_with_threads 0
check "--threads 6 writes the bytes of --threads 1 (corrected flux)" same_with_threads 1
# The parallel thinning: the same bytes at 1 and 6 threads (the torus is
# too small for its rounds to be shared; a dumbbell of 96^3 is not), and
# refused with the collapse scheme.
parallel_same_with_threads() {
    "$SHAPES" dumbbell 96 dumbbell96.vtk >/dev/null &&
        "$BATCH" -q --parallel-thinning --threads 1 -o par1 -5 0 dumbbell96.vtk &&
        env -u OMP_THREAD_LIMIT "$BATCH" -q --parallel-thinning --threads 6 -o par6 -5 0 dumbbell96.vtk || return 1
    for f in par1/*; do cmp -s "$f" "par6/${f##*/}" || return 1; done
}
check "--parallel-thinning: --threads 6 writes the bytes of --threads 1" parallel_same_with_threads
parallel_collapse_refused() {
    "$BATCH" --parallel-thinning --collapse 1 -5 0 torus.vtk >/dev/null 2>par.err
    [ $? = 1 ] && grep -qxF "fluxskel-batch: the parallel thinning is the flux thinning's, not the collapse scheme's." par.err
}
check "--parallel-thinning with --collapse: status 1 and the reason" parallel_collapse_refused
touch afile
check "an output folder that cannot be made: status 3" bash -c "'$BATCH' -5 0 torus.vtk -o afile/sub >/dev/null 2>&1; [ \$? = 3 ]"

echo "$PASSED passed, $FAILED failed"
[ "$FAILED" = 0 ]

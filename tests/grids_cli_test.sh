#!/usr/bin/env bash
# The standard grid formats end to end through fluxskel-batch: one label
# volume on a non-cubic, asymmetric 40 x 24 x 16 grid written by each
# format's reference writer (tests/grids/write_fixtures.py: nibabel, PIL,
# VTK, teem's unu) loads to the same object in every format, gives
# byte-identical skeletons, and every NRRD output carries the input's
# spacing and origin (read back with unu head). Also: --label and --level
# on a label volume, --spacing, and argument typos refused.
# Usage: bash tests/grids_cli_test.sh BUILD_DIR
set -u
BUILD=$(cd "${1:?usage: grids_cli_test.sh BUILD_DIR}" && pwd)
BATCH=$BUILD/tools/fluxskel-batch
HERE=$(cd "$(dirname "$0")" && pwd)
UNU=$(command -v teem-unu || command -v unu || true)
. "$HERE/cli_lib.sh"
test_folder fluxskel-grids-test
trap 'test_folder_end $?' EXIT
[ -n "$UNU" ] || { echo "FAIL: teem's unu (package teem-apps) is needed"; exit 1; }
/usr/bin/python3 "$HERE/grids/write_fixtures.py" grids "$T" || { echo "FAIL: writing the fixtures"; exit 1; }
cd "$T" || exit 1

# The data of an NRRD output (after the header's blank line).
data() { python3 -c 'import sys; d=open(sys.argv[1],"rb").read(); sys.stdout.buffer.write(d[d.index(b"\n\n")+2:])' "$1"; }
field() { "$UNU" head "$1" | sed -n "s/^$2: //p"; }
summary_value() { sed -n "s/^  $2: *//p" "$1"; }

# Label 1: the L-shaped bar of 2860 voxels, one component.
FILES="shape.nii.gz shape.nii shape8.tif shape16.tif shape.mha shape.mhd shape.nhdr"
for f in $FILES; do
    label=1
    [ "$f" = shape16.tif ] && label=1000  # its samples are the labels times 1000
    "$BATCH" --label $label -o "out-$f" --dump -1 0 "$f" >"$f.out" 2>&1
    check "$f: loads and runs (status 0)" test $? = 0
    check "$f: the L-shaped bar only (2860 voxels, 1 component)" \
        grep -qE "object voxels: +2860$" "$f.out"
    check "$f: skeleton identical to the NIfTI one's" cmp -s <(data out-shape.nii.gz/skeleton.nrrd) <(data "out-$f/skeleton.nrrd")
    check "$f: importance identical to the NIfTI one's" cmp -s <(data out-shape.nii.gz/importance.nrrd) <(data "out-$f/importance.nrrd")
    for out in skeleton importance distance flux; do
        check "$f: $out.nrrd carries the spacing" test "$(field "out-$f/$out.nrrd" "space directions")" = "(0.5,0,0) (0,0.25,0) (0,0,1.25)"
    done
    check "$f: velocity.nrrd carries the spacing" test "$(field "out-$f/velocity.nrrd" "space directions")" = "none (0.5,0,0) (0,0.25,0) (0,0,1.25)"
    origin="(10,-20,5.5)"
    [ "${f%.tif}" != "$f" ] && origin="(0,0,0)"  # TIFF has no origin
    check "$f: the outputs carry the origin $origin" test "$(field "out-$f/skeleton.nrrd" "space origin")" = "$origin"
done
check "NIfTI outputs are in RAS" test "$(field out-shape.nii/skeleton.nrrd space)" = right-anterior-superior
check "MetaImage outputs are in LPS" test "$(field out-shape.mha/skeleton.nrrd space)" = left-posterior-superior
check "the skeleton is not empty" test "$("$UNU" save -f nrrd -e ascii -i out-shape.nii/skeleton.nrrd -o - | awk 'd{for(i=1;i<=NF;i++) if($i) n++} /^$/{d=1} END{print n+0}')" -gt 10

# The loading lines name the reading.
for p in "shape.nii:readNIfTI" "shape8.tif:readTIFFStack" "shape.mha:readMetaImage" "shape.nhdr:readNRRDTeem"; do
    check "${p%%:*}: loading line of ${p##*:}" grep -qxF "${p##*:}: loading volume of dimensions: 40 24 16." "${p%%:*}.out"
done

# The default object of a label volume is every non-zero voxel; --level 1
# keeps label 2 only; --label 2 the same.
"$BATCH" -o def -1 0 shape.nii >def.out 2>&1
check "default: both labels (3148 voxels, 2 components)" grep -qE "input topology: +2 components" def.out
for opt in "--level 1" "--label 2"; do
    "$BATCH" $opt -o lvl -1 0 shape.mha >lvl.out 2>&1
    check "$opt: the block only (288 voxels)" grep -qE "object voxels: +288$" lvl.out
done

# A label or level that selects nothing is refused with one line, exit 2.
for case in "--label 99|no voxel has the label 99" "--level 5000|no voxel is above the level 5000"; do
    opt=${case%%|*} reason=${case#*|}
    "$BATCH" $opt -o none -1 0 shape.mha >none.out 2>none.err
    status=$?
    check "$opt: status 2" test $status = 2
    check "$opt: one line names it" grep -qxF "fluxskel-batch: shape.mha: $reason." none.err
    check "$opt: no output written" test ! -e none/skeleton.nrrd
done

# --spacing replaces the file's spacing and keeps its origin and space.
"$BATCH" --spacing 2 3 4 -o spc -1 0 shape.nhdr >/dev/null 2>&1
check "--spacing: space directions scaled" test "$(field spc/skeleton.nrrd "space directions")" = "(2,0,0) (0,3,0) (0,0,4)"
check "--spacing: origin kept" test "$(field spc/skeleton.nrrd "space origin")" = "(10,-20,5.5)"

# The run computes on the file's own spacing, says so, and the voxel grid is
# one option away; the curvature-corrected flux steps on the voxel grid.
"$BATCH" -o own --json own.json --dump -1 0 shape.nii.gz >own.out 2>&1
check "own spacing: the summary names it" grep -qF ", spacing 0.5 0.25 1.25 (from the file)" own.out
check "own spacing: the JSON names it" grep -qF '"spacing": [0.5, 0.25, 1.25], "spacing_source": "file"' own.json
"$BATCH" -o given --spacing 0.5 0.25 1.25 --dump -1 0 shape.nii.gz >/dev/null 2>&1
for out in skeleton importance distance; do
    check "own spacing: $out as with --spacing 0.5 0.25 1.25" cmp -s own/$out.nrrd given/$out.nrrd
done
"$BATCH" -o unit --spacing 1 1 1 --dump -1 0 shape.nii.gz >/dev/null 2>&1
check "--spacing 1 1 1: the distances of the voxel grid" bash -c "! cmp -s <(tail -c 20000 own/distance.nrrd) <(tail -c 20000 unit/distance.nrrd)"
"$BATCH" -o corr -1 1 shape.nii.gz >corr.out 2>&1
check "own spacing, method 1: status 1" test $? = 1
check "own spacing, method 1: the line names the voxel grid's option" \
    grep -qxF "fluxskel-batch: the file's spacing needs the plain flux (method 0), not the curvature-corrected one (--spacing 1 1 1 computes on the voxel grid)." corr.out
"$BATCH" -o corr1 --spacing 1 1 1 -1 1 shape.nii.gz >/dev/null 2>&1
check "method 1 with --spacing 1 1 1: runs" test $? = 0

# Typos are refused with the usage text and status 1, before any loading.
for args in "abc 0" "-0,5 0" "-1 x" "-1 1.5"; do
    # shellcheck disable=SC2086
    "$BATCH" -o typo $args shape.nii >typo.out 2>&1
    rc=$?
    check "'$args': status 1 with the usage text" test $rc = 1 -a -n "$(grep -F 'Usage:' typo.out)"
    check "'$args': nothing loaded" test -z "$(grep -F 'loading volume' typo.out)"
done
for args in "--level x" "--label 1.5" "--spacing 1 0 1" "--spacing 1 1"; do
    # shellcheck disable=SC2086
    "$BATCH" $args -1 0 shape.nii >opt.out 2>&1
    check "'$args': status 1" test $? = 1
done

# Refusals: one line, status 2.
printf 'ObjectType = Image\nNDims = 3\nDimSize = 4 4 4\nElementType = MET_UCHAR\nElementDataFile = missing.raw\n' >bad.mhd
"$BATCH" -o bad -1 0 bad.mhd >bad.out 2>&1
check "missing MetaImage data file: status 2" test $? = 2
check "missing MetaImage data file: one reason line" grep -qxF "readMetaImage: cannot open the data file missing.raw." bad.out

echo "grids_cli_test: $PASSED passed, $FAILED failed"
[ "$FAILED" = 0 ]

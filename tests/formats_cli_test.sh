#!/usr/bin/env bash
# Every format that fluxskel-shapes writes loads through the programs' loading
# stage and prints its reader's loading line with the size without the border.
set -u
BUILD=${1:?build dir}
SHAPES=$BUILD/tools/fluxskel-shapes
BATCH=$BUILD/tools/fluxskel-batch
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
fail=0
expect() {  # file, expected loading line
    local out
    out=$("$BATCH" -5 0 "$W/$1" -o "$W/out-$1" 2>&1)
    local rc=$?
    if [ $rc -ne 0 ] || ! grep -qxF "$2" <<<"$out"; then
        echo "FAIL: $1 (status $rc)"; echo "$out" | head -5; fail=1
    else
        echo "ok: $1"
    fi
}
"$SHAPES" dumbbell 20 "$W/d.vtk" && "$SHAPES" dumbbell 20 "$W/d.fld" && "$SHAPES" dumbbell 20 "$W/d.dat" --seeds 3 ||
    { echo "FAIL: fluxskel-shapes"; exit 1; }
expect d.vtk "readVTKField: loading volume of dimensions: 20 20 20."
expect d.fld "readAVSField: loading volume of dimensions: 20 20 20."
expect d.dat "readBinaryField: loading volume of dimensions: 20 20 20."
# The three formats of the same shape give the same skeleton.
for f in d.fld d.dat; do
    cmp -s "$W/out-d.vtk/skeleton.nrrd" "$W/out-$f/skeleton.nrrd" && echo "ok: $f skeleton equals d.vtk's" ||
        { echo "FAIL: $f skeleton differs from d.vtk's"; fail=1; }
done
exit $fail

#!/usr/bin/env bash
# fluxskel-batch's drawing module: the batch does not link OSMesa (nor does
# the Python module), opens the module beside its executable only for a
# picture, and says so in one line with a failure status when the module is
# missing or cannot be loaded.
# Usage: bash tests/snapshot_module_test.sh BUILD_DIR
set -u
BUILD=$(cd "${1:?usage: snapshot_module_test.sh BUILD_DIR}" && pwd)
BATCH=$BUILD/tools/fluxskel-batch
SHAPES=$BUILD/tools/fluxskel-shapes
MODULE=$BUILD/tools/fluxskel_snapshot.so
. "$(dirname "${BASH_SOURCE[0]}")/cli_lib.sh"
test_folder fluxskel-module-test
trap 'test_folder_end $?' EXIT

require_built "$BATCH" "$SHAPES"
cd "$T" || exit 1
"$SHAPES" torus 24 t.vtk >/dev/null || { echo "FAIL: fluxskel-shapes"; exit 1; }

# The shared libraries a file names itself (not those of its libraries).
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
no_gl() { ! needed "$1" | grep -qiE 'osmesa|llvm|libGL|png'; }
check "fluxskel-batch links no OSMesa, GL, LLVM or libpng" no_gl "$BATCH"
for py in "$BUILD"/python/fluxskel/_fluxskel*.so; do
    [ -e "$py" ] && check "the Python module links no OSMesa, GL, LLVM or libpng" no_gl "$py"
done

if [ ! -e "$MODULE" ]; then
    echo "$PASSED passed, $FAILED failed (no drawing module in this build: the rest skipped)"
    [ "$FAILED" = 0 ]
    exit
fi

# The libraries the dynamic loader opens during a run.
opened() { LD_DEBUG=files "$@" 2>&1 >/dev/null | grep -c 'file=.*libOSMesa'; }
check "a run without pictures never opens OSMesa" test "$(opened "$BATCH" -q -5 0 t.vtk -o plain)" = 0
check "a run with a snapshot opens it" test "$(opened "$BATCH" -q -5 0 t.vtk -o pic --snapshot pic/t.png)" -gt 0
check "... and writes the picture" test -s pic/t.png

# Started through a link from elsewhere: the module is found beside the real executable.
mkdir linked && ln -s "$BATCH" linked/fluxskel-batch
linked/fluxskel-batch -q -5 0 t.vtk -o viaLink --snapshot viaLink/t.png 2>link.err
check "through a link: status 0, the same picture" eval 'test $? = 0 && cmp -s pic/t.png viaLink/t.png'

# A copy of the executable without its module: refused before any work.
mkdir alone && cp "$BATCH" alone/
alone/fluxskel-batch -q -5 0 t.vtk -o lonely --snapshot lonely/t.png 2>alone.err
rc=$?
check "module missing: status 1 (a usage error)" test "$rc" = 1
check "... one line naming the module" test "$(cat alone.err)" = \
    "fluxskel-batch: this build cannot make snapshots: its drawing module $T/alone/fluxskel_snapshot.so is missing."
check "... no output folder" test ! -e lonely
alone/fluxskel-batch -q -5 0 t.vtk -o lonely 2>/dev/null
check "... a run without pictures still works" eval 'test $? = 0 && cmp -s plain/skeleton.nrrd lonely/skeleton.nrrd'

# A module that is no shared object: the pictures fail, the skeleton is written.
echo "not a module" >alone/fluxskel_snapshot.so
alone/fluxskel-batch -q -5 0 t.vtk -o broken --snapshot broken/t.png 2>broken.err
rc=$?
check "module broken: status 3" test "$rc" = 3
check "... one line saying the module cannot be loaded" \
    eval 'test "$(wc -l <broken.err)" = 1 && grep -q "^fluxskel-batch: cannot load the drawing module: .*fluxskel_snapshot.so" broken.err'
check "... no picture, the skeleton written" eval 'test ! -e broken/t.png && cmp -s plain/skeleton.nrrd broken/skeleton.nrrd'

echo "$PASSED passed, $FAILED failed"
[ "$FAILED" = 0 ]

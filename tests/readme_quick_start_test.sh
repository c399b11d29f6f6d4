#!/usr/bin/env bash
# The README's quick start, run as it is written: its fluxskel-batch command
# on a scan.nii.gz (a vessel tree on 0.5 x 0.5 x 1.5 mm voxels) and its
# Python lines (on the tube tree of fluxskel-shapes), from a folder where
# build/ is the build. The code blocks are taken from README.md itself, so
# that an edited example that no longer runs fails here.
# Usage: bash tests/readme_quick_start_test.sh BUILD_DIR
set -u
BUILD=$(cd "${1:?usage: readme_quick_start_test.sh BUILD_DIR}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
README="$HERE/../README.md"
. "$HERE/cli_lib.sh"
test_folder fluxskel-readme-test
trap 'test_folder_end $?' EXIT
cd "$T" || exit 1
ln -s "$BUILD" build

# The n-th fenced block of the README's quick start.
block() {
    awk -v want="$1" '/^## Quick start/{on=1; next} on&&/^## /{exit}
        on&&/^```/{n++; next} on&&n==2*want-1{print}' "$README"
}
build/tools/fluxskel-shapes tubetree 96 tree.vtk >/dev/null
# scan.nii.gz: the vessel tree of the Python tests, round tubes on 0.5 x 0.5
# x 1.5 mm voxels (nibabel, no fluxskel module: the sanitizer build's module
# needs its runtimes preloaded).
/usr/bin/python3 -c 'import sys, os; sys.path.insert(0, sys.argv[1]); import vessel_tree
vessel_tree.write(".")
os.rename("tree.nii.gz", "scan.nii.gz")' "$HERE/../python/tests" || { echo "FAIL: writing scan.nii.gz"; exit 1; }

block 1 >batch.sh
check "the quick start has its command" grep -q "fluxskel-batch" batch.sh
check "the command runs as written" bash batch.sh >batch.out 2>&1
check "it says the file's spacing" grep -qF "spacing 0.5 0.5 1.5 (from the file)" batch.out
check "it gives the tree's curves" grep -qE "^  branch points: +5 ends, 3 junction clusters$" batch.out
for f in out/curves.png out/graph.swc out/graph.vtp out/skeleton.nrrd; do
    check "it writes $f" test -s "$f"
done

block 2 | sed -n 's/^>>> //p' >quick.py
check "the quick start has its Python lines" grep -q "fluxskel.skeletonize" quick.py
if grep -q "^FLUXSKEL_SANITIZE:BOOL=ON" "$BUILD/CMakeCache.txt" 2>/dev/null; then
    echo "skip the Python lines: the sanitizer build's module needs its runtimes preloaded (python_test runs it)"
else
    check "the Python lines run as written" env PYTHONPATH=build/python /usr/bin/python3 quick.py
fi

echo "readme_quick_start_test: $PASSED passed, $FAILED failed"
[ "$FAILED" = 0 ]

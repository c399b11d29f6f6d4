#!/usr/bin/env bash
# Every example of README.md run as it is written, in a folder laid out as
# the repository (build/ the build, tools/ and bench/ the sources), with
# checks that what the README says of it holds. The code blocks are taken
# from README.md by the marker before each, <!-- example: NAME -->, so that
# an edited example that no longer runs or no longer says the truth fails
# here; a block that is not run says why (<!-- not run: REASON -->), and a
# block with neither marker fails. Inputs the examples name but do not make
# (scan.nii.gz, volume, segmentation, a.nrrd, labels.zarr) are small ones
# made here. The labels example's 512^3 volume is made at 128^3 (the test
# takes 7 s on 2 threads); bench/readme_examples.sh runs it as written.
# Usage: bash tests/readme_examples_test.sh BUILD_DIR [--as-written]
set -u
BUILD=$(cd "${1:?usage: readme_examples_test.sh BUILD_DIR [--as-written]}" && pwd)
AS_WRITTEN=${2:-}
HERE=$(cd "$(dirname "$0")" && pwd)
SOURCE=$(cd "$HERE/.." && pwd)
README="$SOURCE/README.md"
BUNNY="$SOURCE/../shared/data/bunny_128.vtk"
. "$HERE/cli_lib.sh"
. "$HERE/xvfb_lib.sh"
test_folder fluxskel-readme-test
trap 'xvfb_stop; test_folder_end $?' EXIT
cd "$T" || exit 1
mkdir build bin
for d in tools python viewer; do ln -s "$BUILD/$d" "build/$d"; done
ln -s "$SOURCE/tools" tools
ln -s "$SOURCE/bench" bench
PY=/usr/bin/python3
export PYTHONPATH="$T/build/python"
# The sanitizer build's module needs its runtimes preloaded (python_test
# runs it there).
PYTHON_LINES=yes
grep -q "^FLUXSKEL_SANITIZE:BOOL=ON" "$BUILD/CMakeCache.txt" 2>/dev/null && PYTHON_LINES=""

# example NAME: the code block after the marker <!-- example: NAME -->
# (fenced, or indented by four spaces).
example() {
    awk -v want="<!-- example: $1 -->" '
        !on && $0 == want {on = 1; next}
        on == 1 && /^```/ {on = 2; next}
        on == 1 && /^    / {on = 3}
        on == 1 && /^$/ {next}
        on == 2 && /^```/ {exit}
        on == 2 {print; next}
        on == 3 && /^    / {print substr($0, 5); next}
        on == 3 {exit}' "$README"
}
# unmarked_blocks: the line of every code block without a marker before it.
unmarked_blocks() {
    awk '/^```/ {if (!fence && prev !~ /^<!-- (example|not run): /) print NR; fence = !fence}
        !fence && /^    [^ ]/ && blank && prev !~ /^<!-- (example|not run): / && !inlist {print NR}
        {blank = ($0 == ""); if ($0 != "" && !/^```/) {prev = $0}
         inlist = ($0 ~ /^ *[-*|] / || ($0 ~ /^  / && inlist))}' "$README"
}
# session NAME: an example's Python lines (">>> "), without the prompt.
session() { example "$1" | sed -n 's/^>>> //p'; }
# run_example NAME FILE [MODE]: the example written to FILE and run with
# bash or /usr/bin/python3 (by FILE's ending), its output in NAME.out.
run_example() {
    local name=$1 file=$2 runner=bash
    [ -s "$file" ] || example "$name" >"$file"
    case $file in *.py) runner=$PY ;; esac
    check "the README has the example '$name'" test -s "$file" || return 1
    timeout 300 "$runner" "$file" >"$name.out" 2>&1
    local rc=$?
    check "the example '$name' runs as written (status $rc)" test "$rc" = 0 || tail -20 "$name.out" | sed 's/^/     | /'
}
# png_size FILE: "WIDTH HEIGHT" of a PNG file (its IHDR), nothing for another file.
png_size() {
    local b
    [ "$(head -c 8 "$1" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || return 0
    read -ra b < <(od -An -tu1 -j16 -N8 "$1")
    echo "$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3])) $(((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]))"
}
# count_voxels FILE.nrrd: the non-zero samples of a raw uint8 NRRD file.
count_voxels() {
    $PY -c 'import sys; d = open(sys.argv[1], "rb").read(); d = d[d.index(b"\n\n") + 2:]
print(len(d) - d.count(0))' "$1"
}

unmarked=$(unmarked_blocks | tr '\n' ' ')
check "every code block of the README is marked as an example or as not run (lines: ${unmarked:-none})" test -z "$unmarked"

# --- the quick start: its command on a vessel tree of 0.5 x 0.5 x 1.5 mm
# voxels (the Python tests' own, written with nibabel), its Python lines.
$PY -c 'import sys, os; sys.path.insert(0, sys.argv[1]); import vessel_tree
vessel_tree.write(".")
os.rename("tree.nii.gz", "scan.nii.gz")' "$SOURCE/python/tests" || { echo "FAIL: writing scan.nii.gz"; exit 1; }
run_example quick-start quick-start.sh
check "it says the file's spacing" grep -qF "spacing 0.5 0.5 1.5 (from the file)" quick-start.out
check "it gives the tree's curves" grep -qE "^  branch points: +5 ends, 3 junction clusters$" quick-start.out
for f in out/curves.png out/graph.swc out/graph.vtp out/skeleton.nrrd; do
    check "it writes $f" test -s "$f"
done
build/tools/fluxskel-shapes tubetree 96 tree.vtk >/dev/null
if [ -n "$PYTHON_LINES" ]; then
    session quick-start-python >quick-start-python.py
    cat >>quick-start-python.py <<'EOF'
assert r.summary["graph"]["branches"] == len(r.graph["branches"]) == 3, r.summary["graph"]
EOF
    run_example quick-start-python quick-start-python.py
fi

# --- fluxskel-batch on a torus: its three default files.
rm -rf out
run_example batch-torus batch-torus.sh
for f in importance.fld skeleton.nrrd importance.nrrd; do check "it writes out/$f" test -s "out/$f"; done

# --- the graph files of the T junction, a transcript: every command's
# output as shown ("..." stands for any lines).
example graph-transcript >transcript.txt
cat >transcript.py <<'EOF'
import subprocess, sys

steps = []
for line in open(sys.argv[1]).read().splitlines():
    if line.startswith("$ "):
        steps.append((line[2:], []))
    else:
        steps[-1][1].append(line)


def matches(want, got):
    if not want:
        return not got
    if want[0].strip() == "...":
        return any(matches(want[1:], got[i:]) for i in range(len(got) + 1))
    return bool(got) and got[0] == want[0] and matches(want[1:], got[1:])


failed = 0
for command, want in steps:
    run = subprocess.run(["bash", "-c", command], capture_output=True, text=True)
    if run.returncode != 0 or not matches(want, run.stdout.splitlines()):
        failed += 1
        print("$ %s: status %d\nshown:\n%s\nprinted:\n%s" % (command, run.returncode, "\n".join(want), run.stdout))
sys.exit(failed)
EOF
check "the README has the graph transcript" grep -q "^\$ build/tools/fluxskel-batch" transcript.txt
check "the graph transcript prints what it shows" $PY transcript.py transcript.txt

# --- the picture of the blobs' graph, with VTK on an X server of the
# test's own (xvfb-run stands for it).
if xvfb_start 640x480 "$T"; then
    printf '#!/bin/sh\n[ "$1" = -a ] && shift\nDISPLAY=%s exec "$@"\n' "$XVFB_DISPLAY" >bin/xvfb-run
    chmod +x bin/xvfb-run
    PATH="$T/bin:$PATH" run_example graph-picture graph-picture.sh
    check "the blobs have three components" grep -qE "^  result topology: +3 components" graph-picture.out
    check "and several loops" grep -qE "^  graph: .*, loops ([2-9]|[1-9][0-9]+)," graph-picture.out
    check "the picture is drawn" test "$(png_size blobs-graph.png)" = "480 400"
else
    fail "an X server for the graph picture"
fi

# --- every label of a segmentation (at 128^3 in the suite).
example labels >labels.sh
[ "$AS_WRITTEN" = --as-written ] || sed -i 's/ labels 512 / labels 128 /; s/--count 2000/--count 60/' labels.sh
run_example labels labels.sh
labels=$(($(wc -l <out/labels.tsv) - 1))
check "labels.tsv lists the labels ($labels)" test "$labels" -gt 10
[ "$AS_WRITTEN" = --as-written ] && check "1,997 labels are left after the packing" test "$labels" = 1997
check "an SWC file per label" test "$(ls out/swc/*.swc | wc -l)" = "$labels"
check "the label skeleton is written" test -s out/skeleton.nrrd

# --- the Python module: the names the examples take as given are made
# first (a torus, its grey values, two touching labels, scan.nrrd).
cat >inputs.py <<'EOF'
import numpy as np

z, y, x = np.mgrid[:32, :64, :64]
volume = (np.hypot(y - 32, x - 32) - 18) ** 2 + (z - 16) ** 2 < 7 ** 2
grey = (200 * volume).astype(np.uint8)
segmentation = (np.where(x < 32, 7, 3) * volume).astype(np.uint16)
with open("scan.nrrd", "wb") as f:
    f.write(b"NRRD0004\ntype: uint8\ndimension: 3\nsizes: 64 64 32\nencoding: raw\n\n")
    f.write(grey.tobytes())
EOF
if [ -n "$PYTHON_LINES" ]; then
    { cat inputs.py; session python; cat <<'EOF'
assert r.skeleton.shape == volume.shape and r.skeleton.dtype == np.uint8
assert volume.dtype == bool and grid.spacing == (1.0, 1.0, 1.0), (volume.dtype, grid)
assert {"skeleton.nrrd", "importance.nrrd"} <= set(os.listdir("results"))
assert G.number_of_edges() == len(r.graph["branches"]) >= 1
EOF
    } >python.py
    sed -i '1i import os, fluxskel' python.py
    run_example python python.py

    { echo "import fluxskel"; cat inputs.py; session python-labels; cat <<'EOF'
assert r[7].voxels.shape[1] == 3 and len(r[7].radii) == len(r[7].voxels)
assert set(np.unique(r.skeleton)) == {0, 3, 7}, np.unique(r.skeleton)
assert G.number_of_nodes() >= 1
EOF
    } >python-labels.py
    run_example python-labels python-labels.py

    # Dask: many volumes, then every label of a zarr store.
    $PY inputs.py
    cp scan.nrrd a.nrrd
    build/tools/fluxskel-shapes ball 32 b.vtk >/dev/null
    run_example dask-many many.py
    check "it prints two volumes' survivors" grep -qE "^\[[0-9]+, [0-9]+\]$" dask-many.out
    for v in a b; do check "it writes results/$v/skeleton.nrrd" test -s "results/$v/skeleton.nrrd"; done
    $PY -c 'import numpy as np, zarr
z, y, x = np.mgrid[:48, :48, :64]
labels = np.zeros(z.shape, np.uint32)
for i, cx in enumerate((10, 26, 42, 56)):
    labels[(z - 24) ** 2 + (y - 24) ** 2 + (x - cx) ** 2 < 64] = i + 1
zarr.save_array("labels.zarr", labels, chunks=(32, 32, 32))' || fail "writing labels.zarr (python3-zarr)"
    run_example dask-labels dask-labels.py
    check "it skeletonizes the store's four labels" grep -qx "4 labels" dask-labels.out
    for l in 1 2 3 4; do check "it writes skeletons/$l.swc and $l.json" test -s "skeletons/$l.swc" -a -s "skeletons/$l.json"; done
else
    echo "skip the Python examples: the sanitizer build's module needs its runtimes preloaded (python_test runs it)"
fi

# --- the contact sheets of the pictures section, into build/samples/ (the
# bunny's only where the bunny is kept, beside the repository).
example contact-sheets >contact-sheets.sh
if [ -f "$BUNNY" ]; then ln -s "$BUNNY" bunny_128.vtk; else sed -i '/bunny_128.vtk/,+1d' contact-sheets.sh; fi
run_example contact-sheets contact-sheets.sh
for s in torus tjunction dumbbell tree; do
    check "the contact sheet $s-views.png: 2 x 2 views of 360 x 360 and a caption" \
        test "$(png_size build/samples/$s-views.png)" = "724 787"
done
if [ -f "$BUNNY" ]; then
    check "the collapse-pruned bunny keeps 178 voxels" test "$(count_voxels build/samples/bunny-collapse/skeleton.nrrd)" = 178
    check "the bunny's graph sheet: 2 x 2 views of 360 x 360 and a caption" \
        test "$(png_size build/samples/bunny-graph-views.png)" = "724 787"
fi

# --- the benchmarks: every program named is built (they are not run here).
if grep -q "^FLUXSKEL_BENCH:BOOL=OFF" "$BUILD/CMakeCache.txt" 2>/dev/null; then
    echo "skip the benchmarks' names: this build has no benchmarks"
else
    example benchmarks >benchmarks.txt
    for target in $(sed -n 's/.*--target //p' benchmarks.txt); do
        check "the benchmark target $target is built" test -n "$(find "$BUILD" -maxdepth 2 -type f -name "$target")"
    done
    for program in $(sed -n 's/^build\/\([^ ]*\).*/\1/p' benchmarks.txt); do
        check "the benchmark build/$program is built" test -x "$BUILD/$program"
    done
fi

echo "readme_examples_test: $PASSED passed, $FAILED failed"
[ "$FAILED" = 0 ]

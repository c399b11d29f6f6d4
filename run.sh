#!/usr/bin/env bash
# Installs what is missing, builds (the programs and the Python module),
# draws the centre curves of a sample tube tree with their graph into
# build/samples/tree-curves/ (pictures, SWC, VTK PolyData), then opens the
# viewer on the same sample when there is a display.
set -euo pipefail
cd "$(dirname "$0")"
. tools/deps.sh
# shellcheck disable=SC2086
fluxskel_ensure_packages $FLUXSKEL_BUILD_PACKAGES

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target fluxskel fluxskel-shapes fluxskel-batch _fluxskel

sample=build/samples/tree.vtk
mkdir -p build/samples
[ -f "$sample" ] || build/tools/fluxskel-shapes tubetree 96 "$sample" >/dev/null

# First the clean centre curves of the sample, their graph and pictures,
# without a window.
out=build/samples/tree-curves
pictures="--view radius --surface --legend --fit"
echo "The centre curves of a tube tree, their graph and pictures:"
echo "  build/tools/fluxskel-batch --curve q0.02 0 $sample -o $out --graph $out/graph.swc --graph $out/graph.vtp $pictures --snapshot $out/tree.png --views $out/tree-views.png"
# shellcheck disable=SC2086
build/tools/fluxskel-batch --curve q0.02 0 "$sample" -o "$out" --graph "$out/graph.swc" --graph "$out/graph.vtp" \
    $pictures --snapshot "$out/tree.png" --views "$out/tree-views.png" | grep -E "^  (skeleton|branch points|graph):"
echo "The picture: $out/tree.png; front, side, top and turned views: $out/tree-views.png"
echo "The graph (SWC, VTK PolyData) and the volumes (skeleton.nrrd, importance.nrrd): $out/"
echo "In Python: PYTHONPATH=build/python /usr/bin/python3 -c 'import fluxskel; print(fluxskel.skeletonize(\"$sample\", \"q0.02\", curve=True).summary[\"skeleton\"])'"

# With a display, the viewer on the same sample (its own thinning, turned
# with the mouse). It opens the display before anything else, so a display
# that cannot be used shows at once as its exit status 1 with GLUT's message.
if [ -z "${DISPLAY:-}" ]; then
    echo "There is no display (DISPLAY is not set): the viewer is not opened."
    exit 0
fi
echo "Opening the viewer: build/viewer/fluxskel -5 0 $sample"
err=$(mktemp)
status=0
build/viewer/fluxskel -5 0 "$sample" 2>"$err" || status=$?
if [ "$status" -eq 1 ] && grep -qE "failed to open display|GLX extension not supported" "$err"; then
    echo "The display $DISPLAY cannot be used."
    status=0
else
    cat "$err" >&2
fi
rm -f "$err"
exit "$status"

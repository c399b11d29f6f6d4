#!/usr/bin/env bash
# Installs what is missing, builds (the programs and the Python module), and opens the viewer on a sample torus;
# without a display it draws the importance inside the torus's surface into
# PNGs instead (one picture and a contact sheet of four views).
set -euo pipefail
cd "$(dirname "$0")"
. tools/deps.sh
# shellcheck disable=SC2086
fluxskel_ensure_packages $FLUXSKEL_BUILD_PACKAGES

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target fluxskel fluxskel-shapes fluxskel-batch _fluxskel

sample=build/samples/torus.vtk
mkdir -p build/samples
[ -f "$sample" ] || build/tools/fluxskel-shapes torus 64 "$sample"

# With a display, the viewer. It opens the display before anything else, so a
# display that cannot be used shows at once as its exit status 1 with GLUT's
# message; then, as without any display, the picture is drawn offscreen.
if [ -n "${DISPLAY:-}" ]; then
    echo "Opening the viewer: build/viewer/fluxskel -5 0 $sample"
    err=$(mktemp)
    status=0
    build/viewer/fluxskel -5 0 "$sample" 2>"$err" || status=$?
    if [ "$status" -ne 1 ] || ! grep -qE "failed to open display|GLX extension not supported" "$err"; then
        cat "$err" >&2
        rm -f "$err"
        exit "$status"
    fi
    rm -f "$err"
    echo "The display $DISPLAY cannot be used."
else
    echo "There is no display (DISPLAY is not set)."
fi
out=build/samples/torus-batch
pictures="--view importance --surface --legend"
echo "Drawing the importance inside the torus's surface without a window:"
echo "  build/tools/fluxskel-batch -5 0 $sample -o $out $pictures --turn 30 25 --snapshot $out/torus.png --views $out/torus-views.png"
# shellcheck disable=SC2086
build/tools/fluxskel-batch -5 0 "$sample" -o "$out" $pictures --turn 30 25 \
    --snapshot "$out/torus.png" --views "$out/torus-views.png"
echo "The picture: $out/torus.png; front, side, top and turned views: $out/torus-views.png"
echo "The outputs (importance.fld, skeleton.nrrd, importance.nrrd): $out/"

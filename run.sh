#!/usr/bin/env bash
# Installs what is missing, builds, and opens the viewer on a sample torus.
set -euo pipefail
cd "$(dirname "$0")"
. tools/deps.sh
# shellcheck disable=SC2086
fluxskel_ensure_packages $FLUXSKEL_BUILD_PACKAGES

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target fluxskel fluxskel-shapes

sample=build/samples/torus.vtk
mkdir -p build/samples
[ -f "$sample" ] || build/tools/fluxskel-shapes torus 64 "$sample"

if [ -z "${DISPLAY:-}" ]; then
    echo "There is no display (DISPLAY is not set): the viewer needs one."
    exit 1
fi
echo "Opening the viewer: build/viewer/fluxskel -5 0 $sample"
exec build/viewer/fluxskel -5 0 "$sample"

#!/bin/bash
# Times fluxskel against scipy, scikit-image and VTK on the same volumes and
# prints one table (see bench/compare_peers.py for the options, e.g.
# --threads 4,15 or --runs 1). Installs the Debian packages of the peers and of
# the brain template when they are missing. Run from anywhere after building
# into build/:
#
#   bench/compare_peers.sh [--build DIR] [options of compare_peers.py]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

packages=()
/usr/bin/python3 -c 'import numpy, scipy.ndimage, skimage.morphology, skimage.measure, vtk' 2>/dev/null ||
    packages+=(python3-scipy python3-skimage python3-vtk9)
# The brain template of the real shapes (bench/brain_model.py).
[ -e /usr/share/mricron/templates/ch2bet.nii.gz ] || packages+=(mricron-data)
if [ ${#packages[@]} -gt 0 ]; then
    echo "installing ${packages[*]}" >&2
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${packages[@]}"
fi
exec /usr/bin/python3 "$here/compare_peers.py" "$@"

# Installs the Debian packages that building, running and testing need, when
# they are missing. Sourced by run.sh and test.sh.

# Packages for building the library, the tools, the viewer (nifticlib,
# libtiff and teem read the standard grid formats) and the Python module
# (for Debian's /usr/bin/python3).
FLUXSKEL_BUILD_PACKAGES="cmake g++ make libomp-dev freeglut3-dev libglu1-mesa-dev libgl1-mesa-dev
  libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libpng-dev libosmesa6-dev
  libnifti2-dev libniftiio-dev libtiff-dev libteem-dev pybind11-dev python3-dev python3-numpy"
# Packages for the tests: the real-window tests under Xvfb, pixel checks,
# sanitizer and fuzz builds with clang, NRRD checks, the reference writers
# of the standard grid formats (VTK 9, nibabel, tifffile, PIL, unu), the Python
# module's tests (pytest, dask's local cluster, networkx, zarr).
FLUXSKEL_TEST_PACKAGES="clang libclang-rt-14-dev xvfb xauth xdotool imagemagick x11-utils
  python3-numpy python3-pil teem-apps python3-vtk9 python3-nibabel python3-tifffile python3-pytest python3-dask
  python3-distributed python3-networkx python3-zarr"

fluxskel_ensure_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing packages: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    # Said before it happens: an install may remove conflicting packages
    # (Debian's python3-vtk9 and python3-paraview exclude each other).
    local removed
    removed=$(apt-get install -s --no-install-recommends "${missing[@]}" 2>/dev/null | sed -n 's/^Remv \([^ ]*\).*/\1/p')
    [ -z "$removed" ] || echo "Installing them removes the conflicting packages: ${removed//$'\n'/ }"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

"""Fixtures of the Python tests: fluxskel-batch and fluxskel-shapes of the
build (FLUXSKEL_BATCH, FLUXSKEL_SHAPES), NRRD files written and read here."""

import json
import os
import subprocess

import numpy as np
import pytest

NRRD_TYPES = {np.dtype(np.uint8): "uint8", np.dtype(np.uint16): "uint16", np.dtype(np.int16): "int16",
              np.dtype(np.float32): "float", np.dtype(np.int32): "int32"}


def write_nrrd(path, array, space=None):
    """A raw little-endian NRRD of a (z, y, x) array; space: (directions, origin) strings."""
    array = np.ascontiguousarray(array, dtype=array.dtype.newbyteorder("<"))
    lines = ["NRRD0004", "type: " + NRRD_TYPES[array.dtype.newbyteorder("=")], "dimension: 3",
             "sizes: %d %d %d" % array.shape[::-1], "encoding: raw", "endian: little"]
    if space:
        lines += ["space: right-anterior-superior", "space directions: " + space[0], "space origin: " + space[1]]
    with open(path, "wb") as f:
        f.write(("\n".join(lines) + "\n\n").encode())
        f.write(array.tobytes())
    return str(path)


def nrrd_payload(path):
    """The bytes after an NRRD file's header."""
    data = open(path, "rb").read()
    return data[data.index(b"\n\n") + 2:]


@pytest.fixture(scope="session")
def batch():
    """Runs fluxskel-batch; returns its --json summary."""
    program = os.environ.get("FLUXSKEL_BATCH")
    if not program:
        pytest.skip("FLUXSKEL_BATCH is not set (run the tests through ctest)")

    def run(model, out, threshold=-5.0, method=0, options=()):
        out = str(out)
        summary = os.path.join(out, "summary.json")
        os.makedirs(out, exist_ok=True)
        subprocess.run([program, "-q", "-o", out, "--json", summary, *options, "--",
                        threshold if isinstance(threshold, str) else "%.9g" % threshold,
                        str(method), str(model)], check=True)
        return json.load(open(summary))

    return run


@pytest.fixture(scope="session")
def shapes(tmp_path_factory):
    """Writes a sample shape of fluxskel-shapes: shapes(name, size, ending)."""
    program = os.environ.get("FLUXSKEL_SHAPES")
    if not program:
        pytest.skip("FLUXSKEL_SHAPES is not set (run the tests through ctest)")
    folder = tmp_path_factory.mktemp("shapes")

    def make(name, size, ending=".vtk", seeds=None):
        path = str(folder / ("%s_%d%s" % (name, size, ending)))
        if not os.path.exists(path):
            extra = ["--seeds", str(seeds)] if seeds else []
            subprocess.run([program, name, str(size), path, *extra], check=True, stdout=subprocess.DEVNULL)
        return path

    return make


def balls(shape, centres, radius):
    """A bool (z, y, x) volume: the union of balls."""
    z, y, x = np.indices(shape)
    v = np.zeros(shape, bool)
    for cz, cy, cx in centres:
        v |= (z - cz) ** 2 + (y - cy) ** 2 + (x - cx) ** 2 <= radius ** 2
    return v


COUNTS = ("object_voxels", "surviving_voxels", "end_points_kept", "simple_voxels_left", "topology")


def same_counts(a, b):
    return {k: a.get(k) for k in COUNTS} == {k: b.get(k) for k in COUNTS}

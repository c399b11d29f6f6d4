#!/usr/bin/python3
"""A real shape for the benchmarks: the brain of the Colin27 template.

usage: brain_model.py [--size N] [--template PATH] OUT.vtk

Debian's mricron-data ships the skull-stripped Colin27 T1 (ch2bet.nii.gz,
181 x 217 x 181 voxels of 1 mm). The object is its largest connected
component of positive samples (about 98 specks of a few voxels each are
dropped) with the cavities filled: one solid brain. The mask is scaled by
linear interpolation, the same factor on every axis, so that its longest
side spans N - 2*MARGIN voxels, thresholded at one half and centred in an
N^3 volume.

The output is a binary VTK structured-points file in the layout fluxskel-shapes
writes and bench/peers.py reads: DIMENSIONS depth, width, height; slices of
rows, x fastest; object bytes 128 (read as 255, above every tool's level of
150), background 0.
"""
import argparse
import gzip
import struct

import numpy as np
from scipy import ndimage

TEMPLATE = "/usr/share/mricron/templates/ch2bet.nii.gz"
MARGIN = 8
OBJECT_BYTE = 128


def read_nifti1_uint8(path):
    """The samples of a NIfTI-1 file of uint8 samples, indexed [z, y, x]."""
    with gzip.open(path) as f:
        data = f.read()
    if struct.unpack("<i", data[0:4])[0] != 348:
        raise SystemExit("%s: not a little-endian NIfTI-1 file" % path)
    dims = struct.unpack("<8h", data[40:56])
    datatype = struct.unpack("<h", data[70:72])[0]
    offset = int(struct.unpack("<f", data[108:112])[0])
    if dims[0] < 3 or datatype != 2:
        raise SystemExit("%s: expected a 3D volume of uint8 samples" % path)
    nx, ny, nz = dims[1:4]
    return np.frombuffer(data, dtype=np.uint8, count=nx * ny * nz, offset=offset).reshape(nz, ny, nx)


def brain_mask(samples):
    """The largest component of the positive samples, cavities filled."""
    labels, _ = ndimage.label(samples > 0)
    sizes = np.bincount(labels.ravel())
    sizes[0] = 0
    return ndimage.binary_fill_holes(labels == np.argmax(sizes))


def scaled_into_cube(mask, size):
    """mask scaled by one factor and centred in a size^3 volume of bools."""
    factor = (size - 2 * MARGIN) / max(mask.shape)
    scaled = ndimage.zoom(mask.astype(np.float32), factor, order=1) >= 0.5
    cube = np.zeros((size, size, size), dtype=bool)
    at = [(size - n) // 2 for n in scaled.shape]
    cube[at[0]:at[0] + scaled.shape[0], at[1]:at[1] + scaled.shape[1], at[2]:at[2] + scaled.shape[2]] = scaled
    return cube


def write_vtk(path, cube):
    depth, height, width = cube.shape
    header = ("# vtk DataFile Version 3.0\n# brain of the Colin27 template (mricron-data ch2bet)\nBINARY\n"
              "DATASET STRUCTURED_POINTS\n"
              "DIMENSIONS %d %d %d\nORIGIN 0 0 0\nSPACING 1 1 1\nPOINT_DATA %d\n"
              "SCALARS scalars unsigned_char\nLOOKUP_TABLE default\n" % (depth, width, height, cube.size))
    with open(path, "wb") as f:
        f.write(header.encode("ascii"))
        f.write(np.where(cube, OBJECT_BYTE, 0).astype(np.uint8).tobytes())


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--size", type=int, default=256)
    ap.add_argument("--template", default=TEMPLATE)
    ap.add_argument("out")
    args = ap.parse_args()
    write_vtk(args.out, scaled_into_cube(brain_mask(read_nifti1_uint8(args.template)), args.size))


if __name__ == "__main__":
    main()

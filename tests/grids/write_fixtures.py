#!/usr/bin/python3
"""Writes test volumes with the reference writers of each format.

  write_fixtures.py vtk DIR    VTK 9's legacy writer: structured points of
                               unsigned char and float, BINARY and ASCII, on a
                               7 x 5 x 3 grid; samples f(x, y, z) below.
  write_fixtures.py grids DIR  one label volume (0 background, 1 an L-shaped
                               bar, 2 a small block) on a 40 x 24 x 16 grid in
                               NIfTI-1 (.nii.gz) and NIfTI-2 (.nii, uint16)
                               with nibabel, 8- and 16-bit TIFF stacks with
                               PIL (ImageJ's voxel size), MetaImage (.mha and
                               .mhd + .raw) with VTK's writer, and a detached
                               NRRD header with teem's unu make.

The arrays are indexed [z, y, x] (x fastest in memory), as every format
stores them.
"""
import os
import subprocess
import sys

import numpy as np

SPACING = (0.5, 0.25, 1.25)   # exact in float32, and so are the TIFF resolutions 2 and 4
ORIGIN = (10.0, -20.0, 5.5)


def vtk_samples(dtype):
    z, y, x = np.meshgrid(np.arange(3), np.arange(5), np.arange(7), indexing="ij")
    if dtype == np.uint8:
        return ((x + 3 * y + 7 * z) * 5 % 256).astype(np.uint8)
    return (x + 100 * y + 10000 * z - 0.5).astype(np.float32)


def write_vtk(out):
    import vtk
    from vtk.util import numpy_support
    for dtype, name in ((np.uint8, "u8"), (np.float32, "f32")):
        a = vtk_samples(dtype)
        for binary in (True, False):
            img = vtk.vtkImageData()
            img.SetDimensions(a.shape[2], a.shape[1], a.shape[0])
            img.SetSpacing(*SPACING)
            img.SetOrigin(*ORIGIN)
            arr = numpy_support.numpy_to_vtk(a.ravel(), deep=1)
            arr.SetName("values")
            img.GetPointData().SetScalars(arr)
            w = vtk.vtkStructuredPointsWriter()
            w.SetInputData(img)
            w.SetFileName(os.path.join(out, "%s_%s.vtk" % (name, "binary" if binary else "ascii")))
            if binary:
                w.SetFileTypeToBinary()
            else:
                w.SetFileTypeToASCII()
            if not w.Write():
                sys.exit("vtk writer failed")


def labels():
    a = np.zeros((16, 24, 40), np.uint8)
    a[3:13, 4:10, 3:36] = 1       # the long arm, along x
    a[3:13, 4:21, 3:11] = 1       # the short arm, along y
    a[5:11, 14:20, 26:34] = 2     # a separate block
    return a


def write_grids(out):
    import nibabel
    from PIL import Image
    import vtk
    from vtk.util import numpy_support
    a = labels()
    affine = np.diag(list(SPACING) + [1.0])
    affine[:3, 3] = ORIGIN
    # nibabel takes arrays indexed [x, y, z].
    nibabel.save(nibabel.Nifti1Image(a.transpose(2, 1, 0), affine), os.path.join(out, "shape.nii.gz"))
    nibabel.save(nibabel.Nifti2Image(a.transpose(2, 1, 0).astype(np.uint16), affine), os.path.join(out, "shape.nii"))

    desc = "ImageJ=1.53t\nimages=%d\nslices=%d\nunit=mm\nspacing=%g\nloop=false\n" % (a.shape[0], a.shape[0], SPACING[2])
    info = {270: desc, 282: 1 / SPACING[0], 283: 1 / SPACING[1], 296: 1}
    for bits, mode in ((8, "L"), (16, "I;16")):
        pages = [Image.fromarray(p if bits == 8 else (p.astype(np.uint16) * 1000), mode) for p in a]
        pages[0].save(os.path.join(out, "shape%d.tif" % bits), save_all=True, append_images=pages[1:],
                      tiffinfo=info)

    img = vtk.vtkImageData()
    img.SetDimensions(a.shape[2], a.shape[1], a.shape[0])
    img.SetSpacing(*SPACING)
    img.SetOrigin(*ORIGIN)
    img.GetPointData().SetScalars(numpy_support.numpy_to_vtk(a.ravel(), deep=1))
    for name, compress in (("shape.mha", True), ("shape.mhd", False)):
        w = vtk.vtkMetaImageWriter()
        w.SetInputData(img)
        w.SetFileName(os.path.join(out, name))
        if name.endswith(".mhd"):
            w.SetRAWFileName(os.path.join(out, "shape.raw"))
        w.SetCompression(compress)
        w.Write()

    a.astype(">i2").tofile(os.path.join(out, "shape_i16be.raw"))
    unu = "teem-unu" if subprocess.call(["sh", "-c", "command -v teem-unu >/dev/null"]) == 0 else "unu"
    subprocess.check_call([unu, "make", "-h", "-i", "shape_i16be.raw", "-t", "short", "-en", "big",
                           "-s", "40", "24", "16", "-e", "raw", "-spc", "RAS",
                           "-dirs", "(%g,0,0) (0,%g,0) (0,0,%g)" % SPACING, "-orig", "(%g,%g,%g)" % ORIGIN,
                           "-o", "shape.nhdr"], cwd=out)


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("vtk", "grids"):
        sys.exit(__doc__)
    os.makedirs(sys.argv[2], exist_ok=True)
    (write_vtk if sys.argv[1] == "vtk" else write_grids)(sys.argv[2])

#!/usr/bin/env python3
"""Voxelises a closed triangle mesh (OFF) into an NRRD volume for the skeleton
quality measures: the mesh's longest side spans the grid less a margin of
4 voxels on each side; a voxel is object when its centre lies inside. The
stencil leaves a voxel out here and there where a scan line grazes the mesh:
the cavities this makes inside the object are filled (a cavity keeps a
closed sheet around it in any skeleton).

    /usr/bin/python3 bench/voxelise_mesh.py mesh.off N out.nrrd

Real meshes come with Debian's libcgal-demo (data.tar.gz under
/usr/share/doc/libcgal-dev: data/meshes/elephant.off, camel.off, hand.off ...).
"""
import sys

import numpy as np
from scipy import ndimage
import vtk
from vtk.util import numpy_support


def read_off(path):
    """Vertices and faces of an OFF mesh; a COFF mesh's colours (after the
    coordinates of each vertex, after the indices of each face) are skipped."""
    lines = [l.split("#")[0].split() for l in open(path)]
    lines = [l for l in lines if l]
    assert lines[0][0] in ("OFF", "COFF"), path
    head = lines[0][1:] or lines[1]
    body = lines[1:] if lines[0][1:] else lines[2:]
    nv, nf = int(head[0]), int(head[1])
    pts = np.array([l[:3] for l in body[:nv]], dtype=float)
    faces = [[int(t) for t in l[1:1 + int(l[0])]] for l in body[nv:nv + nf]]
    return pts, faces


def voxelise(pts, faces, n, margin=4):
    lo, hi = pts.min(0), pts.max(0)
    scale = (n - 2 * margin) / (hi - lo).max()
    p = (pts - lo) * scale + margin
    dims = np.ceil((hi - lo) * scale).astype(int) + 2 * margin
    points = vtk.vtkPoints()
    points.SetData(numpy_support.numpy_to_vtk(p.astype(np.float64), deep=True))
    polys = vtk.vtkCellArray()
    for f in faces:
        polys.InsertNextCell(len(f), f)
    mesh = vtk.vtkPolyData()
    mesh.SetPoints(points)
    mesh.SetPolys(polys)
    image = vtk.vtkImageData()
    image.SetDimensions(*[int(d) for d in dims])
    image.SetSpacing(1, 1, 1)
    image.SetOrigin(0.5, 0.5, 0.5)
    image.AllocateScalars(vtk.VTK_UNSIGNED_CHAR, 1)
    image.GetPointData().GetScalars().Fill(255)
    stencil = vtk.vtkPolyDataToImageStencil()
    stencil.SetInputData(mesh)
    stencil.SetOutputOrigin(0.5, 0.5, 0.5)
    stencil.SetOutputSpacing(1, 1, 1)
    stencil.SetOutputWholeExtent(image.GetExtent())
    cut = vtk.vtkImageStencil()
    cut.SetInputData(image)
    cut.SetStencilConnection(stencil.GetOutputPort())
    cut.ReverseStencilOff()
    cut.SetBackgroundValue(0)
    cut.Update()
    out = numpy_support.vtk_to_numpy(cut.GetOutput().GetPointData().GetScalars())
    inside = ndimage.binary_fill_holes(out.reshape(dims[2], dims[1], dims[0]) > 0)  # z, y, x
    return inside.astype(np.uint8) * 255


def write_nrrd(path, volume):
    with open(path, "wb") as f:
        f.write(("NRRD0004\ntype: uint8\ndimension: 3\nsizes: %d %d %d\nencoding: raw\n\n"
                 % volume.shape[::-1]).encode())
        f.write(np.ascontiguousarray(volume, dtype=np.uint8).tobytes())


if __name__ == "__main__":
    pts, faces = read_off(sys.argv[1])
    volume = voxelise(pts, faces, int(sys.argv[2]))
    write_nrrd(sys.argv[3], volume)
    print("%s: %s voxels, %d object" % (sys.argv[3], "x".join(map(str, volume.shape[::-1])), int((volume > 0).sum())))

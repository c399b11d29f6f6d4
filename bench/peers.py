#!/usr/bin/python3
"""Times the peer tools on one volume file, one call per process.

usage: peers.py TOOL MODEL.vtk
TOOL: edt (scipy.ndimage.distance_transform_edt with indices),
      skeletonize (skimage skeletonize_3d), vtkmc (vtkMarchingCubes at 150),
      skmc (skimage marching_cubes).
Prints one JSON line: {"tool": ..., "seconds": ..., "peak_mib": ...}; the
time is the call alone, the peak is the resident peak of the whole process.
"""
import json
import resource
import sys
import time

import numpy as np

OBJECT_LEVEL = 150


def read_vtk(path):
    """Reads the binary structured-points files that fluxskel-shapes writes.

    DIMENSIONS lists depth, width, height; samples are planes of rows, x
    fastest. A byte v stands for 2v - 1 (0 stays 0), as the fluxskel reader
    maps it, so that the object above 150 is the same for every tool.
    """
    with open(path, "rb") as f:
        data = f.read()
    pos = 0
    dims = None
    lines_after_point_data = None
    while True:
        end = data.index(b"\n", pos)
        line = data[pos:end].decode("latin-1")
        pos = end + 1
        if line.startswith("DIMENSIONS"):
            dims = [int(v) for v in line.split()[1:4]]
        if line.startswith("POINT_DATA"):
            lines_after_point_data = 2
            continue
        if lines_after_point_data is not None:
            lines_after_point_data -= 1
            if line.startswith("COLOR_SCALARS"):
                lines_after_point_data = 0
            if lines_after_point_data == 0:
                break
    a, b, c = dims
    raw = np.frombuffer(data, dtype=np.uint8, count=a * b * c, offset=pos).reshape(a, c, b)
    value = np.where(raw == 0, 0, 2 * raw.astype(np.int32) - 1) & 255
    return value.astype(np.uint8)  # indexed [z, y, x]


def peak_mib():
    """This process's peak resident size: VmHWM, since ru_maxrss also holds
    the resident size of the parent that forked it."""
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def main():
    tool, path = sys.argv[1], sys.argv[2]
    vol = read_vtk(path)
    mask = vol > OBJECT_LEVEL
    if tool == "edt":
        from scipy import ndimage

        t0 = time.perf_counter()
        ndimage.distance_transform_edt(mask, return_indices=True)
        seconds = time.perf_counter() - t0
    elif tool == "skeletonize":
        from skimage.morphology import skeletonize_3d

        t0 = time.perf_counter()
        skeletonize_3d(mask)
        seconds = time.perf_counter() - t0
    elif tool == "skmc":
        from skimage.measure import marching_cubes

        field = vol.astype(np.float32)
        t0 = time.perf_counter()
        marching_cubes(field, level=OBJECT_LEVEL)
        seconds = time.perf_counter() - t0
    elif tool == "vtkmc":
        import vtk
        from vtk.util import numpy_support

        img = vtk.vtkImageData()
        img.SetDimensions(vol.shape[2], vol.shape[1], vol.shape[0])
        arr = numpy_support.numpy_to_vtk(vol.ravel(order="C"), deep=True, array_type=vtk.VTK_UNSIGNED_CHAR)
        img.GetPointData().SetScalars(arr)
        mc = vtk.vtkMarchingCubes()
        mc.SetInputData(img)
        mc.SetValue(0, OBJECT_LEVEL)
        mc.ComputeNormalsOn()
        t0 = time.perf_counter()
        mc.Update()
        seconds = time.perf_counter() - t0
    else:
        sys.exit("unknown tool " + tool)
    print(json.dumps({"tool": tool, "seconds": seconds, "peak_mib": peak_mib()}))


if __name__ == "__main__":
    main()

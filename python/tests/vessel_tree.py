"""A vessel tree of capsules on 0.5 x 0.5 x 1.5 mm voxels: a root of radius
4 mm and length 40 mm, two children of 3 mm and 30 mm, four leaves of 2 mm
and 25 mm, written as NIfTI (nibabel) and as an ImageJ TIFF stack
(tifffile), both carrying the spacing. The expected graph: 5 ends, 3
junctions, 7 branches with those lengths and radii."""
import numpy as np

SPACING = (0.5, 0.5, 1.5)  # x, y, z in mm
ROOT = ((40.0, 40.0, 6.0), (40.0, 40.0, 46.0), 4.0)


def segments():
    """(start, end, radius) of every tube, in mm."""
    out = [ROOT]
    a, b, r = ROOT
    for sx in (-1, 1):
        d = np.array([sx * np.sin(np.radians(35)), 0, np.cos(np.radians(35))])
        c_end = np.array(b) + 30 * d
        out.append((b, tuple(c_end), 3.0))
        for sy in (-1, 1):
            e = np.array([sx * np.sin(np.radians(20)), sy * np.sin(np.radians(30)), 0])
            e[2] = np.sqrt(max(0.0, 1 - e[0] ** 2 - e[1] ** 2))
            out.append((tuple(c_end), tuple(c_end + 25 * e), 2.0))
    return out


def volume():
    """The tree as bool (z, y, x), with room around it."""
    sx, sy, sz = SPACING
    nx, ny, nz = int(84 / sx), int(84 / sy), int(96 / sz)
    z, y, x = np.meshgrid(np.arange(nz) * sz, np.arange(ny) * sy, np.arange(nx) * sx, indexing="ij")
    v = np.zeros((nz, ny, nx), bool)
    for a, b, r in segments():
        a, b = np.array(a), np.array(b)
        ab = b - a
        t = np.clip(((x - a[0]) * ab[0] + (y - a[1]) * ab[1] + (z - a[2]) * ab[2]) / ab.dot(ab), 0, 1)
        d2 = (x - a[0] - t * ab[0]) ** 2 + (y - a[1] - t * ab[1]) ** 2 + (z - a[2] - t * ab[2]) ** 2
        v |= d2 <= r * r
    return v


def write(folder):
    import nibabel
    import tifffile
    v = volume().astype(np.uint8) * 255
    sx, sy, sz = SPACING
    nii = folder + "/tree.nii.gz"
    nibabel.save(nibabel.Nifti1Image(np.ascontiguousarray(v.transpose(2, 1, 0)), np.diag([sx, sy, sz, 1])), nii)
    tif = folder + "/tree.tif"
    tifffile.imwrite(tif, v, imagej=True, resolution=(1 / sx, 1 / sy), metadata={"spacing": sz, "unit": "mm"})
    return nii, tif



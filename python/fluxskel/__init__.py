"""fluxskel for NumPy: the skeleton of a solid 3-D shape.

    import fluxskel
    result = fluxskel.skeletonize(volume)            # a 3-D array (z, y, x)
    result.skeleton, result.importance, result.summary
    volume, grid = fluxskel.load("model.nrrd")       # through fluxskel's readers

The computation is fluxskel-batch's: the same skeleton and importance, byte
for byte, on the same input and options. fluxskel.dask runs many volumes on
a dask.distributed cluster.
"""

import json
import os
import warnings
from dataclasses import dataclass
from typing import Optional, Tuple

import numpy as np

from . import _fluxskel

__all__ = ["skeletonize", "load", "to_networkx", "Result", "Grid", "OBJECT_LEVEL"]

#: The readers' bytes above this level are object.
OBJECT_LEVEL = _fluxskel.object_level


@dataclass
class Grid:
    """Where a model file's grid lies in space: voxel (i, j, k) (x, y, z) sits
    at origin + i*axes[0] + j*axes[1] + k*axes[2]; spacing[a] is the length
    of axes[a]. Files without a geometry get the unit grid at the origin
    (from_file False). seeds: the seed vectors of a binary field file."""

    origin: Tuple[float, float, float]
    spacing: Tuple[float, float, float]
    axes: Tuple[Tuple[float, float, float], ...]
    from_file: bool
    seeds: int = 0


@dataclass
class Result:
    """What skeletonize returns. Arrays have the input's shape (z, y, x)."""

    skeleton: np.ndarray  #: uint8, 255 at the skeleton's voxels, else 0
    importance: np.ndarray  #: float32, the importance of every voxel
    distance: Optional[np.ndarray]  #: float32 distance to the boundary, with distance=True
    summary: dict  #: fluxskel-batch's --json summary: counts, topology, seconds
    graph: Optional[dict] = None  #: with graph=True: fluxskel-batch's graph .json as dicts and lists


def _is_path(volume):
    return isinstance(volume, (str, bytes, os.PathLike))


def _input_array(volume):
    """The array as the extension reads it: half floats as float32, other
    byte orders as the machine's (copies; every other array is read in place)."""
    array = np.asarray(volume)
    if array.dtype == np.float16:
        array = array.astype(np.float32)
    elif not array.dtype.isnative and array.dtype.kind in "biuf":
        array = array.astype(array.dtype.newbyteorder("="))
    return array


def skeletonize(volume, threshold=-5.0, method=0, *, collapse=None, threads=None, distance=False, out=None,
                dump=False, graph=False, level=None, label=None, curve=False, strength=None, prune=None,
                spacing=None):
    """The skeleton of `volume`, a 3-D array in NumPy's axis order (z, y, x)
    or the path of a model file: NRRD (.nrrd, .nhdr), VTK structured points
    (.vtk), AVS field (.fld), binary field (.dat), NIfTI (.nii, .nii.gz), a
    TIFF stack (.tif, .tiff) or MetaImage (.mha, .mhd); the file goes through
    fluxskel-batch's loading stage, seeds and geometry included.

    Object voxels of an array: every non-zero value (True for bool, as in an
    NRRD model), with `level` the values above it, with `label` the values
    equal to it; a file's as its reader's, or with level and label as the
    batch's --level and --label. threshold and method are fluxskel-batch's
    arguments: the flux threshold of the end points and 0 (plain flux) or 1
    (curvature-corrected); a threshold "qS" such as "q0.02" is the flux below
    which the share S of the object lies, for either method.

    Keyword options (None keeps the default):
{options}

    Raises TypeError for an argument of the wrong type, ValueError for an
    array or file that cannot be skeletonized, OSError for a file or folder
    that cannot be read or written, MemoryError when the volumes do not fit.
    """
    options = {name: value for name, value in locals().items() if name not in ("volume", "threshold", "method")}
    if threads is None:
        options["threads"] = len(os.sched_getaffinity(0))
    if _is_path(volume):
        raw = _fluxskel.skeletonize_file(os.fsdecode(volume), threshold, method, **options)
    else:
        raw = _fluxskel.skeletonize_array(_input_array(volume), threshold, method, **options)
    summary = json.loads(raw["summary_json"])
    if not _is_path(volume):
        summary["input"]["path"] = None
    if summary["scheme"] == "collapse":
        summary["collapse"]["converged"] = raw["converged"]
        if not raw["converged"]:
            warnings.warn("the collapse iteration did not end within %d calls" % raw["collapse_bound"],
                          RuntimeWarning, stacklevel=2)
    for note in raw["notes"]:
        warnings.warn(note, RuntimeWarning, stacklevel=2)
    graph = json.loads(raw["graph_json"]) if "graph_json" in raw else None
    return Result(raw["skeleton"], raw["importance"], raw.get("distance"), summary, graph)


def load(path):
    """The object of a model file (of any format that skeletonize reads) as
    fluxskel's readers see it, a bool array (z, y, x) without the readers'
    border, and its Grid. skeletonize() of the
    array gives the file's result (but for the seeds of a binary field file)."""
    array, grid = _fluxskel.load(os.fsdecode(path))
    return array, Grid(**grid)


def to_networkx(graph):
    """The graph of skeletonize(..., graph=True) as a networkx.MultiGraph
    (networkx must be installed): a node per graph node with its fields as
    attributes, an edge per branch keyed by the branch id (loops are self
    edges, parallel branches parallel edges); the surface pieces under
    G.graph["surface_pieces"], the totals under G.graph["totals"]."""
    import networkx

    g = networkx.MultiGraph(grid=graph["grid"], totals=graph["totals"], surface_pieces=graph["surface_pieces"])
    for node in graph["nodes"]:
        g.add_node(node["id"], **{k: v for k, v in node.items() if k != "id"})
    for branch in graph["branches"]:
        a, b = branch["nodes"]
        g.add_edge(a, b, key=branch["id"], **{k: v for k, v in branch.items() if k not in ("id", "nodes")})
    return g


skeletonize.__doc__ = skeletonize.__doc__.format(
    options="\n".join("      %-10s %s" % (name, text) for name, text in _fluxskel.keywords()))


def __dir__():
    """The public names only (and the submodule dask once imported): the
    modules and helpers this file uses are no part of the package."""
    public = set(__all__) | {"dask"}
    return sorted(name for name in globals() if name in public or name.startswith("__"))

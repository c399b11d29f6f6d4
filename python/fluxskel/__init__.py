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

__all__ = ["skeletonize", "skeletonize_labels", "load", "to_networkx", "Result", "LabelResult", "LabelResults",
           "Grid", "OBJECT_LEVEL"]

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
                dump=False, graph=False, level=None, label=None, curve=False, parallel_thinning=False,
                strength=None, prune=None, progress=None, spacing=None):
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


@dataclass
class LabelResult:
    """One label's result of skeletonize_labels, on the label array's grid."""

    voxels: np.ndarray  #: int32 (n, 3): the skeleton's voxels (z, y, x), z slowest
    radii: np.ndarray  #: float64: the distance to the boundary at each, in physical units
    importance: np.ndarray  #: float32: the importance at each
    summary: dict  #: the label's entry of fluxskel-batch --labels --json: voxels, survivors, topology
    graph: Optional[dict] = None  #: the label's skeleton graph (to_networkx takes it), unless graph=False


class LabelResults(dict):
    """What skeletonize_labels returns: label -> LabelResult, in ascending
    label order; .summary the totals, .skeleton with skeleton=True the
    label at every skeleton voxel (uint16, uint32 for labels above 65535)."""

    def __init__(self, items, summary, skeleton):
        super().__init__(items)
        self.summary = summary
        self.skeleton = skeleton


def _label_array(labels):
    """The labels as the extension reads them: C-ordered uint32, checked."""
    array = np.asarray(labels)
    if array.ndim != 3:
        raise ValueError("labels must be a 3-D array (z, y, x), not %d-D" % array.ndim)
    if array.dtype.kind not in "biu":
        raise ValueError("labels must be an integer array, not %s" % array.dtype)
    if array.size and array.dtype.kind == "i" and array.min() < 0:
        raise ValueError("labels must not be negative (the smallest is %d)" % array.min())
    if array.size and array.max() > 0xFFFFFFFF:
        raise ValueError("labels must fit 32 bits (the largest is %d)" % array.max())
    return np.ascontiguousarray(array, dtype=np.uint32)


def skeletonize_labels(labels, threshold=-5.0, method=0, skeleton=False, graph=True, **options):
    """Every non-zero label of `labels`, an integer array (z, y, x), skeletonized
    as an object of its own in its bounding box (touching labels are
    background to each other), as fluxskel-batch --labels: the same skeleton
    voxels and importance, byte for byte, on the same labels and options.

    threshold and method as for skeletonize ("qS": the quantile of each
    label's own flux); the keyword options of skeletonize that apply to one
    object apply to every label (curve, prune, spacing; threads: labels at a
    time). skeleton=True adds the label volume of the skeleton voxels;
    graph=False leaves out the graphs.

    Returns LabelResults, a dict label -> LabelResult.
    Raises ValueError for labels or options that cannot be run.
    """
    if options.get("threads") is None:
        options["threads"] = len(os.sched_getaffinity(0))
    raw = _fluxskel.skeletonize_labels(_label_array(labels), threshold, method, bool(skeleton),
                                       (0, 0, 0), False, graph=bool(graph), **options)
    results = {}
    for label, r in raw["labels"].items():
        g = json.loads(r["graph_json"]) if "graph_json" in r else None
        results[label] = LabelResult(r["voxels"], r["radii"], r["importance"], json.loads(r["summary_json"]), g)
    return LabelResults(results, json.loads(raw["summary_json"]), raw.get("skeleton"))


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

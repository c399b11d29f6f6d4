// fluxskel.skeletonize_labels for the Python module: every label of an
// integer array (z, y, x) skeletonized on its own, by the label mode that
// fluxskel-batch --labels runs (pipeline/label_run.h), with the keyword
// options of skeletonize (keywords.h).
//
// _fluxskel.skeletonize_labels(labels, threshold, method, skeleton, at, swc,
// **options) takes a C-ordered uint32 array (the package converts and checks
// the input), a block at index `at` (z, y, x) of a larger label volume whose
// grid the voxels and graphs then number ((0, 0, 0): the whole volume), and
// returns a dict:
//  - "labels": label -> {"voxels": int32 (n, 3) the skeleton voxels (z, y,
//    x) in ascending index order, "radii": float64 the distance to the
//    boundary at each (physical units, as the graph's radii), "importance":
//    float32, "summary_json": the label's entry of the batch's --json
//    "labels", "graph_json": with graph, the label's graph as the batch's
//    per-label .json file, "swc": with swc, the label's SWC file};
//  - "summary_json": the totals (labels, object and surviving voxels,
//    topology kept, pruned voxels, seconds);
//  - with skeleton: "skeleton", the labels at the skeleton voxels (the
//    samples of skeleton.nrrd: uint16, uint32 when a label exceeds 65535).
// Options that have no meaning per label (collapse, distance, out, dump,
// level, label) raise ValueError.
#pragma once

#include <pybind11/pybind11.h>

namespace fluxskel {
namespace python {

/// Adds skeletonize_labels to the module.
void defineLabels(pybind11::module_& m);

}  // namespace python
}  // namespace fluxskel

// Every label of a label volume through the pipeline's road for a crop
// (runCrop) with one set of options, each label's skeleton graph on the
// label volume's grid on request: what fluxskel-batch --labels and the
// Python module's skeletonize_labels share, so that both give the same
// bytes (their per-label summary: report/label_summary.h).
//
// A label's graph is built on its crop and numbered in the label volume's
// grid (buildSkeletonGraph's `at`), on the grid a one-object run of that
// label measures with (measureGrid): the same graph as that run's.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "graph/skeleton_graph.h"
#include "pipeline/label_skeletons.h"
#include "pipeline/pipeline.h"

namespace fluxskel {
namespace pipeline {

struct LabelRequest {
    RunOptions run;       ///< each label's options; run.threads is not used (each crop runs on one thread)
    int threads = 1;      ///< labels at a time
    bool graphs = false;  ///< build each label's skeleton graph
    LabelProgress progress;  ///< optional, as skeletonizeLabels calls it
    /// The graphs' index of the label volume's voxel (0, 0, 0): non-zero for
    /// a block of a larger label volume, whose grid the graphs then number.
    GraphVoxel at{0, 0, 0};
};

struct LabelOutcome {
    LabelRun run;
    std::map<std::uint32_t, RunResult> results;    ///< every label's
    std::map<std::uint32_t, SkeletonGraph> graphs;  ///< with LabelRequest::graphs: every label's
    GridGeometry grid;                              ///< the grid of the graphs' measures
};

/// Why the labels of v cannot be cut out with the readers' border: an axis
/// above 32767 voxels or more than 2^31-1 voxels in all, with the border;
/// empty when they can.
std::string labelVolumeProblem(const LabelVolume& v);

/// The grid on which the labels' graphs are measured: the label volume's
/// geometry (gridOf), with the run's spacing when it is not 1 1 1.
GridGeometry labelMeasureGrid(const LabelVolume& v, const GridSpacing& runSpacing);

/// Skeletonizes every label of v (precondition: labelVolumeProblem(v) is
/// empty; request.run has passed unsupported()). The worker-thread setting
/// is kept.
LabelOutcome runLabels(const LabelVolume& v, const LabelRequest& request);

}  // namespace pipeline
}  // namespace fluxskel

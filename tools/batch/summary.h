// The summary of a fluxskel-batch run: the text on standard output, the
// JSON file of --json and the warning when the topology changed.
#pragma once

#include <string>
#include <vector>

#include "graph/skeleton_graph.h"
#include "pipeline/pipeline.h"
#include "skeleton/branch_points.h"
#include "tools/object_topology.h"

namespace fluxskel {
namespace batch {

struct Summary {
    std::string path;         ///< the model file
    int dims[3] = {0, 0, 0};  ///< the input grid, without the border
    float threshold = 0;
    bool corrected = false;
    bool collapse = false;
    float step = 0;
    bool curve = false;          ///< --curve
    bool prune = false;          ///< --prune VALUE
    float pruneValue = 0;
    double thresholdShare = -1;  ///< the threshold given as a quantile, else -1
    pipeline::RunResult run;     ///< the threshold used, flux statistics, collapse calls, mass, pruning
    BranchPoints branches;       ///< ends and junctions of the result
    /// Surviving voxels, and those that are still simple: the end points the
    /// thinning kept (with --collapse: the simple voxels the last calls left).
    long long surviving = 0, endPoints = 0;
    ObjectTopology input, result;
    std::vector<pipeline::StageTimes::Stage> stages;
    long peakKiB = 0;
    std::vector<std::string> outputs;  ///< the files written, in order
    bool graph = false;                ///< --graph: the totals below are set
    GraphTotals graphTotals;
};

/// The run's choices as the summary reports them: the scheme and its step,
/// curves, pruning and a threshold given as a quantile.
void describeRun(const pipeline::RunOptions& options, Summary& s);

/// The result's topology, survivors, ends and junctions from the
/// skeletonizer's marks (bordered, 0 background).
void measureResult(Volume<unsigned char>& thinImg, Summary& s);

void printSummary(const Summary& s);
/// What the result is: "medial surfaces", "curves", "pruned ..." and so on.
std::string skeletonKind(const Summary& s);
/// Survivors over object voxels.
double survivedShare(const Summary& s);
/// The note when more than 10 % of the object survived the flux thinning:
/// a shell, and the thresholds that would thin it; empty otherwise.
std::string shellNote(const Summary& s);
/// The warning line when input and result differ in topology.
std::string topologyWarning(const Summary& s);
std::string summaryJson(const Summary& s);

/// Writes text to path, whole or not at all; false after printing why on
/// standard error.
bool writeText(const std::string& path, const std::string& text);

}  // namespace batch
}  // namespace fluxskel

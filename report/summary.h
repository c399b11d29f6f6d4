// The summary of a run: fluxskel-batch's text on standard output, the JSON
// of its --json file and of the Python module, and the warning when the
// topology changed. The run's choices are reported from its RunOptions.
#pragma once

#include <string>
#include <vector>

#include "graph/skeleton_graph.h"
#include "pipeline/pipeline.h"
#include "skeleton/branch_points.h"
#include "topology/object_topology.h"

namespace fluxskel {
namespace report {

struct Summary {
    std::string path;         ///< the model file
    int dims[3] = {0, 0, 0};  ///< the input grid, without the border
    /// What ran: threshold (or its quantile), method, scheme and step,
    /// curves, pruning.
    pipeline::RunOptions options;
    pipeline::RunResult run;  ///< the threshold used, flux statistics, collapse calls, mass, pruning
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

/// The result's topology, survivors, ends and junctions from the
/// skeletonizer's marks (bordered, 0 background).
void measureResult(Volume<unsigned char>& thinImg, Summary& s);

void printSummary(const Summary& s);
/// What the options make of an object: "medial surfaces", "curves",
/// "pruned ..." and so on.
std::string skeletonKind(const pipeline::RunOptions& options);
/// Survivors over object voxels.
/// What the result is, from its voxels: "curves", "medial surfaces",
/// "medial surfaces and curves", "a point" or "empty".
std::string resultKind(const Summary& s);
double survivedShare(const Summary& s);
/// The note when more than 10 % of the object survived the flux thinning:
/// a shell, and the thresholds that would thin it; empty otherwise.
std::string shellNote(const Summary& s);
/// The note when the skeleton is empty or keeps less than a ten-thousandth
/// of the object or fewer than three voxels a component; empty otherwise.
std::string degenerateNote(const Summary& s);
/// The warning line when input and result differ in topology.
std::string topologyWarning(const Summary& s);
std::string summaryJson(const Summary& s);
/// The JSON members of the thinning's rules and the pruning (`pruned` the
/// voxels it removed) and the skeleton's kind, each line ending ",\n":
/// the summary's and the label mode's.
std::string thinningJson(const pipeline::RunOptions& options, long long pruned);

/// JSON text of a string (quoted, escaped) and of a number (%.9g; null
/// when not finite), for the programs' other JSON files.
std::string jsonString(const std::string& s);
std::string jsonNumber(double v);
/// "q0.02" for a share of the object: the threshold's quantile as given.
std::string shareText(double share);

/// Writes text to path, whole or not at all; false after printing why on
/// standard error.
bool writeText(const std::string& path, const std::string& text);

}  // namespace report
}  // namespace fluxskel

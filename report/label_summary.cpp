/*
 * Builds one label's JSON object by appending members to a single string, with fractional values
 * passed through jsonNumber so that a non-finite one becomes null and the line stays parsable.
 */
#include "report/label_summary.h"

#include "report/summary.h"

namespace fluxskel {
namespace report {

namespace {

std::string topologyJson(const ObjectTopology& t) {
    return "{\"components\": " + std::to_string(t.components) + ", \"euler\": " + std::to_string(t.euler) + "}";
}

}  // namespace

std::string labelJson(const LabelSkeleton& l, const pipeline::RunResult& run, const pipeline::RunOptions& options) {
    std::string j = "{\"label\": " + std::to_string(l.box.label) + ", \"voxels\": " + std::to_string(l.box.voxels) +
                    ", \"surviving_voxels\": " + std::to_string(l.survivors) +
                    ", \"threshold_used\": " + jsonNumber(run.threshold);
    // Without pruning the key is absent, not 0, so a reader can tell "not pruned" from "pruned
    // nothing".
    if (options.prune) j += ", \"pruned\": " + std::to_string(run.pruned);
    j += ", \"topology\": {\"input\": " + topologyJson(l.before) + ", \"result\": " + topologyJson(l.after) +
         ", \"preserved\": " + (l.before.sameAs(l.after) ? "true" : "false") + "}";
    return j + ", \"seconds\": " + jsonNumber(l.seconds) + "}";
}

}  // namespace report
}  // namespace fluxskel

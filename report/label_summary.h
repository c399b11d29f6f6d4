// A label's entry of the label mode's JSON summary, as fluxskel-batch
// --labels --json lists it and fluxskel.skeletonize_labels returns it.
#pragma once

#include <string>

#include "pipeline/label_skeletons.h"
#include "pipeline/pipeline.h"

namespace fluxskel {
namespace report {

/// One line without indent: the label's voxels, survivors, threshold used,
/// pruned voxels (when options.prune), topology before and after, seconds.
std::string labelJson(const LabelSkeleton& l, const pipeline::RunResult& run, const pipeline::RunOptions& options);

}  // namespace report
}  // namespace fluxskel

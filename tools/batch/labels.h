// fluxskel-batch --labels: every label of a segmentation skeletonized on its
// own (tools/label_skeletons.h) by the pipeline's runCrop with the command
// line's RunOptions (threshold or the quantile of each label's flux,
// method, --curve, --prune, --spacing), the results written and summarised.
//
// Outputs (in the output folder), on the label volume's grid and with its
// geometry:
//  - skeleton.nrrd: the label at every skeleton voxel, 0 elsewhere (uint16,
//    uint32 when a label exceeds 65535);
//  - importance.nrrd (float32): the importance at the skeleton voxels;
//  - labels.tsv: one line per label, the table of the summary;
//  - with --graph FILE.csv: the branch tables of every label's skeleton graph
//    (graph/graph_files.h) in one file, a first column "label" added; the
//    branch and node numbers count within each label, positions are
//    spacing * voxel index of the label grid. Other graph formats are
//    refused in this mode;
//  - with --json FILE: the summary as JSON, with a section per label (its
//    voxels, survivors, threshold used, pruned voxels, topology, seconds).
// Each file is written under a temporary name and then renamed.
//
// The summary (standard output unless quiet) lists per label its voxels, the
// survivors, the topology (26-components and Euler number) of the label and
// of its skeleton, and the seconds; a label whose topology changed is named
// in a warning on standard error.
#pragma once

#include "tools/batch/options.h"

namespace fluxskel {
namespace batch {

/// The label mode on the parsed command line (o.run.perLabel): checks the three
/// arguments and the options, reads, skeletonizes, writes and reports.
/// Returns 0 or the exit status (kExitUsage, kExitNotLoaded for a file that
/// is no label volume, kExitWriteFailed) after printing why on standard
/// error.
int runLabels(const Options& o);

}  // namespace batch
}  // namespace fluxskel

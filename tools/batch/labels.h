// fluxskel-batch --labels: every label of a segmentation skeletonized on its
// own (pipeline/label_skeletons.h) by the pipeline's runCrop with the command
// line's RunOptions (threshold or the quantile of each label's flux,
// method, --curve, --prune, --spacing), the results written and summarised.
//
// Outputs (in the output folder), on the label volume's grid and with its
// geometry:
//  - skeleton.nrrd: the label at every skeleton voxel, 0 elsewhere (uint16,
//    uint32 when a label exceeds 65535);
//  - importance.nrrd (float32): the importance at the skeleton voxels;
//  - labels.tsv: one line per label, the table of the summary;
//  - with --graph: each label's skeleton graph (graph/graph_files.h) on the
//    label volume's grid, as the one-object run of that label measures it
//    (the file's origin and spacing, or the run's spacing): "DIR/" writes
//    DIR/L.swc for every label L, a path with "{label}" one file per label in
//    the format of its extension, any other .vtp, .json or .csv path the
//    graphs of all labels in one file; every node and branch carries its
//    label, numbers count within each label;
//  - with --json FILE: the summary as JSON, with a section per label (its
//    voxels, survivors, threshold used, pruned voxels, topology, seconds).
// Each file is written under a temporary name and then renamed.
//
// The summary (standard output unless quiet) gives the totals and the rows
// of labels.tsv that need a look: a changed topology (26-components and
// Euler number of the label and of its skeleton) or no skeleton voxel; a
// label whose topology changed is named in a warning on standard error. On
// a terminal, standard error shows the labels done while they run.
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

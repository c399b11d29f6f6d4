// fluxskel-batch --labels: every label of a segmentation skeletonized on its
// own (tools/label_skeletons.h), the results written and summarised.
//
// Outputs (in the output folder), on the label volume's grid and with its
// geometry:
//  - skeleton.nrrd: the label at every skeleton voxel, 0 elsewhere (uint16,
//    uint32 when a label exceeds 65535);
//  - importance.nrrd (float32): the importance at the skeleton voxels;
//  - labels.tsv: one line per label, the table of the summary.
// Each file is written under a temporary name and then renamed.
//
// The summary (standard output unless quiet) lists per label its voxels, the
// survivors, the topology (26-components and Euler number) of the label and
// of its skeleton, and the seconds; a label whose topology changed is named
// in a warning on standard error.
#pragma once

#include <string>

#include "distance/ft_3d_aniso.h"

namespace fluxskel {

struct LabelBatchOptions {
    std::string model;          ///< NRRD file of integer labels
    std::string outDir = ".";   ///< exists
    float threshold = 0;        ///< flux threshold of the end points
    bool corrected = false;     ///< curvature-corrected flux (unit spacing only)
    GridSpacing spacing;        ///< physical voxel size
    int threads = 1;            ///< labels skeletonized at a time
    bool quiet = false;
};

/// Exit statuses besides 0.
constexpr int kLabelExitNotLoaded = 2;   ///< the label file could not be read
constexpr int kLabelExitWriteFailed = 3; ///< an output could not be written

/// Reads, skeletonizes, writes and reports. Prints "fluxskel-batch: ..." on
/// standard error and returns the status on failure.
int runLabelBatch(const LabelBatchOptions& options);

}  // namespace fluxskel

// Every label of a segmentation skeletonized as an object of its own.
//
// Each non-zero label is cut out of the label volume in its bounding box
// plus a border of empty voxels (the readers' border of 2), as a byte volume
// with 255 at the label's voxels and 0 elsewhere: touching labels are
// background to each other and stay separate objects. The crops are
// skeletonized on the worker threads, largest box first, one crop per thread
// at a time, so memory grows with the threads times the largest box, not
// with the number of labels. The skeleton voxels are pasted back into the
// label volume's grid.
//
// Grid: the label volume's, x fastest (LabelVolume::index), no border.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "skeleton/collapseSkel3d.h"
#include "topology/object_topology.h"
#include "formats/label_volume.h"

namespace fluxskel {

/// A label's voxel count and bounding box lo .. hi (inclusive, x y z).
struct LabelBox {
    std::uint32_t label = 0;
    long long voxels = 0;
    int lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};

    long long boxVoxels(int border) const;
};

/// The non-zero labels of v in ascending order with their boxes.
std::vector<LabelBox> labelBoxes(const LabelVolume& v, int threads);

/// out = the box of `b` grown by `border` on every side (also beyond v's
/// edges), 255 where v holds b.label, else 0. Crop voxel (i, j, k) is voxel
/// (i + b.lo[0] - border, ...) of v.
void cropLabel(const LabelVolume& v, const LabelBox& b, int border, Volume<unsigned char>& out);

/// Skeletonizes the crop of `box` (made with the runner's border): init and
/// thinning of `sk` on `crop` (object > kObjectLevel). Afterwards
/// sk.thin_img is non-zero at the skeleton and sk.imp holds its importance.
/// Called on the worker threads, one label at a time per thread.
using CropSkeletonizer =
    std::function<void(const LabelBox& box, Volume<unsigned char>& crop, collapseSkel3d& sk)>;

/// One label's result.
struct LabelSkeleton {
    LabelBox box;
    long long survivors = 0;
    ObjectTopology before, after;  ///< of the label's crop and of its skeleton
    double seconds = 0;            ///< crop, skeletonization and topology
};

/// A skeleton voxel in the label volume's grid.
struct SkeletonVoxel {
    std::size_t index;  ///< LabelVolume::index
    std::uint32_t label;
    float importance;
    float distance;  ///< the skeletonizer's distance to the boundary (sk.dist)
};

struct LabelRun {
    std::vector<LabelSkeleton> labels;    ///< ascending label
    std::vector<SkeletonVoxel> skeleton;  ///< ascending index
};

/// Skeletonizes every label of v with `run` on `threads` threads (each
/// crop's own loops then run on one thread; the worker-thread setting is
/// restored afterwards). `border` >= 1. `progress`, when given, is called
/// after each label with the labels done so far and their number, one call
/// at a time.
using LabelProgress = std::function<void(long long done, long long total)>;
LabelRun skeletonizeLabels(const LabelVolume& v, int border, int threads, const CropSkeletonizer& run,
                           const LabelProgress& progress = nullptr);

/// Row (y, z) of the run's skeleton as labels (T = uint16_t or uint32_t) or
/// importance (T = float), zero off the skeleton: row holds v.w values.
template <class T>
void skeletonRow(const LabelRun& r, const LabelVolume& v, int y, int z, T* row);

}  // namespace fluxskel

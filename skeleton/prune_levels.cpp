// Pruning levels for an interactive viewer.
#include "skeleton/prune_levels.h"

#include <algorithm>
#include <cmath>

#include "skeleton/prune.h"

namespace fluxskel {

// Prunes to a level by restoring the marks captured on the first call, then turning the level into
// a rank among the sorted importances for pruneSkeleton; NaN importances stay out of the sort,
// whose ordering they would break.
float PruneLevels::apply(collapseSkel3d& skel, int level) {
    Volume<unsigned char>& marks = skel.thin_img;
    if (!captured_) {
        skeleton_ = marks;
        for (int z = 0; z < marks.getDepth(); ++z)
            for (int y = 0; y < marks.getHeight(); ++y)
                for (int x = 0; x < marks.getWidth(); ++x)
                    if (marks[z][y][x] && !std::isnan(skel.imp[z][y][x])) sorted_.push_back(skel.imp[z][y][x]);
        std::sort(sorted_.begin(), sorted_.end());
        captured_ = true;
    }
    level_ = level;
    marks = skeleton_;
    if (level == 0 || sorted_.empty()) return 0.0f;
    // Level 3 with 50 values gives ceil(7.5) = 8, so sorted_[7] becomes the value.
    const std::size_t k = std::size_t(std::ceil(double(level) / kLevels * double(sorted_.size())));
    const float value = sorted_[std::min(sorted_.size(), std::max<std::size_t>(k, 1)) - 1];
    pruneSkeleton(marks, skel.imp, skel.dist, value);
    return value;
}

}  // namespace fluxskel

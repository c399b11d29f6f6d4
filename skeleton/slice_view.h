// Direct addressing of a volume's voxels through one pointer per slice.
//
// vol[z][y][x] reads the slice's table of row pointers before the voxel, and
// in a spatially random order of visits those tables (one per slice of every
// volume) miss the caches as often as the voxels themselves. A slice's rows
// are one contiguous block, so its start pointer and the width suffice; the
// pointers of a whole volume take a few KiB and stay cached.
#pragma once

#include <cstddef>
#include <vector>

#include "volume/Volume.h"

namespace fluxskel {

template <class T>
class SliceView {
public:
    explicit SliceView(Volume<T>& v) : width_(v.getWidth()), height_(v.getHeight()), depth_(v.getDepth()) {
        slices_.reserve(v.slices.size());
        for (auto& s : v.slices) slices_.push_back(s.getPixels());
    }
    T* at(int x, int y, int z) const { return slices_[static_cast<std::size_t>(z)] + std::ptrdiff_t(y) * width_ + x; }
    T& operator()(int x, int y, int z) const { return *at(x, y, z); }
    int width() const { return int(width_); }
    int height() const { return height_; }
    int depth() const { return depth_; }

private:
    std::vector<T*> slices_;
    std::ptrdiff_t width_;
    int height_, depth_;
};

}  // namespace fluxskel

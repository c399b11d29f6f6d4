// Topology-safe pruning: simple voxels below an importance, lowest first.
#include "skeleton/prune.h"

#include <cmath>
#include <cstdint>
#include <queue>
#include <vector>

#include "skeleton/topology_masks.h"
#include "volume/fatal.h"

namespace fluxskel {
namespace {

const char* const kUnit = "prune";

struct Candidate {
    float importance;
    float order;
    std::uint32_t index;  // (z * h + y) * w + x
};

// std::priority_queue puts the largest on top: "a below b" when a comes later.
struct ComesLater {
    bool operator()(const Candidate& a, const Candidate& b) const {
        if (a.importance != b.importance) return a.importance > b.importance;
        if (a.order != b.order) return a.order > b.order;
        return a.index > b.index;
    }
};

template <class T, class U>
bool sameDims(const Volume<T>& a, const Volume<U>& b) {
    if (a.getDepth() != b.getDepth()) return false;
    return a.getDepth() == 0 || (a.getWidth() == b.getWidth() && a.getHeight() == b.getHeight());
}

bool objectOnOuterLayer(Volume<unsigned char>& marks) {
    const int w = marks.getWidth(), h = marks.getHeight(), d = marks.getDepth();
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y) {
            const unsigned char* row = marks[z][y];
            const bool outerRow = z == 0 || z == d - 1 || y == 0 || y == h - 1;
            for (int x = 0; x < w; ++x)
                if (row[x] != 0 && (outerRow || x == 0 || x == w - 1)) return true;
        }
    return false;
}

class Pruner {
public:
    Pruner(Volume<unsigned char>& marks, const Volume<float>& importance, const Volume<float>& order, float value,
           bool curve)
        : curve_(curve),
          marks_(marks),
          importance_(importance),
          order_(order),
          value_(value),
          w_(marks.getWidth()),
          h_(marks.getHeight()),
          queued_(std::size_t(w_) * h_ * marks.getDepth(), 0) {}

    long long run() {
        const int d = marks_.getDepth();
        for (int z = 1; z < d - 1; ++z)
            for (int y = 1; y < h_ - 1; ++y)
                for (int x = 1; x < w_ - 1; ++x) offer(x, y, z);
        long long removed = 0;
        while (!queue_.empty()) {
            const std::uint32_t i = queue_.top().index;
            queue_.pop();
            queued_[i] = 0;
            const int x = int(i % std::uint32_t(w_)), y = int((i / std::uint32_t(w_)) % std::uint32_t(h_)),
                      z = int(i / std::uint32_t(w_) / std::uint32_t(h_));
            // Earlier removals may have made it a connector or an end since it
            // was queued.
            if (!removable(x, y, z, importance_[z][y][x])) continue;
            marks_[z][y][x] = 0;
            ++removed;
            for (int dz = -1; dz <= 1; ++dz)
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) offer(x + dx, y + dy, z + dz);
        }
        return removed;
    }

private:
    // Simple, and below the value or (curve) not the end of a curve.
    bool removable(int x, int y, int z, float imp) {
        const std::uint32_t m = topo::blockMask(x, y, z, marks_);
        if (!topo::simpleMask(m)) return false;
        return !(imp >= value_) || (curve_ && !topo::endPointMask(m, true));
    }

    // Queues an object voxel that is removable now and not queued.
    void offer(int x, int y, int z) {
        if (marks_[z][y][x] == 0) return;
        const float imp = importance_[z][y][x];
        if (imp >= value_ && !curve_) return;
        const std::uint32_t i = std::uint32_t((std::size_t(z) * h_ + y) * w_ + x);
        if (queued_[i] || !removable(x, y, z, imp)) return;
        queued_[i] = 1;
        // NaN would break the heap's ordering; it goes first, as the lowest.
        queue_.push(Candidate{std::isnan(imp) ? -INFINITY : imp, order_[z][y][x], i});
    }

    const bool curve_;
    Volume<unsigned char>& marks_;
    const Volume<float>& importance_;
    const Volume<float>& order_;
    const float value_;
    const int w_, h_;
    std::vector<unsigned char> queued_;
    std::priority_queue<Candidate, std::vector<Candidate>, ComesLater> queue_;
};

}  // namespace

long long pruneSkeleton(Volume<unsigned char>& marks, const Volume<float>& importance, const Volume<float>& order,
                        float value, bool curve) {
    FLUXSKEL_CHECK(sameDims(marks, importance) && sameDims(marks, order), kUnit, "pruneSkeleton",
                   "volumes of the same dimensions");
    if (marks.getDepth() == 0) return 0;
    FLUXSKEL_CHECK(!objectOnOuterLayer(marks), kUnit, "pruneSkeleton", "no object voxel on the outermost layer");
    FLUXSKEL_CHECK(std::size_t(marks.getWidth()) * marks.getHeight() * marks.getDepth() <= 0xFFFFFFFFu, kUnit,
                   "pruneSkeleton", "voxel count fits 32 bits");
    return Pruner(marks, importance, order, value, curve).run();
}

}  // namespace fluxskel

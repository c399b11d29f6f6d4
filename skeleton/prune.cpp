// Topology-safe pruning: simple voxels below an importance, lowest first.
#include "skeleton/prune.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <queue>
#include <vector>

#include "skeleton/topology_masks.h"
#include "process/fatal.h"

namespace fluxskel {
namespace {

// Prunes a marked volume in place by deleting simple voxels through a priority queue, smallest
// importance first. pruneSkeleton validates the volumes and hands them to a Pruner, which holds
// references to them and adds two flag arrays indexed like Candidate::index. A peel fills the
// queue from a scan, then each removal offers its neighbours again until the queue is empty. Only
// between peels does demoteDetachedEnds flag further ends as below the value, which the next
// peel's scan then picks up.
const char* const kUnit = "prune";
const int kReach = 4;

struct Candidate {
    float importance;
    float order;
    std::uint32_t index;  // (z * h + y) * w + x
};

// std::priority_queue puts the largest on top: "a below b" when a comes later.
struct ComesLater {
    // The index settles full ties, so which of two equal candidates comes off first does not
    // depend on when they were pushed.
    bool operator()(const Candidate& a, const Candidate& b) const {
        if (a.importance != b.importance) return a.importance > b.importance;
        if (a.order != b.order) return a.order > b.order;
        return a.index > b.index;
    }
};

template <class T, class U>
bool sameDims(const Volume<T>& a, const Volume<U>& b) {
    // Two volumes of depth 0 match whatever their width and height; pruneSkeleton then returns 0.
    if (a.getDepth() != b.getDepth()) return false;
    return a.getDepth() == 0 || (a.getWidth() == b.getWidth() && a.getHeight() == b.getHeight());
}

bool objectOnOuterLayer(Volume<unsigned char>& marks) {
    const int w = marks.getWidth(), h = marks.getHeight(), d = marks.getDepth();
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y) {
            const unsigned char* row = marks[z][y];
            // In a row on a z or y face every x is on the outer layer; in other rows just the two
            // ends are.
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
          d_(marks.getDepth()),
          queued_(std::size_t(w_) * h_ * marks.getDepth(), 0),
          demoted_(queued_.size(), 0) {}

    long long run() {
        // The loop ends because each further round flags at least one end that was not flagged
        // before, and flags are never cleared.
        long long removed = peel();
        // Importance is never negative: at a value of 0 or less no end is
        // below it, however its importance went on.
        while (value_ > 0 && demoteDetachedEnds() > 0) removed += peel();
        return removed;
    }

private:
    long long peel() {
        const int d = marks_.getDepth();
        for (int z = 1; z < d - 1; ++z)
            for (int y = 1; y < h_ - 1; ++y)
                for (int x = 1; x < w_ - 1; ++x) offer(x, y, z);
        long long removed = 0;
        while (!queue_.empty()) {
            const std::uint32_t i = queue_.top().index;
            queue_.pop();
            // Cleared before the test, so a voxel rejected now can be queued again when a later
            // removal beside it makes it removable.
            queued_[i] = 0;
            // Inverts index(): with w = 10 and h = 8, voxel (3, 2, 1) has index (1 * 8 + 2) * 10 +
            // 3 = 103, and 103 % 10 = 3, 10 % 8 = 2, 103 / 10 / 8 = 1.
            const int x = int(i % std::uint32_t(w_)), y = int((i / std::uint32_t(w_)) % std::uint32_t(h_)),
                      z = int(i / std::uint32_t(w_) / std::uint32_t(h_));
            // Earlier removals may have made it a connector or an end since it
            // was queued.
            if (!removable(x, y, z, importance_[z][y][x])) continue;
            marks_[z][y][x] = 0;
            ++removed;
            // Whether a voxel is removable depends on marks in its own 3x3x3 block alone, so a
            // removal can change the answer just for these neighbours. The centre is 0 by now and
            // offer() drops it.
            for (int dz = -1; dz <= 1; ++dz)
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) offer(x + dx, y + dy, z + dz);
        }
        return removed;
    }

    std::uint32_t index(int x, int y, int z) const { return std::uint32_t((std::size_t(z) * h_ + y) * w_ + x); }

    // The negated comparison makes NaN count as below; a demoted end counts as below whatever its
    // importance.
    bool below(std::uint32_t i, float imp) const { return !(imp >= value_) || demoted_[i]; }

    // Simple, and below the value or (curve) not the end of a curve.
    bool removable(int x, int y, int z, float imp) {
        const std::uint32_t m = topo::blockMask(x, y, z, marks_);
        if (!topo::simpleMask(m)) return false;
        return below(index(x, y, z), imp) || (curve_ && !topo::endPointMask(m, true));
    }

    // An end whose importance went on to a voxel nearby that the skeleton
    // reaches only the long way round.
    bool detached(int x, int y, int z) {
        // A breadth-first walk over object voxels, at most R = 12 steps long, marks what the
        // skeleton reaches from the end. Then the box of r = 4 around the end is searched for an
        // unreached object voxel of at least equal importance. One 3 voxels away but 14 steps
        // along the skeleton, or in another component, makes the end detached; one reached in 12
        // steps does not.
        const int r = kReach, R = 3 * kReach, side = 2 * R + 1;
        std::vector<unsigned char> seen(std::size_t(side) * side * side, 0);
        // Offsets of -12 to 12 map to 0 to 24 on each axis; the end itself lands at (12 * 25 + 12)
        // * 25 + 12 = 7812, the middle of the 15625 cells.
        auto local = [&](int a, int b, int c) {
            return (std::size_t(c - z + R) * side + std::size_t(b - y + R)) * side + std::size_t(a - x + R);
        };
        std::vector<std::array<int, 4>> open = {{x, y, z, 0}};
        seen[local(x, y, z)] = 1;
        for (std::size_t k = 0; k < open.size(); ++k) {
            // A copy, since the push_back below may reallocate the list and would leave a
            // reference dangling.
            const auto p = open[k];
            if (p[3] == R) continue;
            for (int dz = -1; dz <= 1; ++dz)
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int a = p[0] + dx, b = p[1] + dy, c = p[2] + dz;
                        if (std::abs(a - x) > R || std::abs(b - y) > R || std::abs(c - z) > R) continue;
                        if (a < 0 || b < 0 || c < 0 || a >= w_ || b >= h_ || c >= d_ || !marks_[c][b][a]) continue;
                        if (seen[local(a, b, c)]) continue;
                        seen[local(a, b, c)] = 1;
                        open.push_back({a, b, c, p[3] + 1});
                    }
        }
        const float own = importance_[z][y][x];
        for (int c = std::max(0, z - r); c <= std::min(d_ - 1, z + r); ++c)
            for (int b = std::max(0, y - r); b <= std::min(h_ - 1, y + r); ++b)
                for (int a = std::max(0, x - r); a <= std::min(w_ - 1, x + r); ++a)
                    if (marks_[c][b][a] && !seen[local(a, b, c)] && importance_[c][b][a] >= own) return true;
        return false;
    }

    int demoteDetachedEnds() {
        int n = 0;
        for (int z = 1; z < d_ - 1; ++z)
            for (int y = 1; y < h_ - 1; ++y)
                for (int x = 1; x < w_ - 1; ++x) {
                    // The flood fill of detached() is the costly test and comes last. No marks
                    // change during this scan, so the ends flagged do not depend on the scan
                    // order.
                    if (!marks_[z][y][x] || below(index(x, y, z), importance_[z][y][x])) continue;
                    if (!topo::endPointMask(topo::blockMask(x, y, z, marks_), true) || !detached(x, y, z)) continue;
                    demoted_[index(x, y, z)] = 1;
                    ++n;
                }
        return n;
    }

    // Queues an object voxel that is removable now and not queued.
    void offer(int x, int y, int z) {
        // Must come first: a neighbour on the outermost layer is background and leaves here,
        // before removable() would read a block reaching outside the volume.
        if (marks_[z][y][x] == 0) return;
        const float imp = importance_[z][y][x];
        const std::uint32_t i = index(x, y, z);
        // Without curve_ a voxel that is not below can't be removable, which saves gathering its
        // block.
        if (!below(i, imp) && !curve_) return;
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
    const int w_, h_, d_;
    // 1 while the voxel has an entry in queue_, so a voxel is never in it twice. The constructor
    // sizes this from w_ and h_, and demoted_ from this, so the declaration order matters.
    std::vector<unsigned char> queued_;
    std::vector<unsigned char> demoted_;
    std::priority_queue<Candidate, std::vector<Candidate>, ComesLater> queue_;
};

}  // namespace

long long pruneSkeleton(Volume<unsigned char>& marks, const Volume<float>& importance, const Volume<float>& order,
                        float value, bool curve) {
    FLUXSKEL_CHECK(sameDims(marks, importance) && sameDims(marks, order), kUnit, "pruneSkeleton",
                   "volumes of the same dimensions");
    if (marks.getDepth() == 0) return 0;
    FLUXSKEL_CHECK(!objectOnOuterLayer(marks), kUnit, "pruneSkeleton", "no object voxel on the outermost layer");
    // index() narrows to 32 bits; in a larger volume two voxels could share an index and their
    // flags.
    FLUXSKEL_CHECK(std::size_t(marks.getWidth()) * marks.getHeight() * marks.getDepth() <= 0xFFFFFFFFu, kUnit,
                   "pruneSkeleton", "voxel count fits 32 bits");
    return Pruner(marks, importance, order, value, curve).run();
}

}  // namespace fluxskel

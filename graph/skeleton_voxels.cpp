#include "graph/skeleton_voxels.h"

#include <algorithm>
#include <cstdlib>

#include "graph/graph_measures.h"
#include "process/fatal.h"

namespace fluxskel {

SkeletonVoxels::SkeletonVoxels(const Volume<unsigned char>& marks, int border) {
    const int W = marks.getWidth(), H = marks.getHeight(), D = marks.getDepth();
    // The voxels in scan order; rowStart[y + H*z] is the first of row (y, z).
    std::vector<std::size_t> rowStart(std::size_t(H) * std::size_t(D) + 1, 0);
    for (int z = 0; z < D; ++z)
        for (int y = 0; y < H; ++y) {
            rowStart[std::size_t(y) + std::size_t(H) * z] = voxels_.size();
            const unsigned char* row = marks[z][y];
            for (int x = 0; x < W; ++x) {
                if (!row[x]) continue;
                if (x < border || y < border || z < border || x >= W - border || y >= H - border ||
                    z >= D - border)
                    fatal("SkeletonGraph", "buildSkeletonGraph", "skeleton voxels keep the border empty");
                voxels_.push_back(GraphVoxel{x, y, z});
            }
        }
    rowStart.back() = voxels_.size();
    // Neighbours from the nine rows around each voxel, each sorted by x.
    // Together with the bitwise flood fill of backgroundSides this replaced
    // a hash of the voxels and a cell-by-cell search: the graph of a
    // 393 000-voxel skeleton (the bunny at 256^3, threshold -1) took 0.48 s
    // instead of 0.79 s.
    const std::size_t n = voxels_.size();
    first_.assign(n + 1, 0);
    mask_.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const GraphVoxel& v = voxels_[i];
        first_[i] = nb_.size();
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy) {
                const std::size_t r = std::size_t(v.y + dy) + std::size_t(H) * std::size_t(v.z + dz);
                const auto end = voxels_.begin() + std::ptrdiff_t(rowStart[r + 1]);
                auto it = std::lower_bound(voxels_.begin() + std::ptrdiff_t(rowStart[r]), end, v.x - 1,
                                           [](const GraphVoxel& a, int x) { return a.x < x; });
                for (; it != end && it->x <= v.x + 1; ++it) {
                    const int dx = it->x - v.x;
                    if ((dx | dy | dz) == 0) continue;
                    const int bit = neighbourBit(dx, dy, dz);
                    nb_.push_back(int(it - voxels_.begin()));
                    nbBit_.push_back(std::uint8_t(bit));
                    mask_[i] |= std::uint32_t(1) << bit;
                }
            }
    }
    first_[n] = nb_.size();
}

namespace {

// Bit sets of the 3x3x3 block (bit neighbourBit(dx, dy, dz)).
struct BlockBits {
    std::uint32_t n18 = 0, faces = 0, xLow = 0, xHigh = 0, yLow = 0, yHigh = 0;
    BlockBits() {
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const std::uint32_t b = std::uint32_t(1) << neighbourBit(dx, dy, dz);
                    const int k = std::abs(dx) + std::abs(dy) + std::abs(dz);
                    if (k == 1 || k == 2) n18 |= b;
                    if (k == 1) faces |= b;
                    if (dx == -1) xLow |= b;
                    if (dx == 1) xHigh |= b;
                    if (dy == -1) yLow |= b;
                    if (dy == 1) yHigh |= b;
                }
    }
};

}  // namespace

int backgroundSides(std::uint32_t mask) {
    static const BlockBits bits;
    constexpr std::uint32_t kBlock = (std::uint32_t(1) << 27) - 1;
    // Flood fills of the background within the 18-neighbourhood, all six
    // face steps at once on the block's bits.
    std::uint32_t left = ~mask & bits.n18 & kBlock;
    int sides = 0;
    while (left & bits.faces) {
        const std::uint32_t seed = left & bits.faces;
        std::uint32_t comp = seed & (~seed + 1);  // its lowest face
        for (;;) {
            const std::uint32_t grown =
                (comp | ((comp << 1) & ~bits.xLow) | ((comp >> 1) & ~bits.xHigh) | ((comp << 3) & ~bits.yLow) |
                 ((comp >> 3) & ~bits.yHigh) | (comp << 9) | (comp >> 9)) &
                left;
            if (grown == comp) break;
            comp = grown;
        }
        left &= ~comp;
        ++sides;
    }
    return sides;
}

Sheets findSheets(const SkeletonVoxels& v) {
    Sheets s;
    const int n = v.size();
    s.sheet.assign(std::size_t(n), 0);
    std::vector<int> queue;
    for (int i = 0; i < n; ++i)
        if (v.degree(i) >= 2 && backgroundSides(v.mask(i)) >= 2) {
            s.sheet[i] = 1;
            queue.push_back(i);
        }
    // A neighbour stays a curve voxel only where a curve leaves the
    // sheet: one sheet neighbour and one other.
    while (!queue.empty()) {
        const int q = queue.back();
        queue.pop_back();
        v.forNeighbours(q, [&](int u, int) {
            if (s.sheet[u]) return;
            int onSheet = 0, other = 0;
            v.forNeighbours(u, [&](int w, int) { (s.sheet[w] ? onSheet : other) += 1; });
            if (onSheet == 1 && other == 1) return;
            s.sheet[u] = 1;
            queue.push_back(u);
        });
    }
    s.piece.assign(std::size_t(n), -1);
    for (int i = 0; i < n; ++i) {
        if (!s.sheet[i] || s.piece[i] >= 0) continue;
        const int p = int(s.pieces.size());
        s.pieces.emplace_back();
        std::vector<int> stack{i};
        s.piece[i] = p;
        while (!stack.empty()) {
            const int c = stack.back();
            stack.pop_back();
            s.pieces[p].push_back(c);
            v.forNeighbours(c, [&](int u, int) {
                if (s.sheet[u] && s.piece[u] < 0) s.piece[u] = p, stack.push_back(u);
            });
        }
    }
    return s;
}

}  // namespace fluxskel

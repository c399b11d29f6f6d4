#include "graph/skeleton_voxels.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include "graph/graph_measures.h"
#include "volume/fatal.h"

namespace fluxskel {

SkeletonVoxels::SkeletonVoxels(const Volume<unsigned char>& marks, int border) {
    const int W = marks.getWidth(), H = marks.getHeight(), D = marks.getDepth();
    for (int z = 0; z < D; ++z)
        for (int y = 0; y < H; ++y) {
            const unsigned char* row = marks[z][y];
            for (int x = 0; x < W; ++x) {
                if (!row[x]) continue;
                if (x < border || y < border || z < border || x >= W - border || y >= H - border ||
                    z >= D - border)
                    fatal("SkeletonGraph", "buildSkeletonGraph", "skeleton voxels keep the border empty");
                voxels_.push_back(GraphVoxel{x, y, z});
            }
        }
    const std::size_t n = voxels_.size();
    std::unordered_map<std::int64_t, int> id;
    id.reserve(n * 2);
    auto key = [&](int x, int y, int z) { return (std::int64_t(z) * H + y) * W + x; };
    for (std::size_t i = 0; i < n; ++i) id[key(voxels_[i].x, voxels_[i].y, voxels_[i].z)] = int(i);
    first_.assign(n + 1, 0);
    mask_.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const GraphVoxel& v = voxels_[i];
        first_[i] = nb_.size();
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if ((dx | dy | dz) == 0 || !marks[v.z + dz][v.y + dy][v.x + dx]) continue;
                    nb_.push_back(id[key(v.x + dx, v.y + dy, v.z + dz)]);
                    nbBit_.push_back(std::uint8_t(neighbourBit(dx, dy, dz)));
                    mask_[i] |= std::uint32_t(1) << neighbourBit(dx, dy, dz);
                }
    }
    first_[n] = nb_.size();
}

int backgroundSides(std::uint32_t mask) {
    int label[27];
    std::fill(label, label + 27, -1);
    int sides = 0, stack[27];
    for (int start = 0; start < 27; ++start) {
        const int sx = start % 3 - 1, sy = start / 3 % 3 - 1, sz = start / 9 - 1;
        if (std::abs(sx) + std::abs(sy) + std::abs(sz) != 1) continue;  // seeds: the faces
        if ((mask >> start) & 1 || label[start] >= 0) continue;
        int top = 0;
        stack[top++] = start;
        label[start] = sides;
        while (top > 0) {
            const int c = stack[--top];
            const int cx = c % 3 - 1, cy = c / 3 % 3 - 1, cz = c / 9 - 1;
            const int step[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
            for (const auto& s : step) {
                const int x = cx + s[0], y = cy + s[1], z = cz + s[2];
                if (std::abs(x) > 1 || std::abs(y) > 1 || std::abs(z) > 1) continue;
                const int k = std::abs(x) + std::abs(y) + std::abs(z);
                if (k < 1 || k > 2) continue;  // the 18-neighbourhood without the centre
                const int b = neighbourBit(x, y, z);
                if ((mask >> b) & 1 || label[b] >= 0) continue;
                label[b] = sides;
                stack[top++] = b;
            }
        }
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

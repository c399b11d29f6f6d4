// Helpers shared by the skeletonizer tests: independent reference
// computations written without the library's code.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "volume/Volume.h"

namespace skeltest {

/// Same dimensions and bit-identical voxels.
template <class T>
bool sameVolume(const Volume<T>& a, const Volume<T>& b) {
    if (a.slices.size() != b.slices.size()) return false;
    for (std::size_t z = 0; z < a.slices.size(); ++z) {
        const Image<T>& p = a.slices[z];
        const Image<T>& q = b.slices[z];
        if (p.width != q.width || p.height != q.height) return false;
        if (std::memcmp(p.pixels[0], q.pixels[0], sizeof(T) * p.width * p.height) != 0) return false;
    }
    return true;
}

/// Number of non-zero voxels.
inline long countObject(Volume<unsigned char>& v) {
    long n = 0;
    for (int z = 0; z < v.getDepth(); ++z)
        for (int y = 0; y < v.getHeight(); ++y)
            for (int x = 0; x < v.getWidth(); ++x) n += v[z][y][x] != 0;
    return n;
}

/// Components of the set {value != 0} == `object` under 26-adjacency
/// (object true) or 6-adjacency (object false), by breadth-first search.
inline int countComponents(Volume<unsigned char>& v, bool object) {
    const int w = v.getWidth(), h = v.getHeight(), d = v.getDepth();
    std::vector<char> seen(static_cast<std::size_t>(w) * h * d, 0);
    auto id = [&](int x, int y, int z) { return (static_cast<std::size_t>(z) * h + y) * w + x; };
    auto in = [&](int x, int y, int z) {
        return x >= 0 && y >= 0 && z >= 0 && x < w && y < h && z < d && ((v[z][y][x] != 0) == object);
    };
    int comps = 0;
    std::vector<std::array<int, 3>> stack;
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (!in(x, y, z) || seen[id(x, y, z)]) continue;
                ++comps;
                seen[id(x, y, z)] = 1;
                stack.push_back({x, y, z});
                while (!stack.empty()) {
                    auto c = stack.back();
                    stack.pop_back();
                    for (int dz = -1; dz <= 1; ++dz)
                        for (int dy = -1; dy <= 1; ++dy)
                            for (int dx = -1; dx <= 1; ++dx) {
                                const int k = std::abs(dx) + std::abs(dy) + std::abs(dz);
                                if (k == 0 || (!object && k != 1)) continue;
                                const int nx = c[0] + dx, ny = c[1] + dy, nz = c[2] + dz;
                                if (!in(nx, ny, nz) || seen[id(nx, ny, nz)]) continue;
                                seen[id(nx, ny, nz)] = 1;
                                stack.push_back({nx, ny, nz});
                            }
                }
            }
    return comps;
}

/// Euler characteristic of the union of the closed unit cubes of the object
/// voxels (the complex that matches 26-connectivity of the object):
/// vertices - edges + faces - cubes.
inline long eulerNumber(Volume<unsigned char>& v) {
    const int w = v.getWidth(), h = v.getHeight(), d = v.getDepth();
    auto obj = [&](int x, int y, int z) {
        return x >= 0 && y >= 0 && z >= 0 && x < w && y < h && z < d && v[z][y][x] != 0;
    };
    // A cell of the lattice has, per axis, either an integer position (a
    // lattice point, shared by the voxels on both sides) or a voxel extent.
    long chi = 0;
    for (int z = 0; z <= d; ++z)
        for (int y = 0; y <= h; ++y)
            for (int x = 0; x <= w; ++x)
                for (int mask = 0; mask < 8; ++mask) {
                    // bit set: the cell spans voxel x (resp. y, z) along that axis.
                    const bool sx = mask & 1, sy = mask & 2, sz = mask & 4;
                    if ((sx && x == w) || (sy && y == h) || (sz && z == d)) continue;
                    bool present = false;
                    for (int a = sx ? 0 : -1; a <= 0 && !present; ++a)
                        for (int b = sy ? 0 : -1; b <= 0 && !present; ++b)
                            for (int c = sz ? 0 : -1; c <= 0 && !present; ++c)
                                present = obj(x + a, y + b, z + c);
                    if (!present) continue;
                    const int dim = sx + sy + sz;
                    chi += (dim % 2 == 0) ? 1 : -1;
                }
    return chi;
}

/// Plain reference of the simple-point test on the 3x3x3 block `b`
/// (b[dz+1][dy+1][dx+1] true = object; the centre is ignored).
inline bool referenceSimple(const bool b[3][3][3]) {
    // Object: 26-components of the 26-neighbourhood.
    int label[3][3][3] = {};
    auto cellObj = [&](int x, int y, int z) { return !(x == 1 && y == 1 && z == 1) && b[z][y][x]; };
    int objComps = 0;
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) {
                if (!cellObj(x, y, z) || label[z][y][x]) continue;
                ++objComps;
                std::vector<std::array<int, 3>> st{{x, y, z}};
                label[z][y][x] = objComps;
                while (!st.empty()) {
                    auto c = st.back();
                    st.pop_back();
                    for (int nz = 0; nz < 3; ++nz)
                        for (int ny = 0; ny < 3; ++ny)
                            for (int nx = 0; nx < 3; ++nx) {
                                if (std::abs(nx - c[0]) > 1 || std::abs(ny - c[1]) > 1 || std::abs(nz - c[2]) > 1)
                                    continue;
                                if (!cellObj(nx, ny, nz) || label[nz][ny][nx]) continue;
                                label[nz][ny][nx] = objComps;
                                st.push_back({nx, ny, nz});
                            }
                }
            }
    // Background: 6-components of the background of the 18-neighbourhood
    // that contain a face neighbour.
    auto in18 = [&](int x, int y, int z) {
        const int k = std::abs(x - 1) + std::abs(y - 1) + std::abs(z - 1);
        return k == 1 || k == 2;
    };
    int seen[3][3][3] = {};
    int bgComps = 0;
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) {
                if (!in18(x, y, z) || b[z][y][x] || seen[z][y][x]) continue;
                bool touchesFace = false;
                std::vector<std::array<int, 3>> st{{x, y, z}};
                seen[z][y][x] = 1;
                while (!st.empty()) {
                    auto c = st.back();
                    st.pop_back();
                    if (std::abs(c[0] - 1) + std::abs(c[1] - 1) + std::abs(c[2] - 1) == 1) touchesFace = true;
                    const int off[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
                    for (auto& o : off) {
                        const int nx = c[0] + o[0], ny = c[1] + o[1], nz = c[2] + o[2];
                        if (nx < 0 || ny < 0 || nz < 0 || nx > 2 || ny > 2 || nz > 2) continue;
                        if (!in18(nx, ny, nz) || b[nz][ny][nx] || seen[nz][ny][nx]) continue;
                        seen[nz][ny][nx] = 1;
                        st.push_back({nx, ny, nz});
                    }
                }
                if (touchesFace) ++bgComps;
            }
    return objComps == 1 && bgComps == 1;
}

/// The block of vol around (x, y, z) as booleans.
inline void blockOf(Volume<unsigned char>& vol, int x, int y, int z, bool b[3][3][3]) {
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) b[dz + 1][dy + 1][dx + 1] = vol[z + dz][y + dy][x + dx] != 0;
}

// The nine planes through the centre of a 3x3x3 block, each as a test of a
// neighbour's offset (the planes of the end-point test).
using PlaneTest = bool (*)(int dx, int dy, int dz);
inline const PlaneTest kCentrePlanes[9] = {
    [](int, int dy, int) { return dy == 0; },      [](int, int, int dz) { return dz == 0; },
    [](int dx, int, int) { return dx == 0; },      [](int dx, int, int dz) { return dx == dz; },
    [](int dx, int, int dz) { return dx == -dz; }, [](int, int dy, int dz) { return dy == dz; },
    [](int, int dy, int dz) { return dy == -dz; }, [](int dx, int dy, int) { return dx == -dy; },
    [](int dx, int dy, int) { return dx == dy; },
};

}  // namespace skeltest

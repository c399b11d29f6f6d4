#include "isosurface/CIsoSurface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/shapes.h"
#include "volume/Volume.h"

namespace {

// The cell geometry, restated independently of the implementation.
constexpr int kCorner[8][3] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0},
                               {0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}};
constexpr int kEdge[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                              {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

using Tables = CIsoSurface<unsigned char>;

std::vector<int> rowEntries(int index) {
    std::vector<int> out;
    for (int k = 0; k < 16 && Tables::m_triTable[index][k] != -1; ++k)
        out.push_back(Tables::m_triTable[index][k]);
    return out;
}

// Directed edges (u, v) of the triangles of one table row, with their counts.
std::map<std::pair<int, int>, int> directedEdges(const std::vector<int>& row) {
    std::map<std::pair<int, int>, int> d;
    for (std::size_t t = 0; t + 2 < row.size(); t += 3)
        for (int k = 0; k < 3; ++k) ++d[{row[t + k], row[t + (k + 1) % 3]}];
    return d;
}

// The faces of the cube: corners and edges with coordinate `axis` equal to `side`.
struct Face {
    std::vector<int> corners, edges;
};
Face cubeFace(int axis, int side) {
    Face f;
    for (int c = 0; c < 8; ++c)
        if (kCorner[c][axis] == side) f.corners.push_back(c);
    for (int e = 0; e < 12; ++e)
        if (kCorner[kEdge[e][0]][axis] == side && kCorner[kEdge[e][1]][axis] == side)
            f.edges.push_back(e);
    return f;
}
bool onFace(const Face& f, int e) {
    for (int x : f.edges)
        if (x == e) return true;
    return false;
}

TEST(IsoSurfaceTables, EdgeTableMarksTheEdgesWhoseCornersDiffer) {
    for (int i = 0; i < 256; ++i) {
        int mask = 0;
        for (int e = 0; e < 12; ++e)
            if (((i >> kEdge[e][0]) & 1) != ((i >> kEdge[e][1]) & 1)) mask |= 1 << e;
        EXPECT_EQ(Tables::m_edgeTable[i], mask) << "cube index " << i;
    }
    const int head[4] = {0x0, 0x109, 0x203, 0x30a};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(Tables::m_edgeTable[k], head[k]);
        EXPECT_EQ(Tables::m_edgeTable[255 - k], head[k]);
    }
}

TEST(IsoSurfaceTables, RowsAreTrianglesOverExactlyTheCutEdges) {
    int total = 0;
    for (int i = 0; i < 256; ++i) {
        const std::vector<int> row = rowEntries(i);
        ASSERT_EQ(row.size() % 3, 0u) << "row " << i;
        ASSERT_LE(row.size(), 15u) << "row " << i;
        for (std::size_t k = row.size(); k < 16; ++k) EXPECT_EQ(Tables::m_triTable[i][k], -1);
        int used = 0;
        for (int e : row) {
            ASSERT_GE(e, 0);
            ASSERT_LE(e, 11);
            used |= 1 << e;
        }
        EXPECT_EQ(used, Tables::m_edgeTable[i]) << "row " << i;
        for (std::size_t t = 0; t < row.size(); t += 3)
            EXPECT_TRUE(row[t] != row[t + 1] && row[t] != row[t + 2] && row[t + 1] != row[t + 2])
                << "row " << i;
        total += static_cast<int>(row.size() / 3);
    }
    EXPECT_EQ(total, 820);
    EXPECT_TRUE(rowEntries(0).empty());
    EXPECT_TRUE(rowEntries(255).empty());

    const std::pair<int, std::vector<int>> known[] = {{1, {0, 8, 3}},
                                                      {2, {0, 1, 9}},
                                                      {3, {1, 8, 3, 9, 8, 1}},
                                                      {7, {2, 8, 3, 2, 10, 8, 10, 9, 8}},
                                                      {254, {0, 3, 8}}};
    for (const auto& k : known) EXPECT_EQ(rowEntries(k.first), k.second) << "row " << k.first;
}

TEST(IsoSurfaceTables, EveryInstantiationHasTheSameTables) {
    const auto same = [](const int* a, const int* b, std::size_t n) {
        return std::memcmp(a, b, n * sizeof(int)) == 0;
    };
    const int* e = &Tables::m_edgeTable[0];
    const int* t = &Tables::m_triTable[0][0];
    EXPECT_TRUE(same(e, CIsoSurface<char>::m_edgeTable, 256));
    EXPECT_TRUE(same(e, CIsoSurface<short>::m_edgeTable, 256));
    EXPECT_TRUE(same(e, CIsoSurface<unsigned short>::m_edgeTable, 256));
    EXPECT_TRUE(same(e, CIsoSurface<float>::m_edgeTable, 256));
    EXPECT_TRUE(same(t, &CIsoSurface<char>::m_triTable[0][0], 4096));
    EXPECT_TRUE(same(t, &CIsoSurface<short>::m_triTable[0][0], 4096));
    EXPECT_TRUE(same(t, &CIsoSurface<unsigned short>::m_triTable[0][0], 4096));
    EXPECT_TRUE(same(t, &CIsoSurface<float>::m_triTable[0][0], 4096));
}

// Within a cell, every row is a set of oriented disks: an inner edge is used
// by two triangles in opposite directions and never lies in a cube face (or
// two neighbouring cells could both use it), and an edge used once lies in a
// face. Across cells, the boundary on a face depends on that face's four
// corners only and is met in the opposite direction from the other side, so
// that neighbouring cells always close the surface between them.
TEST(IsoSurfaceTables, RowsAreOrientedDisksThatAgreeAcrossEveryFace) {
    std::vector<Face> faces;
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) faces.push_back(cubeFace(axis, side));

    for (int i = 0; i < 256; ++i) {
        const auto d = directedEdges(rowEntries(i));
        for (const auto& [edge, count] : d) {
            ASSERT_EQ(count, 1) << "row " << i << " repeats a directed edge";
            const bool inner = d.count({edge.second, edge.first}) != 0;
            int faceCount = 0;
            for (const Face& f : faces) faceCount += onFace(f, edge.first) && onFace(f, edge.second);
            EXPECT_EQ(faceCount, inner ? 0 : 1)
                << "row " << i << " edge " << edge.first << "-" << edge.second;
        }
    }

    using Segments = std::set<std::pair<int, int>>;
    for (int axis = 0; axis < 3; ++axis) {
        const Face low = cubeFace(axis, 0), high = cubeFace(axis, 1);
        // The corner of the high face across from each corner, and the edge
        // of the low face across from each edge of the high face.
        int across[8] = {};
        for (int c : low.corners)
            for (int h : high.corners) {
                bool same = true;
                for (int k = 0; k < 3; ++k) same = same && (k == axis || kCorner[c][k] == kCorner[h][k]);
                if (same) across[c] = h, across[h] = c;
            }
        int edgeAcross[12] = {};
        for (int e : high.edges)
            for (int l : low.edges) {
                const int a = across[kEdge[e][0]], b = across[kEdge[e][1]];
                if ((kEdge[l][0] == a && kEdge[l][1] == b) || (kEdge[l][0] == b && kEdge[l][1] == a))
                    edgeAcross[e] = l;
            }
        std::map<int, Segments> seenLow, seenHigh;
        for (int i = 0; i < 256; ++i) {
            int codeLow = 0, codeHigh = 0;
            for (int k = 0; k < 4; ++k) {
                codeLow |= ((i >> low.corners[k]) & 1) << k;
                codeHigh |= ((i >> across[low.corners[k]]) & 1) << k;
            }
            const auto d = directedEdges(rowEntries(i));
            Segments onLow, onHigh;  // both in the low face's edge numbers
            for (const auto& entry : d) {
                const auto& [u, v] = entry.first;
                if (d.count({v, u})) continue;
                if (onFace(low, u) && onFace(low, v)) onLow.insert({u, v});
                if (onFace(high, u) && onFace(high, v)) onHigh.insert({edgeAcross[u], edgeAcross[v]});
            }
            const auto agree = [&](std::map<int, Segments>& seen, int code, const Segments& s) {
                const auto it = seen.emplace(code, s).first;
                EXPECT_EQ(it->second, s) << "axis " << axis << " face code " << code << " row " << i;
            };
            agree(seenLow, codeLow, onLow);
            agree(seenHigh, codeHigh, onHigh);
        }
        ASSERT_EQ(seenLow.size(), 16u);
        for (const auto& [code, segs] : seenLow) {
            Segments reversed;
            for (const auto& [u, v] : segs) reversed.insert({v, u});
            EXPECT_EQ(seenHigh[code], reversed) << "axis " << axis << " face code " << code;
        }
    }
}

}  // namespace

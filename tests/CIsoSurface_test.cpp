/*
 * Checks a marching cubes surface builder from its lookup tables up to whole meshes. The cube's
 * corners and edges are listed here a second time, and the table tests derive from them what the
 * edge and triangle tables must hold. The build tests then feed small grids of several sample
 * types through GenerateSurface and compare the result with a brute-force search for cut edges and
 * with a slower map-based build in Probe. Later tests cover edge numbering, normals at extreme
 * scales, and the closedness and Euler characteristic of surfaces from shapes and random grids.
 * One rule runs through all of it: a sample counts as inside a cell's index only when it is
 * strictly below the level.
 */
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

#include "process/worker_threads.h"
#include "tools/shapes.h"
#include "volume/Volume.h"

namespace {

// The cell geometry, restated independently of the implementation.
constexpr int kCorner[8][3] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0},
                               {0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}};
// Bit e of an m_edgeTable entry and the value e in an m_triTable row both mean the edge listed
// here at position e. Edges 0 to 3 lie in the z = 0 face, 4 to 7 in the z = 1 face, and 8 to 11
// join the two.
constexpr int kEdge[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                              {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

using Tables = CIsoSurface<unsigned char>;

std::vector<int> rowEntries(int index) {
    std::vector<int> out;
    // The bound of 16 is the row's width, so a row that lacks its -1 is read to its end and not
    // beyond; the size check on the rows then reports it.
    for (int k = 0; k < 16 && Tables::m_triTable[index][k] != -1; ++k)
        out.push_back(Tables::m_triTable[index][k]);
    return out;
}

// Directed edges (u, v) of the triangles of one table row, with their counts.
std::map<std::pair<int, int>, int> directedEdges(const std::vector<int>& row) {
    // The row {0, 8, 3} gives (0, 8), (8, 3) and (3, 0), each once. The direction is kept because
    // the winding of a triangle shows only in it.
    std::map<std::pair<int, int>, int> d;
    // Written as t + 2 < size and not t < size - 2, since size is unsigned and the subtraction
    // would wrap around for an empty row.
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
    // An edge belongs to the face only if both its ends do, which gives four edges a face; an edge
    // that merely touches the face with one end stays out.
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
        // The expected mask is built from the corner bits alone. For index 1 only corner 0 is
        // below, so the edges that end there, 0, 3 and 8, are cut: 1 + 8 + 256 = 0x109.
        int mask = 0;
        for (int e = 0; e < 12; ++e)
            if (((i >> kEdge[e][0]) & 1) != ((i >> kEdge[e][1]) & 1)) mask |= 1 << e;
        EXPECT_EQ(Tables::m_edgeTable[i], mask) << "cube index " << i;
    }
    // Index 255 - k has every corner bit flipped, which leaves the same pairs of corners different
    // and so the same edges cut. The literal values also guard against a mistake shared by kEdge
    // and the loop above.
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
        // A row holds at most five triangles, 15 entries, so at least one of its 16 places is -1
        // and a reader that stops at the first -1 stays inside the row.
        for (std::size_t k = row.size(); k < 16; ++k) EXPECT_EQ(Tables::m_triTable[i][k], -1);
        int used = 0;
        for (int e : row) {
            ASSERT_GE(e, 0);
            ASSERT_LE(e, 11);
            used |= 1 << e;
        }
        // The two tables must name the same edges. A triangle over an edge the mask leaves out
        // would refer to a vertex that is not created, and an edge in the mask that no triangle
        // uses would leave a loose vertex.
        EXPECT_EQ(used, Tables::m_edgeTable[i]) << "row " << i;
        for (std::size_t t = 0; t < row.size(); t += 3)
            EXPECT_TRUE(row[t] != row[t + 1] && row[t] != row[t + 2] && row[t + 1] != row[t + 2])
                << "row " << i;
        total += static_cast<int>(row.size() / 3);
    }
    // The sum over the whole table catches a triangle added or lost in a row that still touches
    // each of its cut edges.
    EXPECT_EQ(total, 820);
    EXPECT_TRUE(rowEntries(0).empty());
    EXPECT_TRUE(rowEntries(255).empty());

    // These rows pin the winding itself, which a check for mere consistency could not tell from
    // its mirror image. Rows 1 and 254 cut the same three edges, yet list them as 0, 8, 3 and 0,
    // 3, 8, because the inside has changed sides.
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
    // The tables are static members of a class template, so each sample type has its own copy. The
    // triangle table is compared as one run of 256 * 16 = 4096 ints.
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
            // The edge is inner if the same row also holds it in the opposite direction, that is,
            // if a second triangle of this cell lies on its other side.
            const bool inner = d.count({edge.second, edge.first}) != 0;
            int faceCount = 0;
            // Adds one for each face that contains both cut edges. Two different cube edges share
            // at most one face, so the count is 0 or 1.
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
                // Two corners are opposite when they agree in both coordinates other than the
                // axis. Along x this pairs corner 0 with 3 and corner 1 with 2.
                bool same = true;
                for (int k = 0; k < 3; ++k) same = same && (k == axis || kCorner[c][k] == kCorner[h][k]);
                if (same) across[c] = h, across[h] = c;
            }
        int edgeAcross[12] = {};
        for (int e : high.edges)
            for (int l : low.edges) {
                // Both orders of the ends are tried because kEdge runs round the cube. Along x,
                // edge 2 is {2, 3} and maps to corners {1, 0}, while its partner, edge 0, is
                // stored as {0, 1}.
                const int a = across[kEdge[e][0]], b = across[kEdge[e][1]];
                if ((kEdge[l][0] == a && kEdge[l][1] == b) || (kEdge[l][0] == b && kEdge[l][1] == a))
                    edgeAcross[e] = l;
            }
        std::map<int, Segments> seenLow, seenHigh;
        for (int i = 0; i < 256; ++i) {
            // Bit k of either code stands for the same place on the face, since the high face is
            // read through the corners opposite the low ones. Equal codes therefore describe the
            // four samples two neighbouring cells share, one seeing them on its high face and the
            // other on its low face.
            int codeLow = 0, codeHigh = 0;
            for (int k = 0; k < 4; ++k) {
                codeLow |= ((i >> low.corners[k]) & 1) << k;
                codeHigh |= ((i >> across[low.corners[k]]) & 1) << k;
            }
            const auto d = directedEdges(rowEntries(i));
            Segments onLow, onHigh;  // both in the low face's edge numbers
            for (const auto& entry : d) {
                const auto& [u, v] = entry.first;
                // An edge whose reverse is in the same row is closed off inside the cell; only the
                // others need a partner in the neighbour.
                if (d.count({v, u})) continue;
                if (onFace(low, u) && onFace(low, v)) onLow.insert({u, v});
                if (onFace(high, u) && onFace(high, v)) onHigh.insert({edgeAcross[u], edgeAcross[v]});
            }
            // The first row with a given code stores its segments, since emplace leaves an
            // existing entry alone, and each later row with that code is compared with them. That
            // proves the segments do not depend on the four corners off the face.
            const auto agree = [&](std::map<int, Segments>& seen, int code, const Segments& s) {
                const auto it = seen.emplace(code, s).first;
                EXPECT_EQ(it->second, s) << "axis " << axis << " face code " << code << " row " << i;
            };
            agree(seenLow, codeLow, onLow);
            agree(seenHigh, codeHigh, onHigh);
        }
        // Four corner bits allow 16 codes, and all of them have to turn up, or the loop below
        // would pass over some unseen.
        ASSERT_EQ(seenLow.size(), 16u);
        // Row 1 is {0, 8, 3} and crosses the low x face as (0, 8). A neighbour that meets it
        // there, with only that corner of its high face below, must give (8, 0) in the same edge
        // numbers, so that the two triangles run along the shared edge in opposite directions.
        for (const auto& [code, segs] : seenLow) {
            Segments reversed;
            for (const auto& [u, v] : segs) reversed.insert({v, u});
            EXPECT_EQ(seenHigh[code], reversed) << "axis " << axis << " face code " << code;
        }
    }
}

// --- the surface build ----------------------------------------------------------

// Opens the protected steps, and builds a surface the plain way for
// comparison: the ordered map of edge ids, the cell ownership of cut edges
// and the map-based renaming.
template <class T>
class Probe : public CIsoSurface<T> {
public:
    using Base = CIsoSurface<T>;
    using Base::CalculateIntersection;
    using Base::CalculateNormals;
    using Base::GetEdgeID;
    using Base::GetVertexID;

    // Leaves its result in the same members as GenerateSurface, so both can be compared array by
    // array. Vertices are first collected under their edge ids and triangles hold those ids; only
    // the renaming at the end turns them into consecutive indices.
    void GenerateWithMap(const T* s, T level, std::uint32_t cx, std::uint32_t cy, std::uint32_t cz,
                         float lx, float ly, float lz) {
        if (this->m_valid) this->DeleteSurface();
        // The sizes, lengths, samples and level are stored before the loop because GetEdgeID and
        // CalculateIntersection are given only a cell and an edge number and have to take the rest
        // from the object.
        this->m_cellsX = cx;
        this->m_cellsY = cy;
        this->m_cellsZ = cz;
        this->m_cellLengthX = lx;
        this->m_cellLengthY = ly;
        this->m_cellLengthZ = lz;
        this->m_scalarField = s;
        this->m_isoLevel = level;
        for (std::uint32_t z = 0; z < cz; ++z)
            for (std::uint32_t y = 0; y < cy; ++y)
                for (std::uint32_t x = 0; x < cx; ++x) {
                    int index = 0;
                    for (int c = 0; c < 8; ++c) {
                        // There is one more grid point than cells along each axis, hence the
                        // strides cx + 1 and cy + 1.
                        const std::size_t g = (x + kCorner[c][0]) +
                                              (cx + 1) * ((y + kCorner[c][1]) + (cy + 1) * (z + kCorner[c][2]));
                        if (s[g] < level) index |= 1 << c;
                    }
                    const int m = Base::m_edgeTable[index];
                    // Adds the vertex on edge e if this cell cuts it. The key is the grid-wide
                    // edge id, so walking the map later gives the vertices in ascending id.
                    const auto add = [&](std::uint32_t e) {
                        if (m & (1 << e))
                            this->m_vertexMap.insert({GetEdgeID(x, y, z, e), CalculateIntersection(x, y, z, e)});
                    };
                    // Each cell adds the x-, y- and z-edge that leave its lowest corner. Its other
                    // nine edges are the lowest-corner edges of some neighbour, except at the far
                    // end of the grid, where no such neighbour exists and the cell adds them
                    // itself. Edge 2, for example, is edge 0 of the cell at x + 1, so it is added
                    // here only when x == cx - 1.
                    add(3), add(0), add(8);
                    if (x == cx - 1) add(2), add(11);
                    if (y == cy - 1) add(1), add(9);
                    if (z == cz - 1) add(4), add(7);
                    if (x == cx - 1 && y == cy - 1) add(10);
                    if (x == cx - 1 && z == cz - 1) add(6);
                    if (y == cy - 1 && z == cz - 1) add(5);
                    const int* t = Base::m_triTable[index];
                    // The triangles keep edge ids for now, because a vertex has no final index
                    // until all cells are done. GetVertexID is three times the grid point's
                    // number, hence the division.
                    for (int k = 0; t[k] != -1; k += 3)
                        this->m_triangles.push_back(TRIANGLE{{GetEdgeID(x, y, z, t[k]), GetEdgeID(x, y, z, t[k + 1]),
                                                              GetEdgeID(x, y, z, t[k + 2])},
                                                             GetVertexID(x, y, z) / 3});
                }
        // CalculateNormals works on the final vertex and index arrays, so it has to follow the
        // renaming.
        this->RenameVerticesAndTriangles();
        CalculateNormals();
        this->m_valid = true;
    }
};

// Sample values per type: one below the level, the level, one above. The
// pairs are chosen so that a comparison in the wrong signedness or after a
// conversion to an integer puts them on the wrong side.
template <class T>
struct Levels;
template <>
struct Levels<short> {
    // Read as unsigned, -1000 and -10 become 64536 and 65526, and 300 would fall below the level.
    static constexpr short below = -1000, level = -10, above = 300;
};
template <>
struct Levels<unsigned short> {
    // Read as signed, 40000 becomes -25536 and would fall below the level of 200.
    static constexpr unsigned short below = 100, level = 200, above = 40000;
};
template <>
struct Levels<char> {
    // Read as unsigned bytes these are 156, 206 and 10, so the sample above the level would land
    // below it.
    static constexpr char below = -100, level = -50, above = 10;
};
template <>
struct Levels<unsigned char> {
    // Read as signed bytes the level becomes -106, and 100 would no longer be below it.
    static constexpr unsigned char below = 100, level = 150, above = 200;
};
template <>
struct Levels<float> {
    // Cut to integers all three become 0, and -0.5 would no longer be below the level.
    static constexpr float below = -0.5f, level = 0.25f, above = 0.75f;
};

// A grid size counted in cells, as GenerateSurface takes it; the sample array has one point more
// along each axis. {3, 2, 4} needs 4 * 3 * 5 = 60 samples.
struct Dims {
    std::uint32_t cx, cy, cz;
    std::size_t points() const { return std::size_t(cx + 1) * (cy + 1) * (cz + 1); }
    // x runs fastest, then y, then z. In a grid of 2 x 2 x 2 cells the middle point (1, 1, 1) is
    // number 1 + 3 * (1 + 3) = 13 of 27.
    std::size_t index(std::size_t x, std::size_t y, std::size_t z) const {
        return x + (cx + 1) * (y + (cy + 1) * z);
    }
};

// A grid of samples below the level with probability p, else at the level
// or above it; with `pad` the outermost layer is above, so the surface stays
// off the grid's faces.
template <class T>
std::vector<T> randomGrid(const Dims& d, double p, unsigned seed, bool pad = false) {
    std::mt19937 rng(seed);
    std::bernoulli_distribution isBelow(p), atLevel(0.5);
    std::vector<T> s(d.points());
    for (std::size_t z = 0; z <= d.cz; ++z)
        for (std::size_t y = 0; y <= d.cy; ++y)
            for (std::size_t x = 0; x <= d.cx; ++x) {
                const bool border = x == 0 || y == 0 || z == 0 || x == d.cx || y == d.cy || z == d.cz;
                // The draw comes before the padding test, so a border point uses up a random
                // number too. A padded border point can come out at the level as well as above it;
                // neither counts as below, so no grid edge within the border is cut.
                const bool b = isBelow(rng) && !(pad && border);
                s[d.index(x, y, z)] = b ? Levels<T>::below : atLevel(rng) ? Levels<T>::level : Levels<T>::above;
            }
    return s;
}

template <class T>
class IsoSurfaceBuild : public ::testing::Test {};
using SampleTypes = ::testing::Types<short, unsigned short, float, char, unsigned char>;
TYPED_TEST_SUITE(IsoSurfaceBuild, SampleTypes);

TYPED_TEST(IsoSurfaceBuild, GridsWithoutCutEdgesGiveValidEmptySurfaces) {
    using T = TypeParam;
    const T lv = Levels<T>::level;
    struct Case {
        const char* what;
        Dims dims;
        T fill;
        bool cutInside;  // one below sample in the first slice
    };
    // The last two cases have samples but no cells: {3, 2, 0} holds 4 * 3 * 1 = 12 points. Their
    // one sample below the level differs from its neighbours, yet with no cell to look at it
    // nothing may be produced. The surface still has to count as valid, as empty is a result and
    // not a failure.
    const Case cases[] = {{"all below", {3, 2, 4}, Levels<T>::below, false},
                          {"all at the level", {3, 2, 4}, lv, false},
                          {"all above", {3, 2, 4}, Levels<T>::above, false},
                          {"one slice deep", {3, 2, 0}, Levels<T>::above, true},
                          {"no cell along x", {0, 3, 3}, Levels<T>::above, true}};
    for (const Case& c : cases) {
        std::vector<T> s(c.dims.points(), c.fill);
        if (c.cutInside) s[c.dims.index(0, 1, 0)] = Levels<T>::below;
        CIsoSurface<T> surf;
        surf.GenerateSurface(s.data(), lv, c.dims.cx, c.dims.cy, c.dims.cz, 1, 1, 1);
        EXPECT_TRUE(surf.IsSurfaceValid()) << c.what;
        EXPECT_EQ(surf.m_vertexCount, 0u) << c.what;
        EXPECT_EQ(surf.m_triangleCount, 0u) << c.what;
        EXPECT_EQ(surf.m_normalCount, 0u) << c.what;
        // Starting from -1 shows that the call really writes the lengths. With cells of length 1
        // each length equals the number of cells.
        float lx = -1, ly = -1, lz = -1;
        EXPECT_EQ(surf.GetVolumeLengths(lx, ly, lz), 1);
        EXPECT_EQ(lx, float(c.dims.cx));
        EXPECT_EQ(lz, float(c.dims.cz));
    }
}

// One grid point below the level inside the grid: an octahedron of 8
// triangles over the midpoints of the six edges leaving the point, with
// normals pointing at the point.
TYPED_TEST(IsoSurfaceBuild, SinglePointBelowGivesAnOctahedronAroundIt) {
    using T = TypeParam;
    const Dims d{2, 2, 2};
    std::vector<T> s(d.points(), Levels<T>::above);
    s[d.index(1, 1, 1)] = Levels<T>::below;
    // Three different lengths, so that a mix-up of axes moves a vertex.
    const float len[3] = {0.5f, 2.0f, 3.0f};
    CIsoSurface<T> surf;
    surf.GenerateSurface(s.data(), Levels<T>::level, 2, 2, 2, len[0], len[1], len[2]);
    ASSERT_EQ(surf.m_vertexCount, 6u);
    ASSERT_EQ(surf.m_triangleCount, 8u);
    ASSERT_EQ(surf.m_normalCount, 6u);
    // Ascending edge id: the -x, -y, -z neighbours' edges (ids below the
    // point's), then the point's own x-, y- and z-edges.
    const int axisOf[6] = {2, 1, 0, 0, 1, 2};
    // The middle point is number 13, so its own edges have the ids 39, 40 and 41. Its neighbours
    // at -z, -y and -x are points 4, 10 and 12, and their edges towards it have the ids 3 * 4 + 2
    // = 14, 3 * 10 + 1 = 31 and 3 * 12 = 36. Sorted, the axes read z, y, x, x, y, z.
    const float sign[6] = {-1, -1, -1, 1, 1, 1};
    for (int i = 0; i < 6; ++i) {
        for (int k = 0; k < 3; ++k) {
            // Vertex 0 lies on the z-edge below the point: 3 - 0.5 * 3 = 1.5 along z, and the
            // point's own 0.5 and 2 along x and y. The place is halfway whatever the two sample
            // values are.
            const float offset = k == axisOf[i] ? sign[i] * 0.5f * len[k] : 0.0f;
            EXPECT_FLOAT_EQ(surf.m_vertices[i][k], len[k] + offset) << "vertex " << i;
            EXPECT_NEAR(surf.m_normals[i][k], k == axisOf[i] ? -sign[i] : 0.0f, 1e-6) << "vertex " << i;
        }
    }
    // Sets ignore where a triangle starts and which way it turns. Eight different triangles with
    // one vertex on each axis are exactly the 2 * 2 * 2 octants, so none is missing or doubled.
    std::set<std::set<std::uint32_t>> faces;
    for (std::uint32_t t = 0; t < 8; ++t) {
        std::set<std::uint32_t> f(surf.m_triangleIndices + 3 * t, surf.m_triangleIndices + 3 * t + 3);
        std::set<int> axes;
        for (std::uint32_t v : f) axes.insert(axisOf[v]);
        EXPECT_EQ(axes.size(), 3u) << "triangle " << t;
        faces.insert(f);
    }
    EXPECT_EQ(faces.size(), 8u);
    // The map and the list are working storage, and a finished surface must not hold on to them.
    EXPECT_TRUE(surf.m_vertexMap.empty());
    EXPECT_TRUE(surf.m_triangles.empty());
}

// The vertices are the cut grid edges, found by brute force, in ascending
// id, at their midpoints; also where the surface runs into the grid's faces.
TYPED_TEST(IsoSurfaceBuild, VerticesAreTheCutGridEdgesInIdOrder) {
    using T = TypeParam;
    const Dims dims[] = {{1, 1, 1}, {5, 4, 3}, {1, 6, 2}, {7, 1, 1}};
    const float len[3] = {0.5f, 1.25f, 3.0f};
    unsigned seed = 7;
    for (const Dims& d : dims)
        for (double p : {0.2, 0.5, 0.8}) {
            const std::vector<T> s = randomGrid<T>(d, p, ++seed);
            CIsoSurface<T> surf;
            surf.GenerateSurface(s.data(), Levels<T>::level, d.cx, d.cy, d.cz, len[0], len[1], len[2]);
            std::vector<std::vector<double>> expected;
            const std::size_t n[3] = {std::size_t(d.cx) + 1, std::size_t(d.cy) + 1, std::size_t(d.cz) + 1};
            for (std::size_t z = 0; z < n[2]; ++z)
                for (std::size_t y = 0; y < n[1]; ++y)
                    for (std::size_t x = 0; x < n[0]; ++x)
                        for (int a = 0; a < 3; ++a) {
                            std::size_t q[3] = {x, y, z};
                            // The last point along an axis has no edge leaving it in that
                            // direction.
                            if (++q[a] == n[a]) continue;
                            const bool b0 = s[d.index(x, y, z)] < Levels<T>::level;
                            const bool b1 = s[d.index(q[0], q[1], q[2])] < Levels<T>::level;
                            if (b0 == b1) continue;
                            // The loops run over z, y, x and then the axis, which is the order of
                            // 3 * point + axis, so the list is in ascending id without sorting.
                            std::vector<double> v = {double(x) * len[0], double(y) * len[1], double(z) * len[2]};
                            v[a] += 0.5 * len[a];
                            expected.push_back(v);
                        }
            ASSERT_EQ(surf.m_vertexCount, expected.size()) << "p " << p;
            for (std::size_t i = 0; i < expected.size(); ++i)
                for (int k = 0; k < 3; ++k) ASSERT_NEAR(surf.m_vertices[i][k], expected[i][k], 1e-5) << i;
            for (std::size_t i = 0; i < 3 * std::size_t(surf.m_triangleCount); ++i)
                ASSERT_LT(surf.m_triangleIndices[i], surf.m_vertexCount);
        }
}

// The build gives bit for bit what the ordered map of edge ids and the cell
// ownership of cut edges give, on every kind of grid.
// With several worker threads too: the deeper grids are split into several
// runs of slices, whose vertices share triangles with their neighbours'.
TYPED_TEST(IsoSurfaceBuild, MatchesTheMapBasedBuildExactly) {
    using T = TypeParam;
    // Grids one cell thick have cells that lie on two opposite faces of the grid at once, which
    // tries the rules for the far faces in combination.
    const Dims dims[] = {{1, 1, 1}, {6, 5, 4}, {1, 7, 3}, {9, 1, 2}, {4, 4, 1}, {7, 6, 23}, {70, 3, 41}};
    const float lengths[][3] = {{1, 1, 1}, {0.3f, 1.7f, 2.9f}};
    unsigned seed = 100;
    for (int threads : {1, 4})
        for (const Dims& d : dims)
            for (const auto& len : lengths)
                for (double p : {0.1, 0.5, 0.9}) {
                    fluxskel::setWorkerThreads(threads);
                    SCOPED_TRACE(std::to_string(d.cx) + "x" + std::to_string(d.cy) + "x" +
                                 std::to_string(d.cz) + ", " + std::to_string(threads) + " threads");
                    const std::vector<T> s = randomGrid<T>(d, p, ++seed);
                    CIsoSurface<T> fast;
                    Probe<T> plain;
                    fast.GenerateSurface(s.data(), Levels<T>::level, d.cx, d.cy, d.cz, len[0], len[1], len[2]);
                    plain.GenerateWithMap(s.data(), Levels<T>::level, d.cx, d.cy, d.cz, len[0], len[1], len[2]);
                    ASSERT_EQ(fast.m_vertexCount, plain.m_vertexCount);
                    ASSERT_EQ(fast.m_triangleCount, plain.m_triangleCount);
                    ASSERT_EQ(fast.m_normalCount, plain.m_normalCount);
                    // Comparing bytes also tells 0 from -0, which == on floats would let pass. The
                    // counts were asserted equal just before, so both arrays are long enough for
                    // the comparison.
                    EXPECT_EQ(std::memcmp(fast.m_vertices, plain.m_vertices, sizeof(POINT3D) * fast.m_vertexCount), 0);
                    EXPECT_EQ(std::memcmp(fast.m_triangleIndices, plain.m_triangleIndices,
                                          sizeof(std::uint32_t) * 3 * fast.m_triangleCount),
                              0);
                    EXPECT_EQ(std::memcmp(fast.m_normals, plain.m_normals, sizeof(VECTOR3D) * fast.m_normalCount), 0);
                    EXPECT_TRUE(plain.m_vertexMap.empty() && plain.m_triangles.empty());
                }
    // The thread count is set by a free function and not kept in a surface, so it is put back for
    // the tests that follow.
    fluxskel::setWorkerThreads(1);
}

TYPED_TEST(IsoSurfaceBuild, ASecondRunLeavesOnlyTheSecondSurface) {
    using T = TypeParam;
    const Dims big{6, 6, 6}, small{2, 2, 2};
    const std::vector<T> first = randomGrid<T>(big, 0.5, 3);
    std::vector<T> second(small.points(), Levels<T>::above);
    second[small.index(1, 1, 1)] = Levels<T>::below;

    CIsoSurface<T> reused, fresh;
    reused.GenerateSurface(first.data(), Levels<T>::level, 6, 6, 6, 1, 1, 1);
    // The first surface must be larger than the second one's 8 triangles, or leftovers from it
    // could go unnoticed.
    ASSERT_GT(reused.m_triangleCount, 8u);
    reused.GenerateSurface(second.data(), Levels<T>::level, 2, 2, 2, 2, 2, 2);
    fresh.GenerateSurface(second.data(), Levels<T>::level, 2, 2, 2, 2, 2, 2);
    ASSERT_EQ(reused.m_vertexCount, 6u);
    ASSERT_EQ(reused.m_triangleCount, 8u);
    EXPECT_EQ(reused.m_normalCount, 6u);
    EXPECT_EQ(std::memcmp(reused.m_vertices, fresh.m_vertices, sizeof(POINT3D) * 6), 0);
    EXPECT_EQ(std::memcmp(reused.m_triangleIndices, fresh.m_triangleIndices, sizeof(std::uint32_t) * 24), 0);
    float lx = 0, ly = 0, lz = 0;
    EXPECT_EQ(reused.GetVolumeLengths(lx, ly, lz), 1);
    // Two cells of length 2; the first run would have given 6.
    EXPECT_EQ(lx, 4.0f);

    reused.DeleteSurface();
    EXPECT_FALSE(reused.IsSurfaceValid());
    EXPECT_EQ(reused.m_vertexCount + reused.m_triangleCount + reused.m_normalCount, 0u);
    EXPECT_TRUE(reused.m_vertices == nullptr && reused.m_triangleIndices == nullptr && reused.m_normals == nullptr);
    EXPECT_TRUE(reused.m_scalarField == nullptr);
    EXPECT_EQ(reused.m_cellsX + reused.m_cellsY + reused.m_cellsZ, 0u);
    EXPECT_EQ(reused.m_isoLevel, T(0));
    // The 7s show that a failed call returns -1 and leaves its arguments as they were.
    lx = ly = lz = 7;
    EXPECT_EQ(reused.GetVolumeLengths(lx, ly, lz), -1);
    EXPECT_TRUE(lx == 7 && ly == 7 && lz == 7);
}

// The grid is the octahedron case turned inside out: all samples are below the level but the
// middle one. A comparison with NaN is false, so the middle counts as not below and its six edges
// are cut. Were it taken as below, no edge would be cut and the surface would be empty.
TEST(IsoSurfaceBuild, NaNSamplesAreNeverBelowTheLevel) {
    const Dims d{2, 2, 2};
    std::vector<float> s(d.points(), -1.0f);
    s[d.index(1, 1, 1)] = std::numeric_limits<float>::quiet_NaN();
    CIsoSurface<float> surf;
    surf.GenerateSurface(s.data(), 0.0f, 2, 2, 2, 1, 1, 1);
    EXPECT_EQ(surf.m_vertexCount, 6u);
    EXPECT_EQ(surf.m_triangleCount, 8u);
}

TEST(IsoSurfaceEncoding, EdgeIdsAreThreeTimesTheLowerEndpointPlusTheAxis) {
    Probe<unsigned char> p;
    p.m_cellsX = 4;
    p.m_cellsY = 3;
    p.m_cellsZ = 2;
    // With 4 x 3 cells a slice has 5 x 4 points, which gives the strides 5 and 20. Point (2, 1, 1)
    // is number 27 and its id is 81.
    const auto g = [](int x, int y, int z) { return std::uint32_t(x + 5 * (y + 4 * z)); };
    EXPECT_EQ(p.GetVertexID(2, 1, 1), 3 * g(2, 1, 1));
    for (int e = 0; e < 12; ++e) {
        const int* a = kCorner[kEdge[e][0]];
        const int* b = kCorner[kEdge[e][1]];
        // The two ends of a cube edge differ in exactly one coordinate, so the loop stops at the
        // edge's axis before it runs off the array.
        int axis = 0;
        while (a[axis] == b[axis]) ++axis;
        const int lo[3] = {std::min(a[0], b[0]), std::min(a[1], b[1]), std::min(a[2], b[2])};
        // Edge 2 of cell (3, 2, 1) runs along y from the point (4, 2, 1), which is number 4 + 5 *
        // (2 + 4) = 34, so its id is 3 * 34 + 1 = 103.
        EXPECT_EQ(p.GetEdgeID(3, 2, 1, e), 3 * g(3 + lo[0], 2 + lo[1], 1 + lo[2]) + axis) << "edge " << e;
    }
    EXPECT_EQ(p.GetEdgeID(0, 0, 0, 12), 0xFFFFFFFFu);
    EXPECT_EQ(p.GetEdgeID(1, 1, 1, 0xFFFFFFFFu), 0xFFFFFFFFu);

    // An edge number out of range gives a zero record, not a read off the grid.
    const POINT3DID none = p.CalculateIntersection(0, 0, 0, 12);
    EXPECT_TRUE(none.id == 0 && none.x == 0 && none.y == 0 && none.z == 0);
}

// --- normals --------------------------------------------------------------------

TEST(IsoSurfaceNormals, VertexWithoutNormalDirectionGetsZeroNotNaN) {
    Probe<unsigned char> p;
    // A degenerate triangle (all corners equal) and one of positive area.
    p.m_vertexCount = 6;
    // CalculateNormals needs only the vertices, the triangle indices and their counts, so the mesh
    // is filled in by hand without a build. The two triangles share no vertex, and neither affects
    // the other's normals.
    p.m_vertices = new POINT3D[6]{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}, {0, 2, 0}, {2, 0, 0}};
    p.m_triangleCount = 2;
    p.m_triangleIndices = new std::uint32_t[6]{0, 1, 2, 3, 4, 5};
    p.CalculateNormals();
    ASSERT_EQ(p.m_normalCount, 6u);
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(p.m_normals[i][k], 0.0f);
    // b x a of (0,2,0) and (2,0,0) is (0, 0, 4).
    for (int i = 3; i < 6; ++i) {
        EXPECT_EQ(p.m_normals[i][0], 0.0f);
        EXPECT_EQ(p.m_normals[i][2], 1.0f);
    }
}

// Cell lengths far from 1 scale every summed normal; a zero length flattens
// the surface so that opposite triangles cancel. Neither may give a NaN, and
// a scaled grid keeps the normals of the unit grid.
TEST(IsoSurfaceNormals, ExtremeCellLengthsKeepNormalsFinite) {
    const Dims d{5, 5, 5};
    const std::vector<unsigned char> s = randomGrid<unsigned char>(d, 0.5, 11, true);
    CIsoSurface<unsigned char> unit;
    unit.GenerateSurface(s.data(), 150, 5, 5, 5, 1, 1, 1);
    ASSERT_GT(unit.m_vertexCount, 0u);
    struct Case {
        float len;
        bool flat;
    };
    // For a length of 1e-15 a cross product is about 1e-30 and its square 1e-60, which is 0 in
    // float; for 1e18 the square is about 1e72, beyond the largest float of about 3.4e38. A length
    // worked out in float alone would thus come out as zero or infinite.
    for (const Case c : {Case{1e-15f, false}, Case{1e18f, false}, Case{0.0f, true}}) {
        CIsoSurface<unsigned char> surf;
        surf.GenerateSurface(s.data(), 150, 5, 5, 5, c.flat ? 1 : c.len, c.flat ? 1 : c.len, c.len);
        ASSERT_EQ(surf.m_normalCount, unit.m_normalCount);
        int zero = 0;
        for (std::uint32_t i = 0; i < surf.m_normalCount; ++i) {
            const float* n = surf.m_normals[i];
            const double l = std::sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2]);
            // Catches a NaN and an infinity in any component, as both carry over into the length.
            ASSERT_TRUE(std::isfinite(l)) << "length " << c.len << " vertex " << i;
            if (l == 0) {
                ++zero;
                continue;
            }
            EXPECT_NEAR(l, 1.0, 1e-5);
            // Scaling all three axes alike keeps every direction, so the normals can be compared
            // one by one with the unit grid's. Flattening z changes the directions, and there only
            // the length is checked.
            if (!c.flat) {
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(n[k], unit.m_normals[i][k], 1e-5);
            }
        }
        if (c.flat) {
            EXPECT_GT(zero, 0) << "a flattened surface has cancelling normals";
        } else {
            EXPECT_EQ(zero, 0);
        }
    }
}

// --- whole surfaces ----------------------------------------------------------------

struct MeshTopology {
    bool closedAndOriented = true;  // every directed edge once, with its reverse
    long euler = 0;                 // V - E + F
    std::string problem;
};

// Counts each directed edge of the mesh. On a closed, consistently oriented surface two triangles
// meet at every edge and run along it in opposite directions, so each direction occurs once. The
// search stops at the first edge that breaks this and names it.
MeshTopology topology(const CIsoSurface<unsigned char>& surf) {
    MeshTopology out;
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> directed;
    for (std::uint32_t t = 0; t < surf.m_triangleCount; ++t)
        for (int k = 0; k < 3; ++k)
            ++directed[{surf.m_triangleIndices[3 * t + k], surf.m_triangleIndices[3 * t + (k + 1) % 3]}];
    for (const auto& [e, n] : directed) {
        const auto back = directed.find({e.second, e.first});
        if (n != 1 || back == directed.end() || back->second != 1) {
            out.closedAndOriented = false;
            out.problem = "edge " + std::to_string(e.first) + "-" + std::to_string(e.second);
            break;
        }
    }
    // Half the directed edges are the edges only if each has its reverse, so the number means
    // something only when closedAndOriented holds. For an octahedron it is 6 - 24 / 2 + 8 = 2.
    out.euler = long(surf.m_vertexCount) - long(directed.size() / 2) + long(surf.m_triangleCount);
    return out;
}

// The sample shapes give closed, consistently oriented surfaces of the
// shapes' topology (Euler characteristic 2 per ball-like part, 0 per torus),
// with unit normals.
TEST(IsoSurfaceShapes, SampleShapesGiveClosedSurfacesOfTheirTopology) {
    struct Case {
        const char* shape;
        int n;
        long euler;
    };
    const Case cases[] = {{"ball", 24, 2},     {"ball", 41, 2},  {"torus", 32, 0},
                          {"torus", 45, 0},    {"twoballs", 32, 4}, {"box", 20, 2},
                          {"tube", 30, 2},     {"dumbbell", 40, 2}, {"tjunction", 36, 2},
                          {"plate", 20, 2}};
    for (const Case& c : cases) {
        Volume<unsigned char> vol;
        ASSERT_TRUE(shapes::make(c.shape, c.n, vol));
        std::vector<unsigned char> s;
        vol.toVector(s);
        CIsoSurface<unsigned char> surf;
        // n samples along an axis make n - 1 cells.
        surf.GenerateSurface(s.data(), 150, c.n - 1, c.n - 1, c.n - 1, 1, 1, 1);
        ASSERT_TRUE(surf.IsSurfaceValid());
        ASSERT_GT(surf.m_triangleCount, 0u) << c.shape;
        const MeshTopology m = topology(surf);
        EXPECT_TRUE(m.closedAndOriented) << c.shape << " " << c.n << ": " << m.problem;
        EXPECT_EQ(m.euler, c.euler) << c.shape << " " << c.n;
        for (std::uint32_t i = 0; i < surf.m_normalCount; ++i) {
            const float* v = surf.m_normals[i];
            // The squared length is compared with 1, which needs no root and would also fail on a
            // zero normal.
            ASSERT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1.0f, 1e-5) << c.shape << " vertex " << i;
        }
    }
}

// On the ball the normals point out of the object, toward the samples below
// the level.
TEST(IsoSurfaceShapes, BallNormalsPointAwayFromTheCentre) {
    const int n = 30;
    Volume<unsigned char> vol;
    ASSERT_TRUE(shapes::make("ball", n, vol));
    std::vector<unsigned char> s;
    vol.toVector(s);
    CIsoSurface<unsigned char> surf;
    surf.GenerateSurface(s.data(), 150, n - 1, n - 1, n - 1, 1, 1, 1);
    // The samples run from 0 to 29 at distance 1, so the middle of the grid is at 14.5.
    const float c = (n - 1) / 2.0f;
    for (std::uint32_t i = 0; i < surf.m_vertexCount; ++i) {
        const float* v = surf.m_vertices[i];
        const float* nv = surf.m_normals[i];
        const float dot = (v[0] - c) * nv[0] + (v[1] - c) * nv[1] + (v[2] - c) * nv[2];
        const float r = std::sqrt((v[0] - c) * (v[0] - c) + (v[1] - c) * (v[1] - c) + (v[2] - c) * (v[2] - c));
        // For a unit normal dot / r is the cosine of its angle to the ray from the centre, so more
        // than 0.5 means less than 60 degrees. The margin allows for the steps of a surface whose
        // vertices sit only at edge midpoints.
        ASSERT_GT(dot, 0.5f * r) << "vertex " << i;
    }
}

// Random grids use every one of the 256 cell configurations, in every kind of
// neighbourhood; kept off the grid's faces they still close up.
TEST(IsoSurfaceShapes, RandomGridsGiveClosedOrientedSurfaces) {
    const Dims d{14, 14, 14};
    std::set<int> used;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        // The share of samples below the level grows from 0.38 to 0.78 over the six seeds, so that
        // cells with few and with many corners below both occur.
        const double p = 0.3 + 0.08 * seed;
        const std::vector<unsigned char> s = randomGrid<unsigned char>(d, p, seed, true);
        for (std::size_t z = 0; z < d.cz; ++z)
            for (std::size_t y = 0; y < d.cy; ++y)
                for (std::size_t x = 0; x < d.cx; ++x) {
                    // The index is worked out from the samples as in the build, to record which
                    // table rows the grids really exercise.
                    int index = 0;
                    for (int c = 0; c < 8; ++c)
                        if (s[d.index(x + kCorner[c][0], y + kCorner[c][1], z + kCorner[c][2])] < 150)
                            index |= 1 << c;
                    used.insert(index);
                }
        CIsoSurface<unsigned char> surf;
        surf.GenerateSurface(s.data(), 150, d.cx, d.cy, d.cz, 1, 1, 1);
        const MeshTopology m = topology(surf);
        EXPECT_TRUE(m.closedAndOriented) << "seed " << seed << ": " << m.problem;
        // A closed oriented surface adds 2 - 2g for each part with g handles, so the sum is even
        // however many parts the random grid makes.
        EXPECT_EQ(m.euler % 2, 0);
    }
    // Without this the test could pass while some rows were never tried in a whole mesh.
    EXPECT_EQ(used.size(), 256u);
}

}  // namespace

// Marching cubes: the tables, the surface build and the five instantiations.
#include "isosurface/CIsoSurface.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "process/fatal.h"
#include "process/worker_threads.h"

namespace {

// Cell edge e: offset of its lower endpoint from the cell origin, and its axis.
struct EdgeSlot {
    unsigned char dx, dy, dz, axis;
};
constexpr EdgeSlot kEdgeSlot[12] = {{0, 0, 0, 1}, {0, 1, 0, 0}, {1, 0, 0, 1}, {0, 0, 0, 0},
                                    {0, 0, 1, 1}, {0, 1, 1, 0}, {1, 0, 1, 1}, {0, 0, 1, 0},
                                    {0, 0, 0, 2}, {0, 1, 0, 2}, {1, 1, 0, 2}, {1, 0, 0, 2}};

// Corner offsets and the corners of every edge, first endpoint first.
constexpr unsigned char kCorner[8][3] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0},
                                         {0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}};
constexpr unsigned char kEdgeCorners[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                               {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// One coordinate of an edge midpoint: the first endpoint plus half the way
// to the second.
inline float midpoint(std::size_t first, std::size_t second, float length) {
    const float a = static_cast<float>(first) * length;
    const float b = static_cast<float>(second) * length;
    return a + 0.5f * (b - a);
}

// Scales v to unit length; (0, 0, 0) when it has no direction (zero, or not
// finite). Sums whose squared length under- or overflows are rescaled first.
inline void normalise(float* v) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0.0f && len <= std::numeric_limits<float>::max()) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
        return;
    }
    const float m = std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])});
    if (std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) && m > 0.0f) {
        const float s[3] = {v[0] / m, v[1] / m, v[2] / m};
        const float l = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
        v[0] = s[0] / l;
        v[1] = s[1] / l;
        v[2] = s[2] / l;
        return;
    }
    v[0] = v[1] = v[2] = 0.0f;
}

// Adds the normal b x a of triangles [tBegin, tEnd) to the sums of their
// vertices in [vBegin, vEnd), triangle after triangle: every sum sees its
// triangles in the same order whatever the ranges.
void addTriangleNormals(const POINT3D* vertices, const std::uint32_t* indices, std::size_t tBegin,
                        std::size_t tEnd, std::size_t vBegin, std::size_t vEnd, VECTOR3D* sums) {
    for (std::size_t t = tBegin; t < tEnd; ++t) {
        const std::uint32_t* ids = indices + 3 * t;
        if (ids[0] >= vEnd && ids[1] >= vEnd && ids[2] >= vEnd) continue;
        if (ids[0] < vBegin && ids[1] < vBegin && ids[2] < vBegin) continue;
        const float* v0 = vertices[ids[0]];
        const float* v1 = vertices[ids[1]];
        const float* v2 = vertices[ids[2]];
        const float a[3] = {v1[0] - v0[0], v1[1] - v0[1], v1[2] - v0[2]};
        const float b[3] = {v2[0] - v0[0], v2[1] - v0[1], v2[2] - v0[2]};
        // b x a: larger triangles weigh more.
        const float n[3] = {a[2] * b[1] - a[1] * b[2], a[0] * b[2] - a[2] * b[0], a[1] * b[0] - a[0] * b[1]};
        for (int k = 0; k < 3; ++k) {
            if (ids[k] < vBegin || ids[k] >= vEnd) continue;
            float* sum = sums[ids[k]];
            sum[0] += n[0];
            sum[1] += n[1];
            sum[2] += n[2];
        }
    }
}

// Builds the output arrays of one run. The samples are first reduced to one
// bit per grid point (below the level or not), 64 grid points of a grid row
// per word, so that the cut edges and the cells that carry triangles are
// found a word at a time. The vertices are found by scanning the grid edges
// in ascending id, so they come out in the order of the ids; the triangles
// look their vertices up per grid row.
//
// Every step shares the slices out over the worker threads and gives the
// same arrays for every count: rows are packed and their vertices counted
// and placed on their own (a prefix sum gives each row its first vertex),
// each slice of cells counts its triangles, and a prefix sum gives it the
// run of the output it fills; the normal sums of the vertices of a run
// of grid slices take the triangles of the cells around the run in order.
template <class T>
class MeshBuilder {
public:
    MeshBuilder(const T* samples, T level, std::uint32_t cx, std::uint32_t cy, std::uint32_t cz,
                float lx, float ly, float lz)
        : s_(samples), level_(level), cx_(cx), cy_(cy), cz_(cz), nx_(std::size_t(cx) + 1),
          ny_(std::size_t(cy) + 1), nz_(std::size_t(cz) + 1), words_((nx_ + 63) / 64),
          lx_(lx), ly_(ly), lz_(lz) {}

    void build(std::uint32_t& vertexCount, POINT3D*& vertices, std::uint32_t& triangleCount,
               std::uint32_t*& indices) {
        packBits();
        countVertices();
        vertexCount = checkedCount(rowStart_.back(), "vertexCount<=0xFFFFFFFF");
        vertices = new POINT3D[vertexCount];
        keys_.reset(new std::size_t[vertexCount]);  // written by fillVertices, over the threads
        fillVertices(vertices);
        countTriangles();
        triangleCount = checkedCount(triStart_.back(), "triangleCount<=0xFFFFFFFF");
        indices = new std::uint32_t[3 * std::size_t(triangleCount)];
        makeTriangles(indices);
    }

    /// The unit vertex normals of the arrays build() made.
    VECTOR3D* normals(const POINT3D* vertices, const std::uint32_t* indices) const {
        const std::size_t n = rowStart_.back();
        VECTOR3D* sums = new VECTOR3D[n];
        // Runs of grid slices; a run also reads the triangles of the cell
        // slice below it, which hold vertices of its first slice.
        const int slices = static_cast<int>(nz_), threads = fluxskel::workerThreads();
        const int runs = threads > 1 ? std::max(1, std::min(4 * threads, slices / 4)) : 1;
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1) if (threads > 1)
        for (int k = 0; k < runs; ++k) {
            const std::size_t z0 = std::size_t(slices) * k / runs, z1 = std::size_t(slices) * (k + 1) / runs;
            const std::size_t v0 = rowStart_[ny_ * z0], v1 = rowStart_[ny_ * z1];
            std::fill(sums[v0], sums[v0] + 3 * (v1 - v0), 0.0f);
            const std::size_t t0 = triStart_[z0 > 0 ? z0 - 1 : 0], t1 = triStart_[std::min(z1, cz_)];
            addTriangleNormals(vertices, indices, t0, t1, v0, v1, sums);
            for (std::size_t v = v0; v < v1; ++v) normalise(sums[v]);
        }
        return sums;
    }

private:
    using Word = std::uint64_t;

    static std::uint32_t checkedCount(std::size_t n, const char* condition) {
        FLUXSKEL_CHECK(n <= 0xFFFFFFFFu, "CIsoSurface", "GenerateSurface", condition);
        return static_cast<std::uint32_t>(n);
    }
    bool below(T v) const { return v < level_; }
    // Most words are 0: skip the bit count for them. Without the popcnt
    // instruction the builtin is a library call; the bit-parallel count
    // inline is cheaper.
    static std::size_t ones(Word w) {
        if (w == 0) return 0;
#if defined(__POPCNT__)
        return static_cast<std::size_t>(__builtin_popcountll(w));
#else
        w -= (w >> 1) & 0x5555555555555555ull;
        w = (w & 0x3333333333333333ull) + ((w >> 2) & 0x3333333333333333ull);
        w = (w + (w >> 4)) & 0x0f0f0f0f0f0f0f0full;
        return static_cast<std::size_t>((w * 0x0101010101010101ull) >> 56);
#endif
    }
    const T* row(std::size_t r) const { return s_ + r * nx_; }
    const Word* bits(std::size_t r) const { return bits_.get() + r * words_; }
    int threads() const { return fluxskel::workerThreads(); }
    // Bits x+1 .. x+64 of a row, for the x of word w's bit 0.
    Word shifted(const Word* b, std::size_t w) const {
        return (b[w] >> 1) | (w + 1 < words_ ? b[w + 1] << 63 : 0);
    }
    // The bits of word w that stand for grid points (or cells) below `limit`.
    Word lowBits(std::size_t w, std::size_t limit) const {
        const std::size_t first = 64 * w;
        if (limit >= first + 64) return ~Word(0);
        return limit <= first ? 0 : (Word(1) << (limit - first)) - 1;
    }

    static Word packFlags(const unsigned char* flag) {
        Word word = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        for (int k = 0; k < 8; ++k) {
            Word v;
            std::memcpy(&v, flag + 8 * k, 8);
            // Moves byte i's low bit to bit 56 + i; no two products overlap.
            word |= ((v * 0x0102040810204080ull) >> 56) << (8 * k);
        }
#else
        for (int i = 0; i < 64; ++i) word |= Word(flag[i]) << i;
#endif
        return word;
    }

    // One bit per grid point, row (y, z) at word (y + ny*z)*words; the bits
    // past the end of a row are 0. Every word is written here, first by the
    // thread of its slice.
    void packBits() {
        bits_.reset(new Word[ny_ * nz_ * words_]);
        const int n = threads();
#pragma omp parallel for num_threads(n) schedule(static) if (n > 1)
        for (std::size_t z = 0; z < nz_; ++z)
            for (std::size_t r = ny_ * z; r < ny_ * (z + 1); ++r) packRow(r);
    }

    void packRow(std::size_t r) {
        const T* p = row(r);
        Word* b = bits_.get() + r * words_;
        for (std::size_t w = 0; w < words_; ++w) {
            const std::size_t first = 64 * w, n = std::min<std::size_t>(64, nx_ - first);
            // Flags first (a loop the compiler can vectorise), then eight
            // 0/1 bytes at a time into eight bits.
            unsigned char flag[64] = {};
            for (std::size_t i = 0; i < n; ++i) flag[i] = below(p[first + i]);
            b[w] = packFlags(flag);
        }
    }

    // Calls cut(x, axis) for the cut edges whose lower endpoint lies in grid
    // row (y, z), in ascending id (x, then axis).
    template <class Cut>
    void scanRow(std::size_t y, std::size_t z, Cut cut) const {
        const std::size_t r = y + ny_ * z;
        const Word* b = bits(r);
        const Word* by = y < cy_ ? bits(r + 1) : nullptr;
        const Word* bz = z < cz_ ? bits(r + ny_) : nullptr;
        for (std::size_t w = 0; w < words_; ++w) {
            const Word cx = (b[w] ^ shifted(b, w)) & lowBits(w, cx_);
            const Word cy = by ? b[w] ^ by[w] : 0;
            const Word cz = bz ? b[w] ^ bz[w] : 0;
            for (Word any = cx | cy | cz; any; any &= any - 1) {
                const unsigned t = static_cast<unsigned>(__builtin_ctzll(any));
                const Word bit = Word(1) << t;
                const std::size_t x = 64 * w + t;
                if (cx & bit) cut(x, 0);
                if (cy & bit) cut(x, 1);
                if (cz & bit) cut(x, 2);
            }
        }
    }

    // Each row's count, then the counts turned into first vertices.
    void countVertices() {
        rowStart_.assign(ny_ * nz_ + 1, 0);
        const int n = threads();
#pragma omp parallel for num_threads(n) schedule(static) if (n > 1)
        for (std::size_t z = 0; z < nz_; ++z)
            for (std::size_t y = 0; y < ny_; ++y) rowStart_[y + ny_ * z + 1] = cutsOfRow(y, z);
        for (std::size_t r = 0; r < ny_ * nz_; ++r) rowStart_[r + 1] += rowStart_[r];
    }

    std::size_t cutsOfRow(std::size_t y, std::size_t z) const {
        const std::size_t r = y + ny_ * z;
        const Word* b = bits(r);
        const Word* by = y < cy_ ? bits(r + 1) : nullptr;
        const Word* bz = z < cz_ ? bits(r + ny_) : nullptr;
        std::size_t n = 0;
        for (std::size_t w = 0; w < words_; ++w) {
            n += ones((b[w] ^ shifted(b, w)) & lowBits(w, cx_));
            if (by) n += ones(b[w] ^ by[w]);
            if (bz) n += ones(b[w] ^ bz[w]);
        }
        return n;
    }

    // The midpoint of every cut edge. The cell that owns an edge may run it
    // either way, but the result is the same: for neighbouring grid points
    // the difference of the two coordinates is exact, so a + (b - a)/2 and
    // b + (a - b)/2 round the same exact midpoint. The slices are dealt out
    // one at a time: their vertex counts differ widely (a ball's slices near
    // its poles hold few).
    void fillVertices(POINT3D* out) {
        const int n = threads();
#pragma omp parallel for num_threads(n) schedule(dynamic, 1) if (n > 1)
        for (std::size_t z = 0; z < nz_; ++z)
            for (std::size_t y = 0; y < ny_; ++y) {
                std::size_t i = rowStart_[y + ny_ * z];
                scanRow(y, z, [&](std::size_t x, unsigned axis) {
                    out[i][0] = midpoint(x, x + (axis == 0), lx_);
                    out[i][1] = midpoint(y, y + (axis == 1), ly_);
                    out[i][2] = midpoint(z, z + (axis == 2), lz_);
                    keys_[i] = 3 * x + axis;
                    ++i;
                });
            }
    }

    // Each cell slice's triangle count first, then every slice writes its
    // triangles straight into its own run of the output: no thread allocates
    // while the mesh is built (one shared heap made the growing per-slice
    // lists the slow part with several threads; 512^3 blobs at 6 threads
    // 0.076 s -> 0.060 s, medians of 3).
    void countTriangles() {
        static const std::array<unsigned char, 256> kTriangles = [] {
            std::array<unsigned char, 256> count{};
            for (int i = 0; i < 256; ++i)
                while (CIsoSurface<T>::m_triTable[i][3 * count[i]] != -1) ++count[i];
            return count;
        }();
        triStart_.assign(cz_ + 1, 0);
        const int n = threads();
#pragma omp parallel for num_threads(n) schedule(dynamic, 1) if (n > 1)
        for (std::size_t z = 0; z < cz_; ++z) {
            std::size_t count = 0;
            forEachCell(z, [&](std::size_t x, const T* const* p, const std::size_t*, std::size_t*) {
                count += kTriangles[cubeIndex(x, p)];
            });
            triStart_[z + 1] = count;
        }
        for (std::size_t z = 0; z < cz_; ++z) triStart_[z + 1] += triStart_[z];
    }

    void makeTriangles(std::uint32_t* indices) {
        const int n = threads();
#pragma omp parallel for num_threads(n) schedule(dynamic, 1) if (n > 1)
        for (std::size_t z = 0; z < cz_; ++z) {
            std::uint32_t* out = indices + 3 * triStart_[z];
            forEachCell(z, [&](std::size_t x, const T* const* p, const std::size_t* r, std::size_t* cursor) {
                out = cell(x, p, r, cursor, out);
            });
        }
    }

    // Calls visit(x, rows' samples, rows, cursors) for the cells of slice z
    // that have a cut edge, in ascending (y, x).
    template <class Visit>
    void forEachCell(std::size_t z, Visit visit) const {
        for (std::size_t y = 0; y < cy_; ++y) {
            // Rows (y, z), (y+1, z), (y, z+1), (y+1, z+1).
            const std::size_t r[4] = {y + ny_ * z, y + 1 + ny_ * z, y + ny_ * (z + 1),
                                      y + 1 + ny_ * (z + 1)};
            if (rowStart_[r[0] + 1] == rowStart_[r[0]] && rowStart_[r[1] + 1] == rowStart_[r[1]] &&
                rowStart_[r[2] + 1] == rowStart_[r[2]])
                continue;  // no cut edge in any cell of the row (row y+1, z+1 then
                           // equals row y+1, z, which has no cut x-edge)
            const Word* b[4] = {bits(r[0]), bits(r[1]), bits(r[2]), bits(r[3])};
            const T* p[4] = {row(r[0]), row(r[1]), row(r[2]), row(r[3])};
            // Lookup cursors, one per row: first vertex at or after the
            // current cell's origin.
            std::size_t cursor[4] = {rowStart_[r[0]], rowStart_[r[1]], rowStart_[r[2]],
                                     rowStart_[r[3]]};
            for (std::size_t w = 0; w < words_; ++w) {
                // Columns whose four samples differ; a cell has a cut edge
                // when its left or right column does or the two differ.
                const auto column = [&](auto word) {
                    return (word(b[0]) ^ word(b[1])) | (word(b[0]) ^ word(b[2])) |
                           (word(b[0]) ^ word(b[3]));
                };
                const Word left = column([w](const Word* q) { return q[w]; });
                const Word right = column([&](const Word* q) { return shifted(q, w); });
                Word active = (left | right | (b[0][w] ^ shifted(b[0], w))) & lowBits(w, cx_);
                for (; active; active &= active - 1) {
                    const std::size_t x = 64 * w + static_cast<unsigned>(__builtin_ctzll(active));
                    visit(x, p, r, cursor);
                }
            }
        }
    }

    unsigned cubeIndex(std::size_t x, const T* const* p) const {
        return unsigned(below(p[0][x])) | unsigned(below(p[1][x])) << 1 |
               unsigned(below(p[1][x + 1])) << 2 | unsigned(below(p[0][x + 1])) << 3 |
               unsigned(below(p[2][x])) << 4 | unsigned(below(p[3][x])) << 5 |
               unsigned(below(p[3][x + 1])) << 6 | unsigned(below(p[2][x + 1])) << 7;
    }

    // Writes the triangles of cell x (its vertex triples) from `out` on and
    // returns the end.
    std::uint32_t* cell(std::size_t x, const T* const* p, const std::size_t* r, std::size_t* cursor,
                        std::uint32_t* out) const {
        const unsigned index = cubeIndex(x, p);
        const int mask = CIsoSurface<T>::m_edgeTable[index];
        std::uint32_t vertex[12];
        for (unsigned e = 0; e < 12; ++e) {
            if (!(mask & (1 << e))) continue;
            const EdgeSlot& s = kEdgeSlot[e];
            const unsigned k = s.dy + 2u * s.dz;
            const std::size_t end = rowStart_[r[k] + 1];
            std::size_t& c = cursor[k];
            while (c < end && keys_[c] < 3 * x) ++c;
            const std::size_t key = 3 * (x + s.dx) + s.axis;
            std::size_t j = c;
            while (j < end && keys_[j] < key) ++j;
            vertex[e] = static_cast<std::uint32_t>(j);
        }
        const int* t = CIsoSurface<T>::m_triTable[index];
        for (int i = 0; t[i] != -1; ++i) *out++ = vertex[t[i]];
        return out;
    }

    const T* s_;
    T level_;
    std::size_t cx_, cy_, cz_, nx_, ny_, nz_, words_;
    float lx_, ly_, lz_;
    std::unique_ptr<Word[]> bits_;       // one bit per grid point: below the level
    std::vector<std::size_t> rowStart_;  // first vertex of every grid row, then the total
    std::unique_ptr<std::size_t[]> keys_;  // 3*x + axis of every vertex, within its row
    std::vector<std::size_t> triStart_;  // first triangle of every cell slice, then the total
};

}  // namespace

template <class T>
CIsoSurface<T>::CIsoSurface()
    : m_vertexCount(0), m_vertices(nullptr), m_triangleCount(0), m_triangleIndices(nullptr),
      m_normalCount(0), m_normals(nullptr), m_cellsX(0), m_cellsY(0), m_cellsZ(0),
      m_cellLengthX(0), m_cellLengthY(0), m_cellLengthZ(0), m_scalarField(nullptr),
      m_isoLevel(0), m_valid(false) {}

template <class T>
CIsoSurface<T>::~CIsoSurface() {
    DeleteSurface();
    std::vector<TRIANGLE>().swap(m_triangles);
    m_vertexMap.clear();
}

template <class T>
void CIsoSurface<T>::GenerateSurface(const T* samples, T level, std::uint32_t cellsX,
                                     std::uint32_t cellsY, std::uint32_t cellsZ,
                                     float cellLengthX, float cellLengthY, float cellLengthZ) {
    if (m_valid) DeleteSurface();
    m_cellsX = cellsX;
    m_cellsY = cellsY;
    m_cellsZ = cellsZ;
    m_cellLengthX = cellLengthX;
    m_cellLengthY = cellLengthY;
    m_cellLengthZ = cellLengthZ;
    m_scalarField = samples;
    m_isoLevel = level;

    if (cellsX == 0 || cellsY == 0 || cellsZ == 0) {
        // No cell, no cut edge.
        m_vertexCount = m_triangleCount = 0;
        m_vertices = new POINT3D[0];
        m_triangleIndices = new std::uint32_t[0];
    } else {
        FLUXSKEL_CHECK(samples != nullptr, "CIsoSurface", "GenerateSurface", "samples!=nullptr");
        MeshBuilder<T> builder(samples, level, cellsX, cellsY, cellsZ, cellLengthX, cellLengthY, cellLengthZ);
        builder.build(m_vertexCount, m_vertices, m_triangleCount, m_triangleIndices);
        m_normalCount = m_vertexCount;
        m_normals = builder.normals(m_vertices, m_triangleIndices);
        m_valid = true;
        return;
    }
    CalculateNormals();
    m_valid = true;
}

template <class T>
bool CIsoSurface<T>::IsSurfaceValid() {
    return m_valid;
}

template <class T>
void CIsoSurface<T>::DeleteSurface() {
    m_cellLengthX = m_cellLengthY = m_cellLengthZ = 0;
    m_cellsX = m_cellsY = m_cellsZ = 0;
    m_vertexCount = m_triangleCount = m_normalCount = 0;
    delete[] m_vertices;
    m_vertices = nullptr;
    delete[] m_triangleIndices;
    m_triangleIndices = nullptr;
    delete[] m_normals;
    m_normals = nullptr;
    m_scalarField = nullptr;
    m_isoLevel = 0;
    m_valid = false;
}

template <class T>
int CIsoSurface<T>::GetVolumeLengths(float& lengthX, float& lengthY, float& lengthZ) {
    if (!m_valid) return -1;
    lengthX = static_cast<float>(m_cellsX) * m_cellLengthX;
    lengthY = static_cast<float>(m_cellsY) * m_cellLengthY;
    lengthZ = static_cast<float>(m_cellsZ) * m_cellLengthZ;
    return 1;
}

template <class T>
std::uint32_t CIsoSurface<T>::GetVertexID(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return 3 * (z * (m_cellsY + 1) * (m_cellsX + 1) + y * (m_cellsX + 1) + x);
}

template <class T>
std::uint32_t CIsoSurface<T>::GetEdgeID(std::uint32_t x, std::uint32_t y, std::uint32_t z,
                                        std::uint32_t edge) {
    if (edge > 11) return 0xFFFFFFFFu;
    const EdgeSlot& s = kEdgeSlot[edge];
    return GetVertexID(x + s.dx, y + s.dy, z + s.dz) + s.axis;
}

template <class T>
POINT3DID CIsoSurface<T>::CalculateIntersection(std::uint32_t x, std::uint32_t y, std::uint32_t z,
                                                std::uint32_t edge) {
    if (edge > 11) return POINT3DID{0, 0.0f, 0.0f, 0.0f};
    const unsigned char* c1 = kCorner[kEdgeCorners[edge][0]];
    const unsigned char* c2 = kCorner[kEdgeCorners[edge][1]];
    const std::uint32_t x1 = x + c1[0], y1 = y + c1[1], z1 = z + c1[2];
    const std::uint32_t x2 = x + c2[0], y2 = y + c2[1], z2 = z + c2[2];
    const std::size_t nx = std::size_t(m_cellsX) + 1, ny = std::size_t(m_cellsY) + 1;
    const T v1 = m_scalarField[(std::size_t(z1) * ny + y1) * nx + x1];
    const T v2 = m_scalarField[(std::size_t(z2) * ny + y2) * nx + x2];
    return Interpolate(static_cast<float>(x1) * m_cellLengthX, static_cast<float>(y1) * m_cellLengthY,
                       static_cast<float>(z1) * m_cellLengthZ, static_cast<float>(x2) * m_cellLengthX,
                       static_cast<float>(y2) * m_cellLengthY, static_cast<float>(z2) * m_cellLengthZ,
                       v1, v2);
}

template <class T>
POINT3DID CIsoSurface<T>::Interpolate(float x1, float y1, float z1, float x2, float y2, float z2,
                                      T /*value1*/, T /*value2*/) {
    // The midpoint of the edge, whatever the values: no interpolation.
    return POINT3DID{0, x1 + 0.5f * (x2 - x1), y1 + 0.5f * (y2 - y1), z1 + 0.5f * (z2 - z1)};
}

template <class T>
void CIsoSurface<T>::RenameVerticesAndTriangles() {
    std::uint32_t next = 0;
    for (auto& entry : m_vertexMap) entry.second.id = next++;
    for (TRIANGLE& t : m_triangles)
        for (std::uint32_t& id : t.pointIds) {
            const auto it = m_vertexMap.find(id);
            FLUXSKEL_CHECK(it != m_vertexMap.end(), "CIsoSurface", "RenameVerticesAndTriangles",
                           "m_vertexMap.find(id)!=m_vertexMap.end()");
            id = it->second.id;
        }

    m_vertexCount = static_cast<std::uint32_t>(m_vertexMap.size());
    m_vertices = new POINT3D[m_vertexCount];
    std::uint32_t i = 0;
    for (const auto& entry : m_vertexMap) {
        m_vertices[i][0] = entry.second.x;
        m_vertices[i][1] = entry.second.y;
        m_vertices[i][2] = entry.second.z;
        ++i;
    }
    m_triangleCount = static_cast<std::uint32_t>(m_triangles.size());
    m_triangleIndices = new std::uint32_t[3 * std::size_t(m_triangleCount)]();
    for (std::size_t t = 0; t < m_triangles.size(); ++t)
        for (int k = 0; k < 3; ++k) m_triangleIndices[3 * t + k] = m_triangles[t].pointIds[k];

    m_vertexMap.clear();
    m_triangles.clear();
}

template <class T>
void CIsoSurface<T>::CalculateNormals() {
    m_normalCount = m_vertexCount;
    m_normals = new VECTOR3D[m_normalCount]();
    addTriangleNormals(m_vertices, m_triangleIndices, 0, m_triangleCount, 0, m_normalCount, m_normals);
    for (std::size_t i = 0; i < m_normalCount; ++i) normalise(m_normals[i]);
}

// The standard marching-cubes tables for the corner and edge numbering of
// the header. Each row's triangles are its surface polygons (below corners
// are kept apart on every face with two diagonal below corners, so
// neighbouring cells agree on every shared face), fanned without a diagonal
// that lies in a cube face.
template <class T>
const int CIsoSurface<T>::m_edgeTable[256] = {
    0x0, 0x109, 0x203, 0x30a, 0x406, 0x50f, 0x605, 0x70c,
    0x80c, 0x905, 0xa0f, 0xb06, 0xc0a, 0xd03, 0xe09, 0xf00,
    0x190, 0x99, 0x393, 0x29a, 0x596, 0x49f, 0x795, 0x69c,
    0x99c, 0x895, 0xb9f, 0xa96, 0xd9a, 0xc93, 0xf99, 0xe90,
    0x230, 0x339, 0x33, 0x13a, 0x636, 0x73f, 0x435, 0x53c,
    0xa3c, 0xb35, 0x83f, 0x936, 0xe3a, 0xf33, 0xc39, 0xd30,
    0x3a0, 0x2a9, 0x1a3, 0xaa, 0x7a6, 0x6af, 0x5a5, 0x4ac,
    0xbac, 0xaa5, 0x9af, 0x8a6, 0xfaa, 0xea3, 0xda9, 0xca0,
    0x460, 0x569, 0x663, 0x76a, 0x66, 0x16f, 0x265, 0x36c,
    0xc6c, 0xd65, 0xe6f, 0xf66, 0x86a, 0x963, 0xa69, 0xb60,
    0x5f0, 0x4f9, 0x7f3, 0x6fa, 0x1f6, 0xff, 0x3f5, 0x2fc,
    0xdfc, 0xcf5, 0xfff, 0xef6, 0x9fa, 0x8f3, 0xbf9, 0xaf0,
    0x650, 0x759, 0x453, 0x55a, 0x256, 0x35f, 0x55, 0x15c,
    0xe5c, 0xf55, 0xc5f, 0xd56, 0xa5a, 0xb53, 0x859, 0x950,
    0x7c0, 0x6c9, 0x5c3, 0x4ca, 0x3c6, 0x2cf, 0x1c5, 0xcc,
    0xfcc, 0xec5, 0xdcf, 0xcc6, 0xbca, 0xac3, 0x9c9, 0x8c0,
    0x8c0, 0x9c9, 0xac3, 0xbca, 0xcc6, 0xdcf, 0xec5, 0xfcc,
    0xcc, 0x1c5, 0x2cf, 0x3c6, 0x4ca, 0x5c3, 0x6c9, 0x7c0,
    0x950, 0x859, 0xb53, 0xa5a, 0xd56, 0xc5f, 0xf55, 0xe5c,
    0x15c, 0x55, 0x35f, 0x256, 0x55a, 0x453, 0x759, 0x650,
    0xaf0, 0xbf9, 0x8f3, 0x9fa, 0xef6, 0xfff, 0xcf5, 0xdfc,
    0x2fc, 0x3f5, 0xff, 0x1f6, 0x6fa, 0x7f3, 0x4f9, 0x5f0,
    0xb60, 0xa69, 0x963, 0x86a, 0xf66, 0xe6f, 0xd65, 0xc6c,
    0x36c, 0x265, 0x16f, 0x66, 0x76a, 0x663, 0x569, 0x460,
    0xca0, 0xda9, 0xea3, 0xfaa, 0x8a6, 0x9af, 0xaa5, 0xbac,
    0x4ac, 0x5a5, 0x6af, 0x7a6, 0xaa, 0x1a3, 0x2a9, 0x3a0,
    0xd30, 0xc39, 0xf33, 0xe3a, 0x936, 0x83f, 0xb35, 0xa3c,
    0x53c, 0x435, 0x73f, 0x636, 0x13a, 0x33, 0x339, 0x230,
    0xe90, 0xf99, 0xc93, 0xd9a, 0xa96, 0xb9f, 0x895, 0x99c,
    0x69c, 0x795, 0x49f, 0x596, 0x29a, 0x393, 0x99, 0x190,
    0xf00, 0xe09, 0xd03, 0xc0a, 0xb06, 0xa0f, 0x905, 0x80c,
    0x70c, 0x605, 0x50f, 0x406, 0x30a, 0x203, 0x109, 0x0,
};

template <class T>
const int CIsoSurface<T>::m_triTable[256][16] = {
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 1, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {1, 8, 3, 9, 8, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {1, 2, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 3, 1, 2, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 2, 10, 0, 10, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {2, 8, 3, 2, 10, 8, 10, 9, 8, -1, -1, -1, -1, -1, -1, -1},
    {2, 3, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 11, 0, 11, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 1, 9, 2, 3, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {1, 9, 8, 1, 8, 11, 1, 11, 2, -1, -1, -1, -1, -1, -1, -1},
    {1, 3, 11, 1, 11, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 11, 0, 11, 10, 0, 10, 1, -1, -1, -1, -1, -1, -1, -1},
    {0, 3, 11, 0, 11, 10, 0, 10, 9, -1, -1, -1, -1, -1, -1, -1},
    {8, 11, 10, 8, 10, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {4, 7, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 4, 7, 0, 7, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 1, 9, 4, 7, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {1, 9, 4, 1, 4, 7, 1, 7, 3, -1, -1, -1, -1, -1, -1, -1},
    {1, 2, 10, 4, 7, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 4, 7, 0, 7, 3, 1, 2, 10, -1, -1, -1, -1, -1, -1, -1},
    {0, 2, 10, 0, 10, 9, 4, 7, 8, -1, -1, -1, -1, -1, -1, -1},
    {2, 10, 9, 2, 9, 4, 2, 4, 7, 2, 7, 3, -1, -1, -1, -1},
    {2, 3, 11, 4, 7, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 4, 7, 0, 7, 11, 0, 11, 2, -1, -1, -1, -1, -1, -1, -1},
    {0, 1, 9, 2, 3, 11, 4, 7, 8, -1, -1, -1, -1, -1, -1, -1},
    {1, 9, 4, 1, 4, 7, 1, 7, 11, 1, 11, 2, -1, -1, -1, -1},
    {1, 3, 11, 1, 11, 10, 4, 7, 8, -1, -1, -1, -1, -1, -1, -1},
    {0, 4, 7, 0, 7, 11, 0, 11, 10, 0, 10, 1, -1, -1, -1, -1},
    {0, 3, 11, 0, 11, 10, 0, 10, 9, 4, 7, 8, -1, -1, -1, -1},
    {4, 7, 11, 4, 11, 10, 4, 10, 9, -1, -1, -1, -1, -1, -1, -1},
    {4, 9, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 3, 4, 9, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 1, 5, 0, 5, 4, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {1, 5, 4, 1, 4, 8, 1, 8, 3, -1, -1, -1, -1, -1, -1, -1},
    {1, 2, 10, 4, 9, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 3, 1, 2, 10, 4, 9, 5, -1, -1, -1, -1, -1, -1, -1},
    {0, 2, 10, 0, 10, 5, 0, 5, 4, -1, -1, -1, -1, -1, -1, -1},
    {2, 10, 5, 2, 5, 4, 2, 4, 8, 2, 8, 3, -1, -1, -1, -1},
    {2, 3, 11, 4, 9, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 11, 0, 11, 2, 4, 9, 5, -1, -1, -1, -1, -1, -1, -1},
    {0, 1, 5, 0, 5, 4, 2, 3, 11, -1, -1, -1, -1, -1, -1, -1},
    {1, 5, 4, 1, 4, 8, 1, 8, 11, 1, 11, 2, -1, -1, -1, -1},
    {1, 3, 11, 1, 11, 10, 4, 9, 5, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 11, 0, 11, 10, 0, 10, 1, 4, 9, 5, -1, -1, -1, -1},
    {0, 3, 11, 0, 11, 10, 0, 10, 5, 0, 5, 4, -1, -1, -1, -1},
    {4, 8, 11, 4, 11, 10, 4, 10, 5, -1, -1, -1, -1, -1, -1, -1},
    {5, 7, 8, 5, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 9, 5, 0, 5, 7, 0, 7, 3, -1, -1, -1, -1, -1, -1, -1},
    {0, 1, 5, 0, 5, 7, 0, 7, 8, -1, -1, -1, -1, -1, -1, -1},
    {1, 5, 7, 1, 7, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {1, 2, 10, 5, 7, 8, 5, 8, 9, -1, -1, -1, -1, -1, -1, -1},
    {0, 9, 5, 0, 5, 7, 0, 7, 3, 1, 2, 10, -1, -1, -1, -1},
    {0, 2, 10, 0, 10, 5, 0, 5, 7, 0, 7, 8, -1, -1, -1, -1},
    {2, 10, 5, 2, 5, 7, 2, 7, 3, -1, -1, -1, -1, -1, -1, -1},
    {2, 3, 11, 5, 7, 8, 5, 8, 9, -1, -1, -1, -1, -1, -1, -1},
    {0, 9, 5, 0, 5, 7, 0, 7, 11, 0, 11, 2, -1, -1, -1, -1},
    {0, 1, 5, 0, 5, 7, 0, 7, 8, 2, 3, 11, -1, -1, -1, -1},
    {1, 5, 7, 1, 7, 11, 1, 11, 2, -1, -1, -1, -1, -1, -1, -1},
    {1, 3, 11, 1, 11, 10, 5, 7, 8, 5, 8, 9, -1, -1, -1, -1},
    {0, 9, 5, 0, 5, 7, 0, 7, 11, 0, 11, 10, 0, 10, 1, -1},
    {0, 3, 11, 0, 11, 10, 0, 10, 5, 0, 5, 7, 0, 7, 8, -1},
    {5, 7, 11, 5, 11, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {5, 10, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 3, 5, 10, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 1, 9, 5, 10, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {1, 9, 8, 1, 8, 3, 5, 10, 6, -1, -1, -1, -1, -1, -1, -1},
    {1, 2, 6, 1, 6, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 3, 1, 2, 6, 1, 6, 5, -1, -1, -1, -1, -1, -1, -1},
    {0, 2, 6, 0, 6, 5, 0, 5, 9, -1, -1, -1, -1, -1, -1, -1},
    {2, 6, 5, 2, 5, 9, 2, 9, 8, 2, 8, 3, -1, -1, -1, -1},
    {2, 3, 11, 5, 10, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 11, 0, 11, 2, 5, 10, 6, -1, -1, -1, -1, -1, -1, -1},
    {0, 1, 9, 2, 3, 11, 5, 10, 6, -1, -1, -1, -1, -1, -1, -1},
    {1, 9, 8, 1, 8, 11, 1, 11, 2, 5, 10, 6, -1, -1, -1, -1},
    {1, 3, 11, 1, 11, 6, 1, 6, 5, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 11, 0, 11, 6, 0, 6, 5, 0, 5, 1, -1, -1, -1, -1},
    {0, 3, 11, 0, 11, 6, 0, 6, 5, 0, 5, 9, -1, -1, -1, -1},
    {5, 9, 8, 5, 8, 11, 5, 11, 6, -1, -1, -1, -1, -1, -1, -1},
    {4, 7, 8, 5, 10, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 4, 7, 0, 7, 3, 5, 10, 6, -1, -1, -1, -1, -1, -1, -1},
    {0, 1, 9, 4, 7, 8, 5, 10, 6, -1, -1, -1, -1, -1, -1, -1},
    {1, 9, 4, 1, 4, 7, 1, 7, 3, 5, 10, 6, -1, -1, -1, -1},
    {1, 2, 6, 1, 6, 5, 4, 7, 8, -1, -1, -1, -1, -1, -1, -1},
    {0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5, -1, -1, -1, -1},
    {0, 2, 6, 0, 6, 5, 0, 5, 9, 4, 7, 8, -1, -1, -1, -1},
    {2, 6, 5, 2, 5, 9, 2, 9, 4, 2, 4, 7, 2, 7, 3, -1},
    {2, 3, 11, 4, 7, 8, 5, 10, 6, -1, -1, -1, -1, -1, -1, -1},
    {0, 4, 7, 0, 7, 11, 0, 11, 2, 5, 10, 6, -1, -1, -1, -1},
    {0, 1, 9, 2, 3, 11, 4, 7, 8, 5, 10, 6, -1, -1, -1, -1},
    {1, 9, 4, 1, 4, 7, 1, 7, 11, 1, 11, 2, 5, 10, 6, -1},
    {1, 3, 11, 1, 11, 6, 1, 6, 5, 4, 7, 8, -1, -1, -1, -1},
    {0, 4, 7, 0, 7, 11, 0, 11, 6, 0, 6, 5, 0, 5, 1, -1},
    {0, 3, 11, 0, 11, 6, 0, 6, 5, 0, 5, 9, 4, 7, 8, -1},
    {9, 4, 7, 9, 7, 11, 9, 11, 6, 9, 6, 5, -1, -1, -1, -1},
    {4, 9, 10, 4, 10, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 3, 4, 9, 10, 4, 10, 6, -1, -1, -1, -1, -1, -1, -1},
    {0, 1, 10, 0, 10, 6, 0, 6, 4, -1, -1, -1, -1, -1, -1, -1},
    {1, 10, 6, 1, 6, 4, 1, 4, 8, 1, 8, 3, -1, -1, -1, -1},
    {1, 2, 6, 1, 6, 4, 1, 4, 9, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 3, 1, 2, 6, 1, 6, 4, 1, 4, 9, -1, -1, -1, -1},
    {0, 2, 6, 0, 6, 4, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {2, 6, 4, 2, 4, 8, 2, 8, 3, -1, -1, -1, -1, -1, -1, -1},
    {2, 3, 11, 4, 9, 10, 4, 10, 6, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 11, 0, 11, 2, 4, 9, 10, 4, 10, 6, -1, -1, -1, -1},
    {0, 1, 10, 0, 10, 6, 0, 6, 4, 2, 3, 11, -1, -1, -1, -1},
    {1, 10, 6, 1, 6, 4, 1, 4, 8, 1, 8, 11, 1, 11, 2, -1},
    {1, 3, 11, 1, 11, 6, 1, 6, 4, 1, 4, 9, -1, -1, -1, -1},
    {1, 0, 8, 1, 8, 11, 1, 11, 6, 1, 6, 4, 1, 4, 9, -1},
    {0, 3, 11, 0, 11, 6, 0, 6, 4, -1, -1, -1, -1, -1, -1, -1},
    {4, 8, 11, 4, 11, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {6, 7, 8, 6, 8, 9, 6, 9, 10, -1, -1, -1, -1, -1, -1, -1},
    {0, 9, 10, 0, 10, 6, 0, 6, 7, 0, 7, 3, -1, -1, -1, -1},
    {0, 1, 10, 0, 10, 6, 0, 6, 7, 0, 7, 8, -1, -1, -1, -1},
    {1, 10, 6, 1, 6, 7, 1, 7, 3, -1, -1, -1, -1, -1, -1, -1},
    {1, 2, 6, 1, 6, 7, 1, 7, 8, 1, 8, 9, -1, -1, -1, -1},
    {6, 7, 3, 6, 3, 0, 6, 0, 9, 6, 9, 1, 6, 1, 2, -1},
    {0, 2, 6, 0, 6, 7, 0, 7, 8, -1, -1, -1, -1, -1, -1, -1},
    {2, 6, 7, 2, 7, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {2, 3, 11, 6, 7, 8, 6, 8, 9, 6, 9, 10, -1, -1, -1, -1},
    {0, 9, 10, 0, 10, 6, 0, 6, 7, 0, 7, 11, 0, 11, 2, -1},
    {0, 1, 10, 0, 10, 6, 0, 6, 7, 0, 7, 8, 2, 3, 11, -1},
    {1, 10, 6, 1, 6, 7, 1, 7, 11, 1, 11, 2, -1, -1, -1, -1},
    {1, 3, 11, 1, 11, 6, 1, 6, 7, 1, 7, 8, 1, 8, 9, -1},
    {0, 9, 1, 6, 7, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 3, 11, 0, 11, 6, 0, 6, 7, 0, 7, 8, -1, -1, -1, -1},
    {6, 7, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {6, 11, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 3, 6, 11, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 1, 9, 6, 11, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {1, 9, 8, 1, 8, 3, 6, 11, 7, -1, -1, -1, -1, -1, -1, -1},
    {1, 2, 10, 6, 11, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 3, 1, 2, 10, 6, 11, 7, -1, -1, -1, -1, -1, -1, -1},
    {0, 2, 10, 0, 10, 9, 6, 11, 7, -1, -1, -1, -1, -1, -1, -1},
    {2, 10, 9, 2, 9, 8, 2, 8, 3, 6, 11, 7, -1, -1, -1, -1},
    {2, 3, 7, 2, 7, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 7, 0, 7, 6, 0, 6, 2, -1, -1, -1, -1, -1, -1, -1},
    {0, 1, 9, 2, 3, 7, 2, 7, 6, -1, -1, -1, -1, -1, -1, -1},
    {1, 9, 8, 1, 8, 7, 1, 7, 6, 1, 6, 2, -1, -1, -1, -1},
    {1, 3, 7, 1, 7, 6, 1, 6, 10, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 7, 0, 7, 6, 0, 6, 10, 0, 10, 1, -1, -1, -1, -1},
    {0, 3, 7, 0, 7, 6, 0, 6, 10, 0, 10, 9, -1, -1, -1, -1},
    {6, 10, 9, 6, 9, 8, 6, 8, 7, -1, -1, -1, -1, -1, -1, -1},
    {4, 6, 11, 4, 11, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 4, 6, 0, 6, 11, 0, 11, 3, -1, -1, -1, -1, -1, -1, -1},
    {0, 1, 9, 4, 6, 11, 4, 11, 8, -1, -1, -1, -1, -1, -1, -1},
    {1, 9, 4, 1, 4, 6, 1, 6, 11, 1, 11, 3, -1, -1, -1, -1},
    {1, 2, 10, 4, 6, 11, 4, 11, 8, -1, -1, -1, -1, -1, -1, -1},
    {0, 4, 6, 0, 6, 11, 0, 11, 3, 1, 2, 10, -1, -1, -1, -1},
    {0, 2, 10, 0, 10, 9, 4, 6, 11, 4, 11, 8, -1, -1, -1, -1},
    {3, 2, 10, 3, 10, 9, 3, 9, 4, 3, 4, 6, 3, 6, 11, -1},
    {2, 3, 8, 2, 8, 4, 2, 4, 6, -1, -1, -1, -1, -1, -1, -1},
    {0, 4, 6, 0, 6, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 1, 9, 2, 3, 8, 2, 8, 4, 2, 4, 6, -1, -1, -1, -1},
    {1, 9, 4, 1, 4, 6, 1, 6, 2, -1, -1, -1, -1, -1, -1, -1},
    {1, 3, 8, 1, 8, 4, 1, 4, 6, 1, 6, 10, -1, -1, -1, -1},
    {0, 4, 6, 0, 6, 10, 0, 10, 1, -1, -1, -1, -1, -1, -1, -1},
    {3, 8, 4, 3, 4, 6, 3, 6, 10, 3, 10, 9, 3, 9, 0, -1},
    {4, 6, 10, 4, 10, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {4, 9, 5, 6, 11, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 3, 4, 9, 5, 6, 11, 7, -1, -1, -1, -1, -1, -1, -1},
    {0, 1, 5, 0, 5, 4, 6, 11, 7, -1, -1, -1, -1, -1, -1, -1},
    {1, 5, 4, 1, 4, 8, 1, 8, 3, 6, 11, 7, -1, -1, -1, -1},
    {1, 2, 10, 4, 9, 5, 6, 11, 7, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 3, 1, 2, 10, 4, 9, 5, 6, 11, 7, -1, -1, -1, -1},
    {0, 2, 10, 0, 10, 5, 0, 5, 4, 6, 11, 7, -1, -1, -1, -1},
    {2, 10, 5, 2, 5, 4, 2, 4, 8, 2, 8, 3, 6, 11, 7, -1},
    {2, 3, 7, 2, 7, 6, 4, 9, 5, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 7, 0, 7, 6, 0, 6, 2, 4, 9, 5, -1, -1, -1, -1},
    {0, 1, 5, 0, 5, 4, 2, 3, 7, 2, 7, 6, -1, -1, -1, -1},
    {1, 5, 4, 1, 4, 8, 1, 8, 7, 1, 7, 6, 1, 6, 2, -1},
    {1, 3, 7, 1, 7, 6, 1, 6, 10, 4, 9, 5, -1, -1, -1, -1},
    {0, 8, 7, 0, 7, 6, 0, 6, 10, 0, 10, 1, 4, 9, 5, -1},
    {0, 3, 7, 0, 7, 6, 0, 6, 10, 0, 10, 5, 0, 5, 4, -1},
    {8, 7, 6, 8, 6, 10, 8, 10, 5, 8, 5, 4, -1, -1, -1, -1},
    {5, 6, 11, 5, 11, 8, 5, 8, 9, -1, -1, -1, -1, -1, -1, -1},
    {0, 9, 5, 0, 5, 6, 0, 6, 11, 0, 11, 3, -1, -1, -1, -1},
    {0, 1, 5, 0, 5, 6, 0, 6, 11, 0, 11, 8, -1, -1, -1, -1},
    {1, 5, 6, 1, 6, 11, 1, 11, 3, -1, -1, -1, -1, -1, -1, -1},
    {1, 2, 10, 5, 6, 11, 5, 11, 8, 5, 8, 9, -1, -1, -1, -1},
    {0, 9, 5, 0, 5, 6, 0, 6, 11, 0, 11, 3, 1, 2, 10, -1},
    {0, 2, 10, 0, 10, 5, 0, 5, 6, 0, 6, 11, 0, 11, 8, -1},
    {3, 2, 10, 3, 10, 5, 3, 5, 6, 3, 6, 11, -1, -1, -1, -1},
    {2, 3, 8, 2, 8, 9, 2, 9, 5, 2, 5, 6, -1, -1, -1, -1},
    {0, 9, 5, 0, 5, 6, 0, 6, 2, -1, -1, -1, -1, -1, -1, -1},
    {5, 6, 2, 5, 2, 3, 5, 3, 8, 5, 8, 0, 5, 0, 1, -1},
    {1, 5, 6, 1, 6, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {3, 8, 9, 3, 9, 5, 3, 5, 6, 3, 6, 10, 3, 10, 1, -1},
    {0, 9, 5, 0, 5, 6, 0, 6, 10, 0, 10, 1, -1, -1, -1, -1},
    {0, 3, 8, 5, 6, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {5, 6, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {5, 10, 11, 5, 11, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 3, 5, 10, 11, 5, 11, 7, -1, -1, -1, -1, -1, -1, -1},
    {0, 1, 9, 5, 10, 11, 5, 11, 7, -1, -1, -1, -1, -1, -1, -1},
    {1, 9, 8, 1, 8, 3, 5, 10, 11, 5, 11, 7, -1, -1, -1, -1},
    {1, 2, 11, 1, 11, 7, 1, 7, 5, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 3, 1, 2, 11, 1, 11, 7, 1, 7, 5, -1, -1, -1, -1},
    {0, 2, 11, 0, 11, 7, 0, 7, 5, 0, 5, 9, -1, -1, -1, -1},
    {2, 11, 7, 2, 7, 5, 2, 5, 9, 2, 9, 8, 2, 8, 3, -1},
    {2, 3, 7, 2, 7, 5, 2, 5, 10, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 7, 0, 7, 5, 0, 5, 10, 0, 10, 2, -1, -1, -1, -1},
    {0, 1, 9, 2, 3, 7, 2, 7, 5, 2, 5, 10, -1, -1, -1, -1},
    {2, 1, 9, 2, 9, 8, 2, 8, 7, 2, 7, 5, 2, 5, 10, -1},
    {1, 3, 7, 1, 7, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 7, 0, 7, 5, 0, 5, 1, -1, -1, -1, -1, -1, -1, -1},
    {0, 3, 7, 0, 7, 5, 0, 5, 9, -1, -1, -1, -1, -1, -1, -1},
    {5, 9, 8, 5, 8, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {4, 5, 10, 4, 10, 11, 4, 11, 8, -1, -1, -1, -1, -1, -1, -1},
    {0, 4, 5, 0, 5, 10, 0, 10, 11, 0, 11, 3, -1, -1, -1, -1},
    {0, 1, 9, 4, 5, 10, 4, 10, 11, 4, 11, 8, -1, -1, -1, -1},
    {3, 1, 9, 3, 9, 4, 3, 4, 5, 3, 5, 10, 3, 10, 11, -1},
    {1, 2, 11, 1, 11, 8, 1, 8, 4, 1, 4, 5, -1, -1, -1, -1},
    {4, 5, 1, 4, 1, 2, 4, 2, 11, 4, 11, 3, 4, 3, 0, -1},
    {2, 11, 8, 2, 8, 4, 2, 4, 5, 2, 5, 9, 2, 9, 0, -1},
    {2, 11, 3, 4, 5, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {2, 3, 8, 2, 8, 4, 2, 4, 5, 2, 5, 10, -1, -1, -1, -1},
    {0, 4, 5, 0, 5, 10, 0, 10, 2, -1, -1, -1, -1, -1, -1, -1},
    {0, 1, 9, 2, 3, 8, 2, 8, 4, 2, 4, 5, 2, 5, 10, -1},
    {2, 1, 9, 2, 9, 4, 2, 4, 5, 2, 5, 10, -1, -1, -1, -1},
    {1, 3, 8, 1, 8, 4, 1, 4, 5, -1, -1, -1, -1, -1, -1, -1},
    {0, 4, 5, 0, 5, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {3, 8, 4, 3, 4, 5, 3, 5, 9, 3, 9, 0, -1, -1, -1, -1},
    {4, 5, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {4, 9, 10, 4, 10, 11, 4, 11, 7, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 3, 4, 9, 10, 4, 10, 11, 4, 11, 7, -1, -1, -1, -1},
    {0, 1, 10, 0, 10, 11, 0, 11, 7, 0, 7, 4, -1, -1, -1, -1},
    {1, 10, 11, 1, 11, 7, 1, 7, 4, 1, 4, 8, 1, 8, 3, -1},
    {1, 2, 11, 1, 11, 7, 1, 7, 4, 1, 4, 9, -1, -1, -1, -1},
    {0, 8, 3, 1, 2, 11, 1, 11, 7, 1, 7, 4, 1, 4, 9, -1},
    {0, 2, 11, 0, 11, 7, 0, 7, 4, -1, -1, -1, -1, -1, -1, -1},
    {2, 11, 7, 2, 7, 4, 2, 4, 8, 2, 8, 3, -1, -1, -1, -1},
    {2, 3, 7, 2, 7, 4, 2, 4, 9, 2, 9, 10, -1, -1, -1, -1},
    {2, 0, 8, 2, 8, 7, 2, 7, 4, 2, 4, 9, 2, 9, 10, -1},
    {4, 0, 1, 4, 1, 10, 4, 10, 2, 4, 2, 3, 4, 3, 7, -1},
    {1, 10, 2, 4, 8, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {1, 3, 7, 1, 7, 4, 1, 4, 9, -1, -1, -1, -1, -1, -1, -1},
    {1, 0, 8, 1, 8, 7, 1, 7, 4, 1, 4, 9, -1, -1, -1, -1},
    {0, 3, 7, 0, 7, 4, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {4, 8, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {8, 9, 10, 8, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 9, 10, 0, 10, 11, 0, 11, 3, -1, -1, -1, -1, -1, -1, -1},
    {0, 1, 10, 0, 10, 11, 0, 11, 8, -1, -1, -1, -1, -1, -1, -1},
    {1, 10, 11, 1, 11, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {1, 2, 11, 1, 11, 8, 1, 8, 9, -1, -1, -1, -1, -1, -1, -1},
    {9, 1, 2, 9, 2, 11, 9, 11, 3, 9, 3, 0, -1, -1, -1, -1},
    {0, 2, 11, 0, 11, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {2, 11, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {2, 3, 8, 2, 8, 9, 2, 9, 10, -1, -1, -1, -1, -1, -1, -1},
    {0, 9, 10, 0, 10, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {8, 0, 1, 8, 1, 10, 8, 10, 2, 8, 2, 3, -1, -1, -1, -1},
    {1, 10, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {1, 3, 8, 1, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 9, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 3, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
};

template class CIsoSurface<short>;
template class CIsoSurface<unsigned short>;
template class CIsoSurface<float>;
template class CIsoSurface<char>;
template class CIsoSurface<unsigned char>;

// CIsoSurface<T>: marching-cubes extraction of the surface at which a regular
// grid of samples crosses a level.
//
// Sample layout. The samples form (cellsX+1) x (cellsY+1) x (cellsZ+1) grid
// points stored contiguously, x fastest, then y, then z: grid point (x, y, z)
// is samples[x + (cellsX+1)*(y + (cellsY+1)*z)], its linear grid index g.
// This is the layout of Volume<T>::toVector. Grid point (x, y, z) lies at
// (x*cellLengthX, y*cellLengthY, z*cellLengthZ). Cell (x, y, z) is the cube
// between grid points x..x+1, y..y+1, z..z+1.
//
// Cell corners (offset from the cell's origin grid point, bit in the cube index):
//   0 (0,0,0) 1   1 (0,1,0) 2   2 (1,1,0) 4   3 (1,0,0) 8
//   4 (0,0,1) 16  5 (0,1,1) 32  6 (1,1,1) 64  7 (1,0,1) 128
// A corner sets its bit when its sample is strictly below the level, in T's
// own order (a sample equal to the level, or a NaN, is not below).
// Cell edges (first corner -> second corner): 0: 0->1, 1: 1->2, 2: 2->3,
// 3: 3->0, 4: 4->5, 5: 5->6, 6: 6->7, 7: 7->4, 8: 0->4, 9: 1->5, 10: 2->6,
// 11: 3->7. Every grid edge has the id 3*g + axis (0 = x, 1 = y, 2 = z), g
// being the grid index of its lower endpoint; ids are unsigned 32-bit.
//
// The mesh. One vertex per cut grid edge (ends on different sides of the
// level), placed at the edge's midpoint; vertex i is the cut edge with the
// i-th smallest id. Triangles are vertex index triples, in the order the
// cells (z outermost, x innermost) make them; seen from the side below the
// level they run clockwise, so the normal b x a of a triangle (a = v1 - v0,
// b = v2 - v0) points toward the samples below the level. Vertex normals are
// the unit-length sums of the normals of the triangles around the vertex;
// a vertex whose sum has no direction gets (0, 0, 0).
//
// Instantiated for short, unsigned short, float, char and unsigned char.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

/// A vertex while a surface is built: its index in the output (set by the
/// renaming) and its position.
struct POINT3DID {
    std::uint32_t id;
    float x, y, z;
};

/// A triangle while a surface is built: three edge ids, vertex indices after
/// the renaming, and the grid index of the origin of the cell that made it.
struct TRIANGLE {
    std::uint32_t pointIds[3];
    std::uint32_t cell;
};

/// A point or vector of three floats with the usual arithmetic.
struct POINT3DXYZ {
    float x, y, z;
};

inline POINT3DXYZ operator+(const POINT3DXYZ& a, const POINT3DXYZ& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline POINT3DXYZ operator-(const POINT3DXYZ& a, const POINT3DXYZ& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline POINT3DXYZ operator*(const POINT3DXYZ& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline POINT3DXYZ operator*(float s, const POINT3DXYZ& a) { return {s * a.x, s * a.y, s * a.z}; }
inline POINT3DXYZ operator/(const POINT3DXYZ& a, float s) { return {a.x / s, a.y / s, a.z / s}; }
inline POINT3DXYZ& operator+=(POINT3DXYZ& a, const POINT3DXYZ& b) {
    a.x += b.x;
    a.y += b.y;
    a.z += b.z;
    return a;
}
inline POINT3DXYZ& operator-=(POINT3DXYZ& a, const POINT3DXYZ& b) {
    a.x -= b.x;
    a.y -= b.y;
    a.z -= b.z;
    return a;
}
inline POINT3DXYZ& operator*=(POINT3DXYZ& a, float s) {
    a.x *= s;
    a.y *= s;
    a.z *= s;
    return a;
}
inline POINT3DXYZ& operator/=(POINT3DXYZ& a, float s) {
    a.x /= s;
    a.y /= s;
    a.z /= s;
    return a;
}

/// Output vertex positions and normals: three floats each.
typedef float POINT3D[3];
typedef float VECTOR3D[3];

template <class T>
class CIsoSurface {
public:
    /// An empty object: no surface, all counts and sizes 0.
    CIsoSurface();
    ~CIsoSurface();
    CIsoSurface(const CIsoSurface&) = delete;
    CIsoSurface& operator=(const CIsoSurface&) = delete;

    /// Builds the surface of `samples` (layout above; the caller keeps them,
    /// at least (cellsX+1)*(cellsY+1)*(cellsZ+1) of them) at `level`. Any
    /// previous surface is deleted first. Afterwards the surface is valid,
    /// also when it is empty (no cut edge, or a cell count of 0).
    void GenerateSurface(const T* samples, T level, std::uint32_t cellsX, std::uint32_t cellsY,
                         std::uint32_t cellsZ, float cellLengthX, float cellLengthY,
                         float cellLengthZ);
    /// True from GenerateSurface until DeleteSurface.
    bool IsSurfaceValid();
    /// Releases the mesh and resets every count, size, the sample pointer and
    /// the level to 0.
    void DeleteSurface();
    /// The grid's extent (cells times cell length) and 1 when a surface is
    /// valid; otherwise -1 and the outputs are left alone.
    int GetVolumeLengths(float& lengthX, float& lengthY, float& lengthZ);

protected:
    /// 3*g of grid point (x, y, z): the id of the x-edge leaving it.
    std::uint32_t GetVertexID(std::uint32_t x, std::uint32_t y, std::uint32_t z);
    /// The id of edge `edge` of cell (x, y, z); 0xFFFFFFFF for edge > 11.
    std::uint32_t GetEdgeID(std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t edge);
    /// The vertex on edge `edge` of cell (x, y, z), from its first to its
    /// second endpoint (needs the samples of the current run). An edge number
    /// above 11 gives a zero record.
    POINT3DID CalculateIntersection(std::uint32_t x, std::uint32_t y, std::uint32_t z,
                                    std::uint32_t edge);
    /// The vertex on the segment p1 p2: its midpoint, id 0. The values do not
    /// move it.
    POINT3DID Interpolate(float x1, float y1, float z1, float x2, float y2, float z2, T value1,
                          T value2);
    /// Turns m_vertexMap and m_triangles into the output arrays: vertices in
    /// ascending edge id, triangle edge ids replaced by vertex indices; then
    /// empties both.
    void RenameVerticesAndTriangles();
    /// Fills m_normals from the output vertices and triangles.
    void CalculateNormals();

public:
    // --- the mesh (read-only for users) -------------------------------------
    std::uint32_t m_vertexCount;
    POINT3D* m_vertices;  ///< m_vertexCount positions (new[]), index = vertex id
    std::uint32_t m_triangleCount;
    std::uint32_t* m_triangleIndices;  ///< 3 vertex indices per triangle (new[])
    std::uint32_t m_normalCount;       ///< m_vertexCount after a run
    VECTOR3D* m_normals;               ///< one per vertex (new[])

    /// Working storage of the map-based renaming; empty outside it.
    std::map<std::uint32_t, POINT3DID> m_vertexMap;
    std::vector<TRIANGLE> m_triangles;

    // --- the grid of the current surface ------------------------------------
    std::uint32_t m_cellsX, m_cellsY, m_cellsZ;
    float m_cellLengthX, m_cellLengthY, m_cellLengthZ;
    const T* m_scalarField;  ///< the caller's samples, not owned
    T m_isoLevel;
    bool m_valid;

    /// Cube index -> mask of the cut cell edges (bit e for edge e).
    static const int m_edgeTable[256];
    /// Cube index -> up to five triangles as triples of cell edges, then -1.
    static const int m_triTable[256][16];
};

extern template class CIsoSurface<short>;
extern template class CIsoSurface<unsigned short>;
extern template class CIsoSurface<float>;
extern template class CIsoSurface<char>;
extern template class CIsoSurface<unsigned char>;

#include "graph/graph_measures.h"

#include <algorithm>
#include <cmath>

namespace fluxskel {

double smoothedLength(const std::vector<Point3>& points, bool closed, double sigma) {
    const int n = int(points.size());
    if (n < 2) return 0;
    const int reach = std::max(1, int(std::ceil(3 * sigma)));
    std::vector<double> w(std::size_t(reach) + 1);
    for (int k = 0; k <= reach; ++k) w[k] = std::exp(-0.5 * k * k / (sigma * sigma));
    // The point at any index of the extended path.
    auto at = [&](int j) -> Point3 {
        if (closed) return points[std::size_t(((j % n) + n) % n)];
        if (j >= 0 && j < n) return points[std::size_t(j)];
        const Point3& end = j < 0 ? points[0] : points[std::size_t(n - 1)];
        int mirror = j < 0 ? -j : 2 * (n - 1) - j;
        mirror = std::clamp(mirror, 0, n - 1);  // a path shorter than the kernel
        const Point3& p = points[std::size_t(mirror)];
        return {2 * end[0] - p[0], 2 * end[1] - p[1], 2 * end[2] - p[2]};
    };
    std::vector<Point3> smooth(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        Point3 s{0, 0, 0};
        double sum = 0;
        for (int k = -reach; k <= reach; ++k) {
            const Point3 p = at(i + k);
            const double wk = w[std::size_t(std::abs(k))];
            for (int a = 0; a < 3; ++a) s[a] += wk * p[a];
            sum += wk;
        }
        for (int a = 0; a < 3; ++a) smooth[std::size_t(i)][a] = s[a] / sum;
    }
    double length = 0;
    const int segments = closed ? n : n - 1;
    for (int i = 0; i < segments; ++i) {
        const Point3& p = smooth[std::size_t(i)];
        const Point3& q = smooth[std::size_t((i + 1) % n)];
        length += std::sqrt((q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) +
                            (q[2] - p[2]) * (q[2] - p[2]));
    }
    return length;
}

namespace {

// The 26 cells of a voxel's cube besides the cube itself. Cell c has, per
// axis, -1 or 1 (on that side of the voxel) or 0 (spanning the voxel); its
// sign is (-1)^dimension, and `earlier` the voxels that share it and come
// before the voxel in scan order.
struct Cell {
    int sign;
    std::uint32_t earlier;
};

std::vector<Cell> makeCells() {
    std::vector<Cell> cells;
    for (int cz = -1; cz <= 1; ++cz)
        for (int cy = -1; cy <= 1; ++cy)
            for (int cx = -1; cx <= 1; ++cx) {
                const int c[3] = {cx, cy, cz};
                const int dim = (cx == 0) + (cy == 0) + (cz == 0);
                if (dim == 3) continue;
                std::uint32_t earlier = 0;
                // The sharing voxels: per axis offset 0, or c[a] when c[a] != 0.
                for (int m = 0; m < 8; ++m) {
                    int o[3] = {0, 0, 0};
                    bool valid = true;
                    for (int a = 0; a < 3; ++a)
                        if (m & (1 << a)) {
                            if (c[a] == 0) valid = false;
                            o[a] = c[a];
                        }
                    const int bit = neighbourBit(o[0], o[1], o[2]);
                    if (valid && bit < 13) earlier |= std::uint32_t(1) << bit;
                }
                cells.push_back(Cell{dim % 2 == 0 ? 1 : -1, earlier});
            }
    return cells;
}

}  // namespace

int eulerShare(std::uint32_t mask) {
    static const std::vector<Cell> cells = makeCells();
    int share = -1;  // the cube
    for (const Cell& c : cells)
        if ((mask & c.earlier) == 0) share += c.sign;
    return share;
}

namespace {

// Unit eigenvector of the smallest eigenvalue of the symmetric matrix m, or
// false when the two smallest eigenvalues are both negligible (the points
// lie on a line or at one place).
bool leastAxis(const double m[3][3], Point3& axis) {
    // Eigenvalues by the trigonometric formula for symmetric 3x3 matrices.
    const double p1 = m[0][1] * m[0][1] + m[0][2] * m[0][2] + m[1][2] * m[1][2];
    const double q = (m[0][0] + m[1][1] + m[2][2]) / 3;
    const double p2 = (m[0][0] - q) * (m[0][0] - q) + (m[1][1] - q) * (m[1][1] - q) +
                      (m[2][2] - q) * (m[2][2] - q) + 2 * p1;
    const double p = std::sqrt(p2 / 6);
    if (p < 1e-12) return false;  // a multiple of the identity: no preferred axis
    double b[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) b[i][j] = (m[i][j] - (i == j ? q : 0)) / p;
    const double det = b[0][0] * (b[1][1] * b[2][2] - b[1][2] * b[2][1]) -
                       b[0][1] * (b[1][0] * b[2][2] - b[1][2] * b[2][0]) +
                       b[0][2] * (b[1][0] * b[2][1] - b[1][1] * b[2][0]);
    const double phi = std::acos(std::clamp(det / 2, -1.0, 1.0)) / 3;
    const double largest = q + 2 * p * std::cos(phi);
    const double smallest = q + 2 * p * std::cos(phi + 2 * M_PI / 3);
    const double middle = 3 * q - largest - smallest;
    if (middle <= 1e-9 * std::max(largest, 1e-300)) return false;
    // The eigenvector: the largest cross product of two rows of m - smallest*I.
    double r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = m[i][j] - (i == j ? smallest : 0);
    double best = -1;
    for (int i = 0; i < 3; ++i) {
        const double* u = r[i];
        const double* v = r[(i + 1) % 3];
        const Point3 c{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const double len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        if (len > best) {
            best = len;
            axis = {c[0] / len, c[1] / len, c[2] / len};
        }
    }
    return best > 0;
}

}  // namespace

double sheetVoxelArea(const std::vector<Point3>& offsets, const double spacing[3]) {
    const double faceZ = spacing[0] * spacing[1];
    if (offsets.size() < 3) return faceZ;
    Point3 mean{0, 0, 0};
    for (const Point3& o : offsets)
        for (int a = 0; a < 3; ++a) mean[a] += o[a] / double(offsets.size());
    double m[3][3] = {};
    for (const Point3& o : offsets)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) m[i][j] += (o[i] - mean[i]) * (o[j] - mean[j]);
    Point3 n;
    if (!leastAxis(m, n)) return faceZ;
    int k = 0;
    for (int a = 1; a < 3; ++a)
        if (std::abs(n[a]) > std::abs(n[k])) k = a;
    const double face = spacing[(k + 1) % 3] * spacing[(k + 2) % 3];
    return face / std::abs(n[k]);
}

}  // namespace fluxskel

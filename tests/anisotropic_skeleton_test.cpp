// The skeleton on anisotropic grids: a tube sampled with thick slices against
// the same tube with twice the slices (path and graph length, radius), and a
// ball whose skeleton stays at its centre whatever the spacing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <vector>

#include "graph/skeleton_graph.h"
#include "skeleton/collapseSkel3d.h"

namespace {

using fluxskel::GridSpacing;


struct Point {
    double x, y, z;
};

using Inside = std::function<bool(Point)>;

/// A w x h x d grid of spacing s (voxel (i, j, k) at (s.x*i, s.y*j, s.z*k)),
/// 255 where `inside` holds.
Volume<unsigned char> sample(int w, int h, int d, const GridSpacing& s, const Inside& inside) {
    Volume<unsigned char> v(w, h, d);
    for (int k = 0; k < d; ++k)
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                if (inside(Point{s.x * i, s.y * j, s.z * k})) v(i, j, k) = 255;
    return v;
}

double distance(Point a, Point b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

double segmentLength(Point a, Point b) { return distance(a, b); }

double segmentDistance(Point p, Point a, Point b) {
    const double ab[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, ap[3] = {p.x - a.x, p.y - a.y, p.z - a.z};
    const double t = std::max(0.0, std::min(1.0, (ab[0] * ap[0] + ab[1] * ap[1] + ab[2] * ap[2]) /
                                                     (ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2])));
    const double q[3] = {ap[0] - t * ab[0], ap[1] - t * ab[1], ap[2] - t * ab[2]};
    return std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
}

struct Skeleton {
    fluxskel::SkeletonGraph graph;
    std::vector<Point> voxels;   ///< physical positions
    std::vector<int> x, y, z;    ///< grid positions
    std::vector<float> radius;   ///< dist at each voxel
};

Skeleton skeletonOf(Volume<unsigned char>& v, const GridSpacing& s, float threshold) {
    collapseSkel3d sk;
    sk.spacing = s;
    sk.init(v, 150, 0, nullptr, nullptr);
    sk.hj3d(false, threshold);
    Skeleton out;
    fluxskel::GridGeometry grid;
    grid.spacing[0] = s.x, grid.spacing[1] = s.y, grid.spacing[2] = s.z;
    grid.physicalDistance = true;
    out.graph = fluxskel::buildSkeletonGraph(sk.thin_img, sk.dist, sk.imp, 1, grid);
    for (int k = 0; k < v.getDepth(); ++k)
        for (int j = 0; j < v.getHeight(); ++j)
            for (int i = 0; i < v.getWidth(); ++i)
                if (sk.thin_img(i, j, k) != 0) {
                    out.voxels.push_back(Point{s.x * i, s.y * j, s.z * k});
                    out.x.push_back(i), out.y.push_back(j), out.z.push_back(k);
                    out.radius.push_back(sk.dist(i, j, k));
                }
    return out;
}

/// The longest shortest path through the skeleton's 26-neighbour graph in
/// physical length (two sweeps of Dijkstra: the farthest voxel from any
/// voxel, then the farthest from that one), as its list of voxels.
std::vector<std::size_t> longestPath(const Skeleton& s) {
    const std::size_t n = s.voxels.size();
    std::vector<std::size_t> previous(n);
    auto sweep = [&](std::size_t from) {
        std::vector<double> d(n, std::numeric_limits<double>::infinity());
        using Item = std::pair<double, std::size_t>;
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> q;
        d[from] = 0;
        previous[from] = from;
        q.push({0, from});
        while (!q.empty()) {
            const auto [dist, a] = q.top();
            q.pop();
            if (dist > d[a]) continue;
            for (std::size_t b = 0; b < n; ++b) {
                if (std::abs(s.x[a] - s.x[b]) > 1 || std::abs(s.y[a] - s.y[b]) > 1 || std::abs(s.z[a] - s.z[b]) > 1) continue;
                const double nd = dist + distance(s.voxels[a], s.voxels[b]);
                if (nd < d[b]) {
                    d[b] = nd;
                    previous[b] = a;
                    q.push({nd, b});
                }
            }
        }
        std::size_t farthest = from;
        for (std::size_t i = 0; i < n; ++i)
            if (d[i] != std::numeric_limits<double>::infinity() && d[i] > d[farthest]) farthest = i;
        return farthest;
    };
    const std::size_t a = sweep(0), b = sweep(a);
    std::vector<std::size_t> path{b};
    while (path.back() != a) path.push_back(previous[path.back()]);
    return path;
}

/// The length of the path with its staircase smoothed out: the polyline
/// through the means of every 7 consecutive voxels (fewer at the ends).
double smoothLength(const Skeleton& s, const std::vector<std::size_t>& path) {
    const int n = int(path.size()), half = 3;
    std::vector<Point> mean;
    for (int i = 0; i < n; ++i) {
        Point m{0, 0, 0};
        const int lo = std::max(0, i - half), hi = std::min(n - 1, i + half);
        for (int k = lo; k <= hi; ++k) {
            m.x += s.voxels[path[k]].x;
            m.y += s.voxels[path[k]].y;
            m.z += s.voxels[path[k]].z;
        }
        const double c = hi - lo + 1;
        mean.push_back(Point{m.x / c, m.y / c, m.z / c});
    }
    // The ends keep their own voxels, so that the path is not shortened.
    mean.front() = s.voxels[path.front()];
    mean.back() = s.voxels[path.back()];
    double length = 0;
    for (int i = 1; i < n; ++i) length += distance(mean[i - 1], mean[i]);
    return length;
}

double meanRadius(const Skeleton& s, const std::vector<std::size_t>& path) {
    double sum = 0;
    for (std::size_t i : path) sum += s.radius[i];
    return sum / double(path.size());
}

TEST(AnisotropicSkeleton, ThickSlicesGiveTheTubeOfTwiceTheSlices) {
    // A tube of radius 6 slanted through the slices, in physical units.
    const Point a{10, 16, 10}, b{40, 20, 80};
    const Inside tube = [&](Point p) { return segmentDistance(p, a, b) <= 6.0; };
    const GridSpacing fine{1, 1, 1}, thick{1, 1, 2};
    Volume<unsigned char> vf = sample(52, 38, 94, fine, tube);
    Volume<unsigned char> vt = sample(52, 38, 47, thick, tube);
    // From a medial ribbon (0) to a thin curve (-20), which the graph
    // unit takes for one branch.
    for (float threshold : {0.0f, -6.0f, -10.0f, -20.0f}) {
        const Skeleton sf = skeletonOf(vf, fine, threshold), st = skeletonOf(vt, thick, threshold);
        ASSERT_FALSE(sf.voxels.empty());
        ASSERT_FALSE(st.voxels.empty());
        const std::vector<std::size_t> pf = longestPath(sf), pt = longestPath(st);
        const double lf = smoothLength(sf, pf), lt = smoothLength(st, pt);
        const double rf = meanRadius(sf, pf), rt = meanRadius(st, pt);
        const fluxskel::GraphTotals& gf = sf.graph.totals;
        const fluxskel::GraphTotals& gt = st.graph.totals;
        std::printf("tube, threshold %g: length %.2f (1 1 1) vs %.2f (1 1 2), mean radius %.3f vs %.3f; "
                    "graph: %lld vs %lld branches, %lld vs %lld surfaces, length %.2f vs %.2f\n",
                    double(threshold), lf, lt, rf, rt, gf.branches, gt.branches, gf.surfacePieces, gt.surfacePieces,
                    gf.length, gt.length);
        EXPECT_NEAR(lt / lf, 1.0, 0.03) << "threshold " << threshold;
        EXPECT_NEAR(rt, rf, 0.5) << "threshold " << threshold;
        if (threshold > -20.0f) continue;
        ASSERT_EQ(gf.branches, 1);
        ASSERT_EQ(gt.branches, 1);
        EXPECT_NEAR(gt.length / gf.length, 1.0, 0.03);
        EXPECT_NEAR(st.graph.branches[0].meanRadius, sf.graph.branches[0].meanRadius, 0.5);
        // The branch spans the tube's axis (76.3 units).
        EXPECT_NEAR(gf.length, segmentLength(a, b), 0.05 * segmentLength(a, b));
    }
}

TEST(AnisotropicSkeleton, BallKeepsItsSkeletonAtTheCentre) {
    const GridSpacing spacings[] = {{1, 1, 1}, {1, 1, 3}, {0.3, 1, 1}, {1, 0.5, 2}};
    for (const GridSpacing& s : spacings) {
        // A ball of radius 12 near the centre of a 36-unit cube.
        const Point c{18.2, 17.9, 18.1};
        const int w = int(36 / s.x), h = int(36 / s.y), d = int(36 / s.z);
        Volume<unsigned char> v = sample(w, h, d, s, [&](Point p) {
            return (p.x - c.x) * (p.x - c.x) + (p.y - c.y) * (p.y - c.y) + (p.z - c.z) * (p.z - c.z) <= 144.0;
        });
        // A threshold that leaves the centre alone on the unit grid.
        const Skeleton sk = skeletonOf(v, s, -20.0f);
        ASSERT_FALSE(sk.voxels.empty());
        double far = 0;
        for (const Point& p : sk.voxels)
            far = std::max(far, std::sqrt((p.x - c.x) * (p.x - c.x) + (p.y - c.y) * (p.y - c.y) +
                                          (p.z - c.z) * (p.z - c.z)));
        std::printf("ball at spacing %g %g %g: %zu skeleton voxels, farthest %.2f from the centre\n", s.x, s.y, s.z,
                    sk.voxels.size(), far);
        // Within one of the coarsest voxel of the centre.
        EXPECT_LE(far, std::max(s.x, std::max(s.y, s.z))) << s.x << " " << s.y << " " << s.z;
    }
}

}  // namespace

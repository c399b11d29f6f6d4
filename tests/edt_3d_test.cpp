// Squared Euclidean distance transform against a brute-force search, and the
// chamfer transform against shortest weighted paths.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <queue>
#include <vector>

#include "distance/distance.h"
#include "tests/distance_test_support.h"
#include "process/fatal.h"

namespace {

using namespace distance_test;

// The output must have the size of the input; kT is the largest value that still counts as
// background.
std::vector<int> runEdt(Volume<unsigned char>& v) {
    Volume<int> out(v.getWidth(), v.getHeight(), v.getDepth());
    edt_3d(out, v, kT);
    return flat(out);
}

/// Minimum squared distance to a background voxel, FT_INFINITY if none.
std::vector<int> bruteEdt(Volume<unsigned char>& v) {
    const int w = v.getWidth(), h = v.getHeight(), d = v.getDepth();
    std::vector<int> out;
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Stays FT_INFINITY when no voxel is at or below kT, as in a volume filled with
                // probability 1.
                int best = FT_INFINITY;
                for (int k = 0; k < d; ++k)
                    for (int j = 0; j < h; ++j)
                        for (int i = 0; i < w; ++i)
                            if (v(i, j, k) <= kT)
                                best = std::min(best, (i - x) * (i - x) + (j - y) * (j - y) + (k - z) * (k - z));
                // Appended with x fastest, then y, then z; the comparison with runEdt relies on
                // flat() giving the same order.
                out.push_back(best);
            }
    return out;
}

TEST(Edt3d, MatchesBruteForceOnRandomVolumes) {
    const Size sizes[] = {{1, 1, 1}, {9, 1, 1}, {1, 9, 1},   {1, 1, 9},
                          {5, 7, 3}, {37, 3, 4}, {3, 4, 37}, {20, 20, 20}};
    const double fills[] = {0.0, 0.3, 0.7, 0.95, 1.0};
    for (const Size& s : sizes)
        for (double p : fills)
            for (unsigned seed = 1; seed <= 3; ++seed) {
                // With probability 0 or 1 the object is the same for every seed, so one seed is
                // enough.
                if ((p == 0.0 || p == 1.0) && seed > 1) continue;
                Volume<unsigned char> v = randomVolume(s, p, seed);
                // Copied before the transform runs, to prove afterwards that it only read its
                // input.
                const std::vector<unsigned char> before = flat(v);
                SCOPED_TRACE(describe(s, p, seed));
                ASSERT_EQ(runEdt(v), bruteEdt(v));
                ASSERT_EQ(flat(v), before) << "input modified";
            }
}

TEST(Edt3d, SingleBackgroundVoxelAtTheOrigin) {
    // Long rows without background: pass 1 leaves FT_INFINITY there and the
    // later passes fill them in.
    Volume<unsigned char> v(30, 20, 10);
    v.clearVolume(255);
    // The value kT itself must count as background, since the test for object is value > kT.
    v(0, 0, 0) = kT;
    const std::vector<int> got = runEdt(v);
    // Runs along with x fastest. The only background voxel is the origin, so the squared distance
    // is the sum of the squared coordinates: the far corner (29, 19, 9) gives 841 + 361 + 81 =
    // 1283.
    std::size_t i = 0;
    for (int z = 0; z < 10; ++z)
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x, ++i) ASSERT_EQ(got[i], x * x + y * y + z * z) << x << " " << y << " " << z;
}

TEST(Edt3d, WrongOutputSizeIsFatal) {
    // While this guard lives, a fatal error arrives as a FatalError exception that EXPECT_THROW
    // can catch.
    fluxskel::ScopedThrowingFatalHandler guard;
    Volume<unsigned char> v(4, 4, 4);
    // One slice fewer than the input; both transforms must refuse the mismatch.
    Volume<int> out(4, 4, 3);
    EXPECT_THROW(edt_3d(out, v, kT), fluxskel::FatalError);
    int weights[3];
    set_weight_345(weights);
    EXPECT_THROW(wedt_3d(out, v, kT, weights), fluxskel::FatalError);
}

// --- chamfer ----------------------------------------------------------------

struct Offset {
    int dx, dy, dz;
};

// Picks the weight by how many coordinates the step changes: one is a face step, two an edge step,
// three a corner step. The step (1, 0, -1) changes two and takes weights[1], which is 4 in the 345
// set. The zero offset would index weights[-1], so it must never be passed; neighbourSteps leaves
// it out.
int weightOf(Offset o, const int* weights) {
    const int changed = (o.dx != 0) + (o.dy != 0) + (o.dz != 0);
    return weights[changed - 1];
}

/// Shortest weighted paths: starting from `dist`, relaxes every step u -> u + o
/// (o among `steps`) into voxels accepted by `region`. Dijkstra with 64-bit sums.
void shortestPaths(std::vector<std::int64_t>& dist, int w, int h, int d, const std::vector<Offset>& steps,
                   const int* weights, const std::function<bool(int, int, int)>& region) {
    using Item = std::pair<std::int64_t, int>;
    // std::greater turns the queue into a min-heap, so the smallest distance is settled first.
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
    // Every voxel is queued with its starting value, so all background voxels act as sources at
    // once, and a second call can carry on from the distances of a first.
    for (int i = 0; i < int(dist.size()); ++i) queue.push({dist[i], i});
    while (!queue.empty()) {
        const auto [du, u] = queue.top();
        queue.pop();
        // A voxel is queued again whenever its distance drops. An older entry no longer matches
        // dist and is skipped.
        if (du != dist[u]) continue;
        // Undoes the index x + w * (y + h * z). With w = 4 and h = 3, u = 17 gives x = 1, y = 4 %
        // 3 = 1 and z = 17 / 12 = 1.
        const int x = u % w, y = (u / w) % h, z = u / (w * h);
        for (const Offset& o : steps) {
            const int nx = x + o.dx, ny = y + o.dy, nz = z + o.dz;
            // The region restricts only the voxel stepped into. A path may therefore start from a
            // background voxel outside it, such as one on the border.
            if (nx < 0 || ny < 0 || nz < 0 || nx >= w || ny >= h || nz >= d || !region(nx, ny, nz)) continue;
            const int v = nx + w * (ny + h * nz);
            // A city block edge or corner step weighs FT_INFINITY, so dv is then at least
            // FT_INFINITY. No entry starts above that, so such a step never improves a distance.
            const std::int64_t dv = du + weightOf(o, weights);
            if (dv < dist[v]) {
                dist[v] = dv;
                queue.push({dv, v});
            }
        }
    }
}

// Background starts at 0 and object at FT_INFINITY, in the voxel order that shortestPaths indexes.
std::vector<std::int64_t> initialChamfer(Volume<unsigned char>& v) {
    std::vector<std::int64_t> dist;
    for (unsigned char b : flat(v)) dist.push_back(b > kT ? FT_INFINITY : 0);
    return dist;
}

/// Offsets that come later (forward) or earlier (backward) in (z, y, x) scan order.
std::vector<Offset> neighbourSteps(int sign) {
    std::vector<Offset> steps;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                // The first non-zero component in the order dz, dy, dx decides the direction. The
                // step dz = 0, dy = -1, dx = 1 has key -1 and is backward, although x grows. Signs
                // +1 and -1 select 13 steps each, sign 0 all 26.
                const int key = dz != 0 ? dz : dy != 0 ? dy : dx;
                if (key != 0 && (sign == 0 || key == sign)) steps.push_back({dx, dy, dz});
            }
    return steps;
}

/// What the two sweeps can reach: paths of forward steps into voxels of the
/// forward region, followed by paths of backward steps into the backward region.
std::vector<std::int64_t> sweepReference(Volume<unsigned char>& v, const int* weights) {
    const int w = v.getWidth(), h = v.getHeight(), d = v.getDepth();
    std::vector<std::int64_t> dist = initialChamfer(v);
    // Leaves out the outermost rows and columns of a slice. With a width or height below 3 nothing
    // is inside, and the starting values stay as they are.
    auto inner = [w, h](int x, int y) { return x >= 1 && x <= w - 2 && y >= 1 && y <= h - 2; };
    // The forward pass must come first, as its distances are the starting point of the backward
    // pass. It never enters slice 0.
    shortestPaths(dist, w, h, d, neighbourSteps(+1), weights,
                  [&](int x, int y, int z) { return z >= 1 && inner(x, y); });
    // The backward pass never enters the last slice. With a depth of 1 neither pass can change a
    // voxel.
    shortestPaths(dist, w, h, d, neighbourSteps(-1), weights,
                  [&](int x, int y, int z) { return z <= d - 2 && inner(x, y); });
    return dist;
}

// Widens the int output to 64 bits so that it compares directly with the reference vectors.
std::vector<std::int64_t> runWedt(Volume<unsigned char>& v, const int* weights) {
    Volume<int> out(v.getWidth(), v.getHeight(), v.getDepth());
    wedt_3d(out, v, kT, const_cast<int*>(weights));
    std::vector<std::int64_t> r;
    for (int x : flat(out)) r.push_back(x);
    return r;
}

// A setter with the weights it must write, in the order face, edge, corner.
struct WeightSet {
    const char* name;
    void (*set)(int*);
    int expected[3];
};
const WeightSet kWeightSets[] = {
    {"345", set_weight_345, {3, 4, 5}},
    {"city block", set_weight_city_block, {1, FT_INFINITY, FT_INFINITY}},
    {"chessboard", set_weight_chessboard, {1, 1, 1}},
};

TEST(Wedt3d, SettersFillFaceEdgeCorner) {
    for (const WeightSet& ws : kWeightSets) {
        // No setter is expected to write -7, so an entry left untouched shows up.
        int weights[3] = {-7, -7, -7};
        ws.set(weights);
        EXPECT_EQ(std::vector<int>(weights, weights + 3), std::vector<int>(ws.expected, ws.expected + 3))
            << ws.name;
    }
}

TEST(Wedt3d, MatchesTheTwoSweepPathsOnRandomVolumes) {
    const Size sizes[] = {{1, 1, 1}, {3, 3, 1}, {7, 6, 5}, {12, 9, 10}, {4, 13, 3}};
    const double fills[] = {0.0, 0.6, 0.9, 0.98, 1.0};
    for (const WeightSet& ws : kWeightSets)
        for (const Size& s : sizes)
            for (double p : fills)
                for (unsigned seed = 1; seed <= 2; ++seed) {
                    int weights[3];
                    ws.set(weights);
                    Volume<unsigned char> v = randomVolume(s, p, seed);
                    SCOPED_TRACE(std::string(ws.name) + " " + describe(s, p, seed));
                    ASSERT_EQ(runWedt(v, weights), sweepReference(v, weights));
                }
}

TEST(Wedt3d, IsTheShortestPathDistanceInsideABackgroundFrame) {
    // With background on the whole outer layer, the two sweeps reach every
    // shortest path over the 26-neighbourhood.
    const Size sizes[] = {{7, 6, 5}, {12, 11, 10}};
    const double fills[] = {0.7, 0.95, 1.0};
    for (const WeightSet& ws : kWeightSets)
        for (const Size& s : sizes)
            for (double p : fills) {
                int weights[3];
                ws.set(weights);
                Volume<unsigned char> v = randomVolume(s, p, 7);
                // Clears the outer layer. The voxels the sweeps skip are then already 0, their
                // right distance, so the expected values need no region.
                for (int z = 0; z < s.d; ++z)
                    for (int y = 0; y < s.h; ++y)
                        for (int x = 0; x < s.w; ++x)
                            if (x == 0 || y == 0 || z == 0 || x == s.w - 1 || y == s.h - 1 || z == s.d - 1)
                                v(x, y, z) = 0;
                std::vector<std::int64_t> expected = initialChamfer(v);
                // Sign 0 allows all 26 steps in one search, so paths may mix directions freely.
                shortestPaths(expected, s.w, s.h, s.d, neighbourSteps(0), weights,
                              [](int, int, int) { return true; });
                SCOPED_TRACE(std::string(ws.name) + " " + describe(s, p, 7));
                ASSERT_EQ(runWedt(v, weights), expected);
            }
}

TEST(Wedt3d, CentreVoxelOf5Cubed345) {
    Volume<unsigned char> v(5, 5, 5);
    v.clearVolume(255);
    // The only background voxel, so each distance below is the cheapest path from the centre.
    v(2, 2, 2) = 0;
    int weights[3];
    set_weight_345(weights);
    Volume<int> out(5, 5, 5);
    wedt_3d(out, v, kT, weights);
    EXPECT_EQ(out(2, 2, 2), 0);
    EXPECT_EQ(out(1, 2, 2), 3);
    EXPECT_EQ(out(2, 2, 3), 3);
    // Two coordinates differ from the centre, so one edge step of 4 beats two face steps of 3 + 3
    // = 6.
    EXPECT_EQ(out(1, 1, 2), 4);
    EXPECT_EQ(out(3, 2, 1), 4);
    EXPECT_EQ(out(1, 3, 1), 5);
    // Two face steps along z, 3 + 3. The first and last slices do get distances, unlike the outer
    // rows and columns.
    EXPECT_EQ(out(2, 2, 0), 6);
    EXPECT_EQ(out(2, 2, 4), 6);
    // The outermost rows and columns of every slice are never visited.
    for (int z = 0; z < 5; ++z)
        for (int i = 0; i < 5; ++i) {
            // These are object voxels, so they keep the value they started with.
            EXPECT_EQ(out(0, i, z), FT_INFINITY);
            EXPECT_EQ(out(4, i, z), FT_INFINITY);
            EXPECT_EQ(out(i, 0, z), FT_INFINITY);
            EXPECT_EQ(out(i, 4, z), FT_INFINITY);
        }
}

}  // namespace

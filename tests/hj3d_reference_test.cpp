// hj3d against a plain reference on random shapes: the velocity, the flux
// (plain and corrected), the log density, the importance and the thinning
// marks must agree bit for bit. The reference is written straight from the
// algorithm: one loop per step, byte volumes for the queue flags, a
// std::priority_queue, the topology tests on thin_img.
#include <gtest/gtest.h>

#include <cmath>
#include <queue>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "skeleton/collapseSkel3d.h"
#include "skel_test_util.h"
#include "tools/shapes.h"
#include "process/worker_threads.h"

namespace {

using PQ = std::priority_queue<_PointFlux, std::vector<_PointFlux>, _compare_point>;

// Smoothing weight of a neighbour at offsets (a, b) across the derivative axis: 16 in the middle,
// 4 beside it, 1 at the corners.
float weight(int a, int b) { return float((a == 0 ? 4 : 1) * (b == 0 ? 4 : 1)); }

// Trilinear interpolation in float. It reads the voxels at floor and floor + 1 along each axis, so
// the position must leave room for that upper neighbour. At x = 4.25 voxel 4 has weight 0.75 and
// voxel 5 has 0.25. The order of the operations is part of the result, because the comparison is
// bit for bit.
float trilin(float x, float y, float z, Volume<float>& V) {
    const int xi = int(std::floor(x)), yi = int(std::floor(y)), zi = int(std::floor(z));
    const float fx = x - xi, fy = y - yi, fz = z - zi;
    const float c0 = (1 - fy) * ((1 - fx) * V[zi][yi][xi] + fx * V[zi][yi][xi + 1]) +
                     fy * ((1 - fx) * V[zi][yi + 1][xi] + fx * V[zi][yi + 1][xi + 1]);
    const float c1 = (1 - fy) * ((1 - fx) * V[zi + 1][yi][xi] + fx * V[zi + 1][yi][xi + 1]) +
                     fy * ((1 - fx) * V[zi + 1][yi + 1][xi] + fx * V[zi + 1][yi + 1][xi + 1]);
    return (1 - fz) * c0 + fz * c1;
}

// Looks at all 26 neighbours without a bounds check, so the voxel must not lie on the border of
// the volume. The centre is included but is nonzero wherever this is called.
bool touchesBackground(Volume<unsigned char>& t, int x, int y, int z) {
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (t[z + dz][y + dy][x + dx] == 0) return true;
    return false;
}

// hj3d on the state s holds right after init, written into s's volumes.
void referenceHj3d(collapseSkel3d& s, bool corrected, float thr) {
    const int w = s.dist.getWidth(), h = s.dist.getHeight(), d = s.dist.getDepth();
    // An alias, not a copy: the thinning at the end clears voxels in it, while the steps before
    // still see the whole object.
    auto& T = s.thin_img;
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (!T[z][y][x]) continue;
                // Each sum runs over the other two axes in storage order
                // (the slower axis outer).
                float g[3] = {0, 0, 0};
                for (int b = -1; b <= 1; ++b)
                    for (int a = -1; a <= 1; ++a) {
                        g[0] += weight(a, b) * (s.dist[z + b][y + a][x + 1] - s.dist[z + b][y + a][x - 1]);
                        g[1] += weight(a, b) * (s.dist[z + b][y + 1][x + a] - s.dist[z + b][y - 1][x + a]);
                        g[2] += weight(a, b) * (s.dist[z + 1][y + b][x + a] - s.dist[z - 1][y + b][x + a]);
                    }
                const float K = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
                // Where the gradient vanishes, as at the centre of a symmetric shape, there is no
                // direction to normalise and the velocity stays as init left it.
                if (K >= 1e-7f) {
                    // Multiplying by the reciprocal can round differently from dividing by K, so
                    // this form has to stay as it is.
                    s.vx[z][y][x] = g[0] * (1 / K);
                    s.vy[z][y][x] = g[1] * (1 / K);
                    s.vz[z][y][x] = g[2] * (1 / K);
                }
            }
    // The flux of a voxel reads the velocities of its neighbours, so the velocity loop must have
    // finished for the whole volume first.
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (!T[z][y][x]) continue;
                float f = 0;
                for (int dz = -1; dz <= 1; ++dz)
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            // Numbers the block from 0 to 26 with x fastest; 13 is the centre,
                            // which has no direction. The neighbour at dx = 1 has i = 9 + 3 + 2 =
                            // 14, and its kernel vector starts at element 42.
                            const int i = (dz + 1) * 9 + (dy + 1) * 3 + (dx + 1);
                            if (i == 13) continue;
                            const float* k = &s.kernel_dir[3 * i];
                            // The x and y terms are added first and z last; another grouping could
                            // change the last bits.
                            f += (k[0] * s.vx[z + dz][y + dy][x + dx] + k[1] * s.vy[z + dz][y + dy][x + dx]) +
                                 k[2] * s.vz[z + dz][y + dy][x + dx];
                        }
                s.dens[0][z][y][x] = f;
            }
    if (corrected) {
        Volume<float>& L = s.dens[1];
        Volume<float>& F = s.dens[0];
        // Pops the smallest distance first, so values spread from the boundary inwards.
        PQ pq{_compare_point(true)};
        for (int z = 0; z < d; ++z)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    if (!T[z][y][x]) continue;
                    // The boundary layer gets a fixed starting value, from which the deeper voxels
                    // are computed.
                    if (touchesBackground(T, x, y, z)) L[z][y][x] = 0.04f;
                    // The flux field is pushed as 0, so voxels of equal distance are fully tied.
                    // Their pop order then depends on the push order, which makes the z, y, x
                    // nesting of these loops matter.
                    if (s.dist[z][y][x] >= 2) pq.push({x, y, z, 0.0f, s.dist[z][y][x]});
                }
        while (!pq.empty()) {
            const _PointFlux p = pq.top();
            pq.pop();
            const float ux = s.vx[p.z][p.y][p.x], uy = s.vy[p.z][p.y][p.x], uz = s.vz[p.z][p.y][p.x];
            // q lies one velocity step back from p, towards smaller distances, where the log
            // density has mostly been computed already.
            const float qx = p.x - ux, qy = p.y - uy, qz = p.z - uz;
            const float Lq = trilin(qx, qy, qz, L), Fq = trilin(qx, qy, qz, F);
            float v = Lq - 0.5f * (Fq + F[p.z][p.y][p.x]);
            // c is 1 minus the weight that p itself has in the interpolation at q. L(p) is still 0
            // when Lq is read, so its own share is missing there, and dividing by c solves for it.
            // With a velocity of (0.5, 0.25, 0.75) the share is 0.5 * 0.75 * 0.25 = 0.094 and c is
            // 0.906. With zero velocity q equals p and c is 0, hence the cut-off on the next line.
            const float c = (1 - std::fabs(ux)) * (1 - std::fabs(uy)) * (std::fabs(uz) - 1) + 1;
            L[p.z][p.y][p.x] = c > 0.001f ? v / c : 0.0f;
        }
        // The result needs its own volume: the interpolation at q reads uncorrected fluxes of
        // neighbours, which writing in place would already have replaced.
        Volume<float> out(w, h, d);
        for (int z = 0; z < d; ++z)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    if (!T[z][y][x]) continue;
                    const float qx = x - s.vx[z][y][x], qy = y - s.vy[z][y][x], qz = z - s.vz[z][y][x];
                    const float Lp = L[z][y][x], Lq = trilin(qx, qy, qz, L);
                    const float Fp = F[z][y][x], Fq = trilin(qx, qy, qz, F);
                    out[z][y][x] = 0.5f * (std::exp(Lp) * Fp + std::exp(Lq) * Fq) + (Lp - Lq) * std::exp(Lp - 0.5f);
                    ASSERT_TRUE(std::isfinite(out[z][y][x]));  // the wide fallback is tested elsewhere
                }
        // From here on dens[0] holds the corrected flux, so both the importance and the thinning
        // order follow it.
        F = out;
    }
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (T[z][y][x]) s.imp[z][y][x] = (-s.dens[0][z][y][x]) * 0.001f;

    // inQueue keeps a voxel from having two entries at once, and endMark remembers voxels once
    // kept as end points.
    Volume<unsigned char> inQueue(w, h, d), endMark(w, h, d);
    // Pops the largest flux first and, among equal fluxes, the smaller distance.
    PQ pq{_compare_point(false)};
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (!T[z][y][x] || !touchesBackground(T, x, y, z) || !s.isSimple(x, y, z, T)) continue;
                // init must have marked these boundary voxels 254. A failed ASSERT leaves this
                // function alone; the calling test goes on to compare the states.
                ASSERT_EQ(T[z][y][x], 254);
                pq.push({x, y, z, s.dens[0][z][y][x], s.dist[z][y][x]});
                inQueue[z][y][x] = 1;
            }
    while (!pq.empty()) {
        const _PointFlux p = pq.top();
        pq.pop();
        // Cleared on leaving the queue, so that the removal of a neighbour can queue the voxel
        // again.
        inQueue[p.z][p.y][p.x] = 0;
        // Removals since the push may have made the voxel necessary for the topology. It then
        // stays in place, and can come back if a later removal makes it simple again.
        if (!s.isSimple(p.x, p.y, p.z, T)) continue;
        // The mark is tested first, so a voxel once kept as an end point still counts as one after
        // its surroundings change.
        if (endMark[p.z][p.y][p.x] == 127 || s.isEndPoint(p.x, p.y, p.z, false, T)) {
            // A flux equal to the threshold keeps the voxel: with thr = -2, a flux of -2 stays and
            // -1.5 is removed. Flux and threshold do not change during thinning, so a marked voxel
            // that returns is kept again.
            if (!(p.flux > thr)) {
                endMark[p.z][p.y][p.x] = 127;
                continue;
            }
        }
        T[p.z][p.y][p.x] = 0;
        s.imp[p.z][p.y][p.x] = 0;
        // Here x is the outer loop, unlike in the scans above. The push order can decide between
        // tied records, so this nesting is part of the result.
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    const int x = p.x + dx, y = p.y + dy, z = p.z + dz;
                    // The removed voxel is already 0 and is skipped by the first test. The
                    // neighbours are judged on the volume after the removal.
                    if (!T[z][y][x] || inQueue[z][y][x] || !s.isSimple(x, y, z, T)) continue;
                    pq.push({x, y, z, s.dens[0][z][y][x], s.dist[z][y][x]});
                    inQueue[z][y][x] = 1;
                }
    }
}

// Random unions of balls and boxes with some holes: many boundary shapes,
// cavities and tunnels, and plenty of equal (flux, dist) records.
void randomShape(std::mt19937& rng, int w, int h, int d, Volume<unsigned char>& v) {
    v = Volume<unsigned char>(w, h, d);
    std::uniform_real_distribution<float> u(0, 1);
    const int pieces = 2 + int(rng() % 5);
    for (int k = 0; k < pieces; ++k) {
        const float cx = 3 + u(rng) * (w - 6), cy = 3 + u(rng) * (h - 6), cz = 3 + u(rng) * (d - 6);
        // The radius grows with the shortest side: for a side of 14 it lies between 1.5 and 5.7.
        const float r = 1.5f + u(rng) * 0.3f * std::min(w, std::min(h, d));
        const bool box = rng() % 3 == 0;
        const unsigned char value = rng() % 4 == 0 ? 0 : 255;  // some pieces carve
        // Two empty layers remain on every side, so the neighbour reads of the reference, which
        // check no bounds, stay inside the volume.
        for (int z = 2; z < d - 2; ++z)
            for (int y = 2; y < h - 2; ++y)
                for (int x = 2; x < w - 2; ++x) {
                    const float ax = x - cx, ay = y - cy, az = z - cz;
                    // A box is the set of voxels whose largest coordinate offset is at most r, a
                    // cube of half side r.
                    const bool in = box ? std::max(std::fabs(ax), std::max(std::fabs(ay), std::fabs(az))) <= r
                                        : ax * ax + ay * ay + az * az <= r * r;
                    if (in) v[z][y][x] = value;
                }
    }
    // One flip per 200 voxels, 13 for a 14x14x14 volume. The XOR turns object into background and
    // back, so a voxel drawn twice ends up unchanged.
    for (int k = 0; k < w * h * d / 200; ++k)  // isolated flips
        v[2 + rng() % (d - 4)][2 + rng() % (h - 4)][2 + rng() % (w - 4)] ^= 255;
}

// Non-fatal checks on purpose of reporting: one differing volume does not hide the others, which
// helps to see the first step that went wrong.
void expectSame(collapseSkel3d& a, collapseSkel3d& b, const std::string& what) {
    EXPECT_TRUE(skeltest::sameVolume(a.thin_img, b.thin_img)) << what << ": thin_img";
    EXPECT_TRUE(skeltest::sameVolume(a.imp, b.imp)) << what << ": imp";
    EXPECT_TRUE(skeltest::sameVolume(a.dens[0], b.dens[0])) << what << ": dens[0]";
    EXPECT_TRUE(skeltest::sameVolume(a.dens[1], b.dens[1])) << what << ": dens[1]";
    EXPECT_TRUE(skeltest::sameVolume(a.vx, b.vx)) << what << ": vx";
    EXPECT_TRUE(skeltest::sameVolume(a.vy, b.vy)) << what << ": vy";
    EXPECT_TRUE(skeltest::sameVolume(a.vz, b.vz)) << what << ": vz";
}

TEST(Hj3dReference, RandomShapesAgreeBitForBit) {
    std::mt19937 rng(12345);
    const float thresholds[] = {-50.0f, -2.0f, -0.3f, 1000.0f};
    for (int trial = 0; trial < 12; ++trial) {
        Volume<unsigned char> in;
        // Sides range from 14 to 40 and are drawn independently, so mixed-up axes would show.
        const int w = 14 + int(rng() % 27), h = 14 + int(rng() % 27), d = 14 + int(rng() % 27);
        randomShape(rng, w, h, d, in);
        const bool corrected = trial % 2 == 1;
        // The method alternates with the parity of the trial, so plain runs use -50 and -0.3 and
        // corrected runs -2 and 1000, three trials for each threshold.
        const float thr = thresholds[trial % 4];
        const std::string what = "trial " + std::to_string(trial) + " " + std::to_string(w) + "x" +
                                 std::to_string(h) + "x" + std::to_string(d) + (corrected ? " corrected" : " plain");
        // Both objects run the same init on the same input, so a difference can arise in hj3d
        // alone.
        collapseSkel3d fast, ref;
        fast.init(in, 150, 0, nullptr, nullptr);
        ref.init(in, 150, 0, nullptr, nullptr);
        fast.hj3d(corrected, thr);
        referenceHj3d(ref, corrected, thr);
        expectSame(fast, ref, what);
    }
}

// Symmetric shapes: exact ties of (flux, dist) are common, so the order in
// which equal records leave the queues matters.
TEST(Hj3dReference, SymmetricShapesAgreeBitForBit) {
    const struct {
        const char* shape;
        int n;
    } cases[] = {{"ball", 30}, {"box", 26}, {"torus", 34}, {"tjunction", 30}};
    for (const auto& c : cases)
        for (bool corrected : {false, true}) {
            Volume<unsigned char> in;
            ASSERT_TRUE(shapes::make(c.shape, c.n, in));
            collapseSkel3d fast, ref;
            fast.init(in, 150, 0, nullptr, nullptr);
            ref.init(in, 150, 0, nullptr, nullptr);
            fast.hj3d(corrected, -1.0f);
            referenceHj3d(ref, corrected, -1.0f);
            expectSame(fast, ref, std::string(c.shape) + (corrected ? " corrected" : " plain"));
        }
}

// The worker threads share out voxels and lines only: init and hj3d give
// the same state bit for bit with one thread and with several, also on
// symmetric shapes, whose many equal fluxes make the thinning's order depend
// on the order in which the queue was seeded.
TEST(Hj3dReference, WorkerThreadsGiveTheSameState) {
    std::mt19937 rng(777);
    std::vector<std::pair<std::string, Volume<unsigned char>>> inputs;
    for (int trial = 0; trial < 4; ++trial) {
        inputs.emplace_back("trial " + std::to_string(trial), Volume<unsigned char>());
        randomShape(rng, 30 + int(rng() % 20), 30 + int(rng() % 20), 30 + int(rng() % 20), inputs.back().second);
    }
    for (const char* shape : {"ball", "box"}) {
        inputs.emplace_back(shape, Volume<unsigned char>());
        ASSERT_TRUE(shapes::make(shape, 28, inputs.back().second));
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        Volume<unsigned char>& in = inputs[i].second;
        const std::string& what = inputs[i].first;
        const bool corrected = i % 2 == 0;
        collapseSkel3d one, many;
        fluxskel::setWorkerThreads(1);
        one.init(in, 150, 0, nullptr, nullptr);
        // A copy is needed because hj3d thins thin_img in place.
        const Volume<unsigned char> marks = one.thin_img;
        one.hj3d(corrected, -1.0f);
        fluxskel::setWorkerThreads(5);
        many.init(in, 150, 0, nullptr, nullptr);
        EXPECT_TRUE(skeltest::sameVolume(marks, many.thin_img)) << what << ": marks of init";
        // Copied before hj3d runs, while the queue of the single-threaded object is read after its
        // hj3d. The comparison below therefore also requires hj3d to leave queue[0] as init filled
        // it.
        const std::deque<collapseSkel3d::coord3> queued = many.queue[0];
        many.hj3d(corrected, -1.0f);
        // The thread count is not part of the objects, so it is put back to 1 before the next
        // input and the next test.
        fluxskel::setWorkerThreads(1);
        expectSame(one, many, what);
        EXPECT_TRUE(skeltest::sameVolume(one.dist, many.dist)) << what;
        EXPECT_TRUE(skeltest::sameVolume(one.ft, many.ft)) << what;
        EXPECT_EQ(one.max_dst, many.max_dst) << what;
        ASSERT_EQ(one.inv_ft.size(), many.inv_ft.size()) << what;
        for (std::size_t f = 0; f < one.inv_ft.size(); ++f)
            ASSERT_EQ(one.inv_ft.contains(std::uint32_t(f)), many.inv_ft.contains(std::uint32_t(f)))
                << what << " entry " << f;
        ASSERT_EQ(one.queue[0].size(), queued.size()) << what;
        for (std::size_t k = 0; k < queued.size(); ++k) {
            const auto& a = one.queue[0][k];
            const auto& b = queued[k];
            // Position k must match as well as the set of voxels, since the seeding order can
            // decide ties later.
            ASSERT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z) << what << " queue entry " << k;
        }
    }
}

}  // namespace

// collapseSkel3d construction and init: marks, distances, kernels, the
// boundary queue, seeds and the inverse feature transform.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "volume/grid_geometry.h"
#include "skel_test_util.h"
#include "skeleton/collapseSkel3d.h"
#include "tools/shapes.h"
#include "process/fatal.h"
#include "process/worker_threads.h"

namespace {

// A default-constructed object holds no volume data: a depth of 0 stands for a volume that has not
// been sized yet, and the kernel pointers are null until init builds the tables.
TEST(Init, ConstructionIsEmpty) {
    collapseSkel3d s;
    EXPECT_EQ(s.thin_img.getDepth(), 0);
    EXPECT_EQ(s.dens[0].getDepth(), 0);
    EXPECT_EQ(s.dens[1].getDepth(), 0);
    EXPECT_TRUE(s.inv_ft.empty());
    EXPECT_TRUE(s.queue[0].empty());
    EXPECT_TRUE(s.queue[1].empty());
    EXPECT_EQ(s.iter, 0);
    EXPECT_EQ(s.dens_norm, 0.0f);
    EXPECT_EQ(s.curr_dst, 0.0f);
    EXPECT_EQ(s.max_dst, 0.0f);
    EXPECT_EQ(s.kernel_w, nullptr);
    EXPECT_EQ(s.kernel_dir, nullptr);
}

TEST(Init, KernelTables) {
    Volume<unsigned char> v(6, 6, 6);
    v[2][2][2] = 255;
    collapseSkel3d s;
    s.init(v, 150, 0, nullptr, nullptr);
    EXPECT_EQ(s.kernel_r, 1);
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                // Both tables run x fastest, then y, then z over the 27 offsets, so offset (1, 0,
                // 0) is entry 9 + 3 + 2 = 14 and the centre is entry 13. kernel_dir holds three
                // floats per entry, in the order x, y, z, hence the factor 3.
                const int i = (dz + 1) * 9 + (dy + 1) * 3 + (dx + 1);
                const int s2 = dx * dx + dy * dy + dz * dz;
                EXPECT_FLOAT_EQ(s.kernel_w[i], std::exp(-0.625 * s2));
                const double len = std::sqrt(double(s2));
                // The small term keeps the centre, where len is 0, from dividing by zero: its
                // components come out as 0 * 1e7 = 0. For the other offsets it shifts the unit
                // vector by about 1e-7, well inside the tolerance of 1e-6.
                const double scale = 1.0 / (len + 1e-7);
                EXPECT_NEAR(s.kernel_dir[3 * i + 0], dx * scale, 1e-6);
                EXPECT_NEAR(s.kernel_dir[3 * i + 1], dy * scale, 1e-6);
                EXPECT_NEAR(s.kernel_dir[3 * i + 2], dz * scale, 1e-6);
            }
    EXPECT_EQ(s.kernel_dir[3 * 13], 0.0f);
    EXPECT_EQ(s.kernel_w[13], 1.0f);
}

// A small irregular object: a 3x4x2 block, a one-voxel line leaving it and
// two values at the threshold.
Volume<unsigned char> fixture() {
    // The constructor takes width, height, depth, while voxels are addressed [z][y][x]. Every
    // object voxel below stays off the outermost layer, which init demands and which lets the
    // tests read all 26 neighbours without bounds checks.
    Volume<unsigned char> v(12, 10, 9);
    for (int z = 3; z < 5; ++z)
        for (int y = 3; y < 7; ++y)
            for (int x = 2; x < 5; ++x) v[z][y][x] = 200;
    for (int x = 5; x < 10; ++x) v[4][5][x] = 151;  // line along x
    v[7][7][7] = 150;                               // exactly the threshold: background
    v[7][2][7] = 151;                               // just above: an isolated object voxel
    return v;
}

// Recomputes by brute force what init derives: the marks, the distances, the feature voxels and
// the queue with its order. The fixture is small enough for this, 1080 voxels each compared with
// at most 1080 others.
TEST(Init, MarksDistancesAndQueue) {
    Volume<unsigned char> v = fixture();
    const Volume<unsigned char> before = v;
    collapseSkel3d s;
    s.init(v, 150, 0, nullptr, nullptr);
    ASSERT_TRUE(skeltest::sameVolume(v, before)) << "input modified";

    // These must match the sizes given in fixture(); both the loops and the decoding of feature
    // indices below depend on them.
    const int w = 12, h = 10, d = 9;
    float maxObj = 0;
    std::vector<std::vector<int>> expectQueue;
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The comparison is strict, so a voxel equal to the threshold of 150 is background
                // and 151 is the lowest object value.
                const bool obj = v[z][y][x] > 150;
                const unsigned char mark = s.thin_img[z][y][x];
                EXPECT_EQ(mark != 0, obj) << x << "," << y << "," << z;
                EXPECT_EQ(s.dens[0][z][y][x], 0.0f);
                EXPECT_EQ(s.dens[1][z][y][x], 0.0f);
                EXPECT_EQ(s.imp[z][y][x], 0.0f);
                EXPECT_EQ(s.vx[z][y][x], 0.0f);
                EXPECT_EQ(s.vy[z][y][x], 0.0f);
                EXPECT_EQ(s.vz[z][y][x], 0.0f);
                // Distance: brute force over every background voxel.
                double best = 1e30;
                // A background voxel finds itself here and gets distance 0. Only voxels inside the
                // volume are searched, so space beyond its faces does not count as background.
                for (int c = 0; c < d; ++c)
                    for (int b = 0; b < h; ++b)
                        for (int a = 0; a < w; ++a)
                            if (v[c][b][a] <= 150)
                                best = std::min(best, double((a - x) * (a - x) + (b - y) * (b - y) + (c - z) * (c - z)));
                EXPECT_FLOAT_EQ(s.dist[z][y][x], std::sqrt(best));
                if (obj) {
                    // The nearest background voxel is at least one grid step away, so an object
                    // voxel cannot have a distance below 1.
                    EXPECT_GE(s.dist[z][y][x], 1.0f);
                    maxObj = std::max(maxObj, s.dist[z][y][x]);
                } else {
                    EXPECT_EQ(s.dist[z][y][x], 0.0f);
                }
                // Feature voxel: a background voxel at that distance.
                const int f = s.ft[z][y][x];
                // A feature index is (x * h + y) * d + z, with z running fastest, unlike the
                // [z][y][x] order of the volumes. For example (x, y, z) = (5, 2, 4) gives (5 * 10
                // + 2) * 9 + 4 = 472, and back: 472 % 9 = 4, 52 % 10 = 2, 52 / 10 = 5. Where
                // several background voxels are equally near, any of them passes, because only the
                // distance is compared.
                const int fz = f % d, fy = (f / d) % h, fx = (f / d) / h;
                EXPECT_LE(v[fz][fy][fx], 150);
                EXPECT_FLOAT_EQ(s.dist[z][y][x],
                                std::sqrt(float((fx - x) * (fx - x) + (fy - y) * (fy - y) + (fz - z) * (fz - z))));
                // Queue membership recomputed: background neighbour in the
                // input and simple.
                if (obj) {
                    bool touches = false;
                    for (int dz = -1; dz <= 1; ++dz)
                        for (int dy = -1; dy <= 1; ++dy)
                            for (int dx = -1; dx <= 1; ++dx)
                                touches |= (dx || dy || dz) && v[z + dz][y + dy][x + dx] <= 150;
                    // Simplicity is judged on the marks that init left in thin_img, whereas the
                    // neighbour test above reads the input values.
                    bool blk[3][3][3];
                    skeltest::blockOf(s.thin_img, x, y, z, blk);
                    const bool queued = touches && skeltest::referenceSimple(blk);
                    // Three marks exist after init: 0 for background, 255 for an object voxel
                    // outside the queue and 254 for one in it. Code that only asks whether a voxel
                    // is object can therefore test for nonzero.
                    EXPECT_EQ(mark, queued ? 254 : 255) << x << "," << y << "," << z;
                    if (queued) expectQueue.push_back({x, y, z});
                }
            }
    // Both sides are the maximum of the same stored floats, so exact equality holds without a
    // tolerance.
    EXPECT_EQ(s.max_dst, maxObj);
    // Scan order: z outermost, then y, then x.
    ASSERT_EQ(s.queue[0].size(), expectQueue.size());
    for (std::size_t i = 0; i < expectQueue.size(); ++i) {
        EXPECT_EQ(s.queue[0][i].x, expectQueue[i][0]);
        EXPECT_EQ(s.queue[0][i].y, expectQueue[i][1]);
        EXPECT_EQ(s.queue[0][i].z, expectQueue[i][2]);
    }
    EXPECT_TRUE(s.queue[1].empty());
    // The middle of the line is not simple; the isolated voxel is not simple.
    EXPECT_EQ(s.thin_img[4][5][7], 255);
    // Removing the isolated voxel would delete a whole component, and removing one from mid-line
    // would cut the line in two. Both touch background, so it is the simplicity test alone that
    // keeps them out of the queue.
    EXPECT_EQ(s.thin_img[7][2][7], 255);
    EXPECT_EQ(s.thin_img[7][7][7], 0);
    // The line's free end is simple.
    EXPECT_EQ(s.thin_img[4][5][9], 254);
}

// Checks one half of the queue rule, contact with background, on a larger solid shape. The centre
// of each block is counted too but is an object voxel, so it adds nothing to the sum.
TEST(Init, InteriorVoxelsAreNeverQueued) {
    Volume<unsigned char> v;
    ASSERT_TRUE(shapes::make("box", 16, v));
    collapseSkel3d s;
    s.init(v, 150, 0, nullptr, nullptr);
    for (const auto& c : s.queue[0]) {
        int background = 0;
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) background += v[c.z + dz][c.y + dy][c.x + dx] <= 150;
        EXPECT_GT(background, 0);
    }
    // Without this an empty queue would pass, since the loop above would have nothing to check.
    EXPECT_FALSE(s.queue[0].empty());
}

// inv_ft has one slot per voxel, subscripted by the same linear index that ft stores. Slot f holds
// just f itself when f is the feature voxel of at least one object voxel, and is empty otherwise;
// it does not list the object voxels that map to f.
TEST(Init, InverseFeatureTransformHoldsTheFeatureVoxelsThemselves) {
    Volume<unsigned char> v;
    ASSERT_TRUE(shapes::make("dumbbell", 20, v));
    // The unit grid fills the table with the distances, other spacings by a
    // pass of their own; both over one thread and several.
    const fluxskel::GridSpacing unit, stretched{1.0, 1.5, 0.75};
    for (const fluxskel::GridSpacing& spacing : {unit, stretched})
        for (int threads : {1, 4}) {
            SCOPED_TRACE(testing::Message() << "spacing " << spacing.y << ", " << threads << " threads");
            fluxskel::setWorkerThreads(threads);
            collapseSkel3d s;
            // The spacing has to be set before init, which computes the distances and the feature
            // transform from it.
            s.spacing = spacing;
            s.init(v, 150, 0, nullptr, nullptr);
            const int w = v.getWidth(), h = v.getHeight(), d = v.getDepth();
            ASSERT_EQ(s.inv_ft.size(), static_cast<std::size_t>(w) * h * d);
            std::set<unsigned> features;
            for (int z = 0; z < d; ++z)
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        if (s.thin_img[z][y][x]) features.insert(static_cast<unsigned>(s.ft[z][y][x]));
            for (std::size_t f = 0; f < s.inv_ft.size(); ++f) {
                const auto& set = s.inv_ft[f].voxels;
                std::vector<unsigned> values(set.begin(), set.end());
                if (features.count(static_cast<unsigned>(f))) {
                    // Stops the test here on a wrong size, as the next line reads values[0].
                    ASSERT_EQ(values.size(), 1u) << f;
                    EXPECT_EQ(values[0], f);
                    EXPECT_EQ(set.count(static_cast<unsigned>(f)), 1u);
                } else {
                    ASSERT_TRUE(values.empty()) << f;
                    EXPECT_TRUE(set.empty());
                }
            }
            // Several object voxels share feature voxels on this shape.
            long object = skeltest::countObject(s.thin_img);
            EXPECT_LT(static_cast<long>(features.size()), object);
        }
    // The thread count belongs to no collapseSkel3d object and outlives the loop, so it is put
    // back to one for the tests that follow.
    fluxskel::setWorkerThreads(1);
}

// A lean init frees ft at its end unless the caller keeps it for later; the
// kept one is the full init's, the rest of the state too.
TEST(Init, LeanInitFreesTheFeatureTransformUnlessKept) {
    Volume<unsigned char> v;
    ASSERT_TRUE(shapes::make("dumbbell", 20, v));
    collapseSkel3d full;
    // Reference run with the default flags; its ft has to survive init, since the kept transforms
    // below are compared with it.
    full.init(v, 150, 0, nullptr, nullptr);
    const struct {
        bool lean, keep, kept;
    } cases[] = {{false, false, true}, {true, false, false}, {true, true, true}, {false, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "lean " << c.lean << ", keep " << c.keep);
        collapseSkel3d s;
        s.lean = c.lean;
        s.keep_ft = c.keep;
        s.init(v, 150, 0, nullptr, nullptr);
        EXPECT_TRUE(skeltest::sameVolume(s.thin_img, full.thin_img));
        EXPECT_TRUE(skeltest::sameVolume(s.dist, full.dist));
        ASSERT_EQ(s.ft.getDepth() > 0, c.kept);
        if (c.kept) {
            EXPECT_TRUE(skeltest::sameVolume(s.ft, full.ft));
        }
        // In the lean case without keep_ft the transform is already gone, so this also covers
        // releasing an empty one.
        s.releaseFeatureTransform();
        EXPECT_EQ(s.ft.getDepth(), 0);
    }
}

// Positions and vectors are both flat arrays of three numbers per seed in the order z, y, x. Seed
// 0 turns S[0] = 0.25 into vz = -0.25 at [3][4][5]. Seed 1 sits on a background corner: the ban on
// the outer layer concerns object voxels, not seeds.
TEST(Init, SeedsSetTheNegatedVector) {
    Volume<unsigned char> v(8, 8, 8);
    v[3][4][5] = 255;
    int P[6] = {3, 4, 5, 0, 0, 0};          // (z, y, x): an object voxel and a corner
    float S[6] = {0.25f, -0.5f, 1.0f, 3.0f, -2.0f, 7.5f};
    collapseSkel3d s;
    s.init(v, 150, 2, P, S);
    EXPECT_EQ(s.vz[3][4][5], -0.25f);
    EXPECT_EQ(s.vy[3][4][5], 0.5f);
    EXPECT_EQ(s.vx[3][4][5], -1.0f);
    EXPECT_EQ(s.vz[0][0][0], -3.0f);
    EXPECT_EQ(s.vy[0][0][0], 2.0f);
    EXPECT_EQ(s.vx[0][0][0], -7.5f);
}

TEST(Init, BadSeedsAndVolumesAreFatal) {
    // While this guard lives, a fatal error arrives as a FatalError exception that the test can
    // catch and inspect.
    fluxskel::ScopedThrowingFatalHandler guard;
    struct BadSeed {
        int pos[3];
        float vec[3];
        const char* condition;
    };
    const BadSeed bad[] = {
        {{8, 0, 0}, {0, 0, 0}, "seed position inside the volume"},
        {{0, -1, 0}, {0, 0, 0}, "seed position inside the volume"},
        {{0, 0, 100000}, {0, 0, 0}, "seed position inside the volume"},
        {{1, 1, 1}, {NAN, 0, 0}, "seed vector finite"},
        {{1, 1, 1}, {0, INFINITY, 0}, "seed vector finite"},
    };
    for (const BadSeed& b : bad) {
        Volume<unsigned char> v(8, 8, 8);
        v[3][3][3] = 255;
        // The first seed is valid and the second is the bad one, so the message has to name "seed
        // 1", counted from zero, rather than merely the first seed it sees.
        int P[6] = {1, 1, 1, b.pos[0], b.pos[1], b.pos[2]};
        float S[6] = {0, 0, 0, b.vec[0], b.vec[1], b.vec[2]};
        collapseSkel3d s;
        try {
            s.init(v, 150, 2, P, S);
            // Reached only when init returns normally, which means that the bad seed was accepted.
            ADD_FAILURE() << "no fatal error for " << b.condition;
        } catch (const fluxskel::FatalError& e) {
            EXPECT_EQ(e.condition(), b.condition);
            EXPECT_NE(std::string(e.what()).find("seed 1"), std::string::npos) << e.what();
        }
    }
    // An object voxel on the outermost layer would make neighbourhood code
    // read outside the volume: on a side column, a border row, the first or
    // the last slice, found with one thread and with several.
    const int onOuterLayer[][3] = {{2, 2, 5}, {2, 0, 3}, {0, 3, 3}, {5, 4, 1}};  // z, y, x
    for (int threads : {1, 3}) {
        fluxskel::setWorkerThreads(threads);
        for (const auto& p : onOuterLayer) {
            Volume<unsigned char> edge(6, 6, 6);
            // An interior object voxel is present in every case, so the border voxel set next is
            // the only thing wrong with the volume.
            edge[2][2][2] = 255;
            edge[p[0]][p[1]][p[2]] = 255;
            collapseSkel3d s;
            try {
                s.init(edge, 150, 0, nullptr, nullptr);
                ADD_FAILURE() << "no fatal error for an object at (z, y, x) = (" << p[0] << ", " << p[1] << ", "
                              << p[2] << ") with " << threads << " threads";
            } catch (const fluxskel::FatalError& e) {
                EXPECT_EQ(e.condition(), "no object voxel on the outer layer");
            }
        }
    }
    fluxskel::setWorkerThreads(1);
}

TEST(Init, OperationsBeforeInitOrOnWrongSizesAreFatal) {
    fluxskel::ScopedThrowingFatalHandler guard;
    // Never initialised, so its volumes are still empty and hj3d has nothing to work on.
    collapseSkel3d fresh;
    try {
        fresh.hj3d(false, -1.0f);
        ADD_FAILURE() << "hj3d before init";
    } catch (const fluxskel::FatalError& e) {
        EXPECT_EQ(e.condition(), "init has run");
    }
    Volume<unsigned char> v(6, 6, 6);
    v[2][2][2] = 255;
    collapseSkel3d s;
    s.init(v, 150, 0, nullptr, nullptr);
    Volume<float> small(6, 6, 5), right(6, 6, 6);
    EXPECT_THROW(s.get_logdensity(small), fluxskel::FatalError);
    // The first argument has the right size, so the error must come from checking the second one.
    // The call after it passes one volume for both arguments and has to be accepted.
    EXPECT_THROW(s.get_corrected_flux(right, small), fluxskel::FatalError);
    EXPECT_NO_THROW(s.get_corrected_flux(right, right));
}

// Runs one object on a ball and then on a torus, and expects the same state as an object that saw
// only the torus. Queue entries, marks or inv_ft contents left from the ball would show up as a
// difference.
TEST(Init, SecondCallStartsAfresh) {
    Volume<unsigned char> a, b;
    ASSERT_TRUE(shapes::make("ball", 16, a));
    ASSERT_TRUE(shapes::make("torus", 16, b));
    collapseSkel3d once, twice;
    once.init(b, 150, 0, nullptr, nullptr);
    twice.init(a, 150, 0, nullptr, nullptr);
    twice.init(b, 150, 0, nullptr, nullptr);
    ASSERT_EQ(once.queue[0].size(), twice.queue[0].size());
    EXPECT_TRUE(skeltest::sameVolume(once.thin_img, twice.thin_img));
    EXPECT_TRUE(skeltest::sameVolume(once.dist, twice.dist));
    for (std::size_t f = 0; f < once.inv_ft.size(); ++f)
        ASSERT_EQ(once.inv_ft[f].voxels.size(), twice.inv_ft[f].voxels.size());
}

// With no object voxel there is nothing to take a maximum over, so max_dst stays 0, and both modes
// of hj3d must cope with an empty queue without a fatal error.
TEST(Init, EmptyObject) {
    Volume<unsigned char> v(5, 5, 5);
    collapseSkel3d s;
    s.init(v, 150, 0, nullptr, nullptr);
    EXPECT_EQ(skeltest::countObject(s.thin_img), 0);
    EXPECT_TRUE(s.queue[0].empty());
    EXPECT_EQ(s.max_dst, 0.0f);
    s.hj3d(false, -1.0f);
    s.hj3d(true, -1.0f);
    EXPECT_EQ(skeltest::countObject(s.thin_img), 0);
}

}  // namespace

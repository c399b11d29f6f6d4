// End points and junctions of a skeleton.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "components_reference.h"
#include "skel_test_util.h"
#include "graph/skeleton_voxels.h"
#include "skeleton/branch_points.h"
#include "process/fatal.h"
#include "process/worker_threads.h"

namespace {

// Every count of got against want.
void expectCounts(const fluxskel::BranchPoints& got, const fluxskel::BranchPoints& want) {
    EXPECT_EQ(got.voxels, want.voxels);
    EXPECT_EQ(got.ends, want.ends);
    EXPECT_EQ(got.junctions, want.junctions);
    EXPECT_EQ(got.simple, want.simple);
    EXPECT_EQ(got.simpleNotEnds, want.simpleNotEnds);
    EXPECT_EQ(got.sheets, want.sheets);
}

TEST(BranchPointsTest, CountsEndsJunctionsAndSimpleVoxels) {
    struct Case {
        const char* name;
        void (*draw)(Volume<unsigned char>&);
        long long voxels, ends, junctions, simple, simpleNotEnds;
        long long sheets = 0;  // a planar crossing's centre has the background on two sides
    };
    const Case cases[] = {
        {"empty", [](Volume<unsigned char>&) {}, 0, 0, 0, 0, 0},
        {"single voxel", [](Volume<unsigned char>& m) { m(5, 5, 5) = 255; }, 1, 0, 0, 0, 0},
        {"line of 5",
         [](Volume<unsigned char>& m) {
             for (int x = 3; x <= 7; ++x) m(x, 5, 5) = 255;
         },
         5, 2, 0, 2, 0},
        // A plus: four arms on a centre; the centre and its four neighbours
        // (which touch each other through the diagonals) form one junction.
        {"plus",
         [](Volume<unsigned char>& m) {
             for (int i = 2; i <= 8; ++i) m(i, 5, 5) = m(5, i, 5) = 255;
         },
         13, 4, 1, 4, 0, 1},
        // A 2 x 2 square: every voxel has three neighbours and is simple.
        {"filled 2 x 2 x 1", [](Volume<unsigned char>& m) { m(4, 4, 4) = m(5, 4, 4) = m(4, 5, 4) = m(5, 5, 4) = 255; },
         4, 0, 1, 4, 4},
        // Six arms along the three axes: one junction across three slices.
        {"3D cross",
         [](Volume<unsigned char>& m) {
             for (int i = 2; i <= 8; ++i) m(i, 5, 5) = m(5, i, 5) = m(5, 5, i) = 255;
         },
         19, 6, 1, 6, 0},
        // Two plus signs in slices far apart: two junctions.
        {"two plus signs",
         [](Volume<unsigned char>& m) {
             for (int i = 2; i <= 8; ++i) m(i, 5, 2) = m(5, i, 2) = m(i, 5, 8) = m(5, i, 8) = 255;
         },
         26, 8, 2, 8, 0, 2},
    };
    // The slices are counted over the worker threads: any count gives the same.
    for (int threads : {1, 3}) {
        fluxskel::setWorkerThreads(threads);
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.name) + ", " + std::to_string(threads) + " threads");
            Volume<unsigned char> m(11, 11, 11);
            k.draw(m);
            expectCounts(fluxskel::countBranchPoints(m),
                         {k.voxels, k.ends, k.junctions, k.simple, k.simpleNotEnds, k.sheets});
        }
    }
    fluxskel::setWorkerThreads(1);
}

// The counts by their definition, voxel by voxel on the bytes: neighbours
// counted in the 3x3x3 block, the plain simple-point test, and the junction
// voxels' groups by a flood fill.
fluxskel::BranchPoints referenceCounts(Volume<unsigned char>& m) {
    fluxskel::BranchPoints p;
    Volume<unsigned char> junction(m.getWidth(), m.getHeight(), m.getDepth());
    for (int z = 1; z + 1 < m.getDepth(); ++z)
        for (int y = 1; y + 1 < m.getHeight(); ++y)
            for (int x = 1; x + 1 < m.getWidth(); ++x) {
                if (!m(x, y, z)) continue;
                bool b[3][3][3];
                skeltest::blockOf(m, x, y, z, b);
                int neighbours = -1;  // the centre is counted below
                for (auto& plane : b)
                    for (auto& row : plane)
                        for (bool on : row) neighbours += on;
                const bool simple = skeltest::referenceSimple(b);
                ++p.voxels;
                p.ends += neighbours == 1;
                p.simple += simple;
                p.simpleNotEnds += simple && neighbours != 1;
                std::uint32_t mask = 0;
                for (int dz = 0; dz < 3; ++dz)
                    for (int dy = 0; dy < 3; ++dy)
                        for (int dx = 0; dx < 3; ++dx)
                            if (b[dz][dy][dx]) mask |= std::uint32_t(1) << (dx + 3 * dy + 9 * dz);
                p.sheets += neighbours >= 2 && fluxskel::backgroundSides(mask) >= 2;
                junction(x, y, z) = neighbours >= 3 ? 255 : 0;
            }
    p.junctions = testref::components26(junction, 0);
    return p;
}

// Sheet voxels: the inside of a plate, none on a line or a plate's rim.
TEST(BranchPointsTest, CountsTheVoxelsInsideSheets) {
    Volume<unsigned char> m(11, 11, 11);
    for (int x = 3; x <= 7; ++x)
        for (int y = 3; y <= 7; ++y) m(x, y, 5) = 255;  // a 5 x 5 plate: 3 x 3 inside
    for (int x = 1; x <= 9; ++x) m(x, 1, 8) = 255;      // a line apart
    EXPECT_EQ(fluxskel::countBranchPoints(m).sheets, 9);
}

// Sparse random voxels in volumes whose rows span one to three 64-bit words,
// so that blocks straddle the words' boundaries.
TEST(BranchPointsTest, MatchesTheDefinitionOnRandomVolumes) {
    std::mt19937 rng(5);
    for (const int w : {12, 66, 140})
        for (const double density : {0.05, 0.2, 0.45}) {
            Volume<unsigned char> m(w, 9, 8);
            std::bernoulli_distribution on(density);
            for (int z = 1; z + 1 < 8; ++z)
                for (int y = 1; y + 1 < 9; ++y)
                    for (int x = 1; x + 1 < w; ++x) m(x, y, z) = on(rng) ? 255 : 0;
            const fluxskel::BranchPoints want = referenceCounts(m);
            for (int threads : {1, 4}) {
                SCOPED_TRACE(std::to_string(w) + " wide, density " + std::to_string(density) + ", " +
                             std::to_string(threads) + " threads");
                fluxskel::setWorkerThreads(threads);
                expectCounts(fluxskel::countBranchPoints(m), want);
            }
        }
    fluxskel::setWorkerThreads(1);
}

// Three crossing lines and a diagonal in a volume whose rows take pages of
// their own (8 MiB and more): six line ends and the crossing's one junction.
TEST(BranchPointsTest, CountsOnLargeTables) {
    Volume<unsigned char> m(8, 1024, 1024);  // 8 MiB of packed rows, one word each
    for (int i = 1; i < 7; ++i) m(i, 256, 256) = 255;
    for (int i = 2; i < 510; ++i) m(3, i, 256) = m(3, 256, i) = 255;
    for (int i = 1; i < 7; ++i) m(i, 400 + i, 100 + i) = 255;  // apart from the crossing
    for (const int threads : {1, 6, 15}) {
        fluxskel::setWorkerThreads(threads);
        for (const fluxskel::TableMemory memory : {fluxskel::TableMemory::OwnPages, fluxskel::TableMemory::Heap}) {
            const fluxskel::BranchPoints p = fluxskel::countBranchPoints(fluxskel::objectRows(m, 0, memory));
            EXPECT_EQ(p.voxels, 6 + 2 * 508 - 2 + 6) << threads << " threads";
            EXPECT_EQ(p.ends, 8) << threads << " threads";
            EXPECT_EQ(p.junctions, 1) << threads << " threads";
        }
    }
    fluxskel::setWorkerThreads(1);
}

TEST(BranchPointsTest, RefusesObjectOnTheOuterLayer) {
    fluxskel::ScopedThrowingFatalHandler throwing;
    for (int threads : {1, 3}) {
        fluxskel::setWorkerThreads(threads);
        Volume<unsigned char> m(5, 5, 5);
        m(2, 2, 2) = 255;
        m(0, 2, 2) = 255;
        EXPECT_THROW(fluxskel::countBranchPoints(m), fluxskel::FatalError) << threads << " threads";
        // Each face of the outer layer, in a volume 64 and 65 voxels wide.
        for (const int w : {64, 65}) {
            const int at[6][3] = {{0, 2, 2}, {w - 1, 2, 2}, {3, 0, 2}, {3, 4, 2}, {3, 2, 0}, {3, 2, 4}};
            for (const auto& a : at) {
                Volume<unsigned char> v(w, 5, 5);
                v(a[0], a[1], a[2]) = 1;
                EXPECT_THROW(fluxskel::countBranchPoints(v), fluxskel::FatalError) << w << " wide, x " << a[0];
            }
        }
    }
    fluxskel::setWorkerThreads(1);
}

}  // namespace

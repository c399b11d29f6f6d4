#include "topology/object_topology.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/components_reference.h"
#include "process/worker_threads.h"
#include "tools/shapes.h"

namespace {

using fluxskel::ObjectTopology;

// Independent reference: the cells of the union of closed unit cubes, each
// cell named by its centre in doubled coordinates.
long long bruteEuler(const Volume<unsigned char>& v, int level) {
    std::set<std::array<int, 3>> cells[4];  // by dimension: vertices, edges, faces, cubes
    for (int z = 0; z < v.getDepth(); ++z)
        for (int y = 0; y < v.getHeight(); ++y)
            for (int x = 0; x < v.getWidth(); ++x) {
                if (v(x, y, z) <= level) continue;
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b)
                        for (int c = 0; c < 3; ++c) {
                            const int dim = (a == 1) + (b == 1) + (c == 1);
                            cells[dim].insert({2 * x + a, 2 * y + b, 2 * z + c});
                        }
            }
    return (long long)cells[0].size() - (long long)cells[1].size() + (long long)cells[2].size() -
           (long long)cells[3].size();
}

TEST(ObjectTopology, MatchesBruteForceOnRandomVolumes) {
    std::mt19937 rng(7);
    for (const double density : {0.15, 0.4, 0.6, 0.85}) {
        for (int rep = 0; rep < 6; ++rep) {
            fluxskel::setWorkerThreads(1 + rep % 3);  // the slices shared out over 1 to 3 threads
            Volume<unsigned char> v(7, 6, 5);  // objects touch the volume's faces too
            std::bernoulli_distribution on(density);
            for (int z = 0; z < 5; ++z)
                for (int y = 0; y < 6; ++y)
                    for (int x = 0; x < 7; ++x) v(x, y, z) = on(rng) ? 200 : 100;
            const ObjectTopology t = fluxskel::objectTopology(v, 150);
            EXPECT_EQ(t.euler, bruteEuler(v, 150)) << "density " << density << " rep " << rep;
            EXPECT_EQ(t.components, testref::components26(v, 150)) << "density " << density << " rep " << rep;
        }
    }
    fluxskel::setWorkerThreads(1);
}

// Widths across one and two 64-bit words of the packed rows, with runs and
// lattice lines that cross a word boundary, over 1 to 6 threads.
TEST(ObjectTopology, MatchesBruteForceAcrossWordBoundaries) {
    std::mt19937 rng(19);
    struct Size {
        int w, h, d;
    };
    const Size sizes[] = {{63, 4, 3}, {64, 3, 4}, {65, 5, 3}, {129, 3, 3}};
    for (const Size& s : sizes)
        for (const double density : {0.1, 0.5, 0.9}) {
            Volume<unsigned char> v(s.w, s.h, s.d);
            std::bernoulli_distribution on(density);
            for (int z = 0; z < s.d; ++z)
                for (int y = 0; y < s.h; ++y)
                    for (int x = 0; x < s.w; ++x) v(x, y, z) = on(rng) ? 255 : 0;
            const long long euler = bruteEuler(v, 0), components = testref::components26(v, 0);
            for (const int threads : {1, 6}) {
                fluxskel::setWorkerThreads(threads);
                const ObjectTopology t = fluxskel::objectTopology(v, 0);
                EXPECT_EQ(t.euler, euler) << s.w << " wide, density " << density << ", " << threads << " threads";
                EXPECT_EQ(t.components, components) << s.w << " wide, density " << density;
                EXPECT_EQ(fluxskel::eulerNumber(v, 0), euler);
            }
        }
    fluxskel::setWorkerThreads(1);
}

Volume<unsigned char> hollowBall(int n) {
    Volume<unsigned char> v(n, n, n);
    const double c = (n - 1) / 2.0, r = n / 2.0 - 2, r0 = r / 2;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const double d2 = (x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c);
                v(x, y, z) = (d2 <= r * r && d2 > r0 * r0) ? 255 : 0;
            }
    return v;
}

TEST(ObjectTopology, KnownShapes) {
    struct Case {
        std::string name;
        long long components, euler;
    };
    const Case cases[] = {
        {"ball", 1, 1}, {"torus", 1, 0}, {"twoballs", 2, 2}, {"box", 1, 1}, {"dumbbell", 1, 1},
    };
    for (const Case& c : cases) {
        Volume<unsigned char> v;
        ASSERT_TRUE(shapes::make(c.name, 32, v));
        const ObjectTopology t = fluxskel::objectTopology(v, 150);
        EXPECT_EQ(t.components, c.components) << c.name;
        EXPECT_EQ(t.euler, c.euler) << c.name;
        EXPECT_GT(t.voxels, 0) << c.name;
    }
    const ObjectTopology shell = fluxskel::objectTopology(hollowBall(24), 0);
    EXPECT_EQ(shell.components, 1);
    EXPECT_EQ(shell.euler, 2);  // one cavity
}

// Rows of 8 MiB and more lie on pages of their own: known counts of boxes
// spread over the slices (so over every thread's block of them), one of
// them hollow and one a frame around a tunnel, the same from the heap.
TEST(ObjectTopology, KnownCountsOnLargeTables) {
    Volume<unsigned char> v(8, 1024, 1024);  // 8 MiB of packed rows, one word each
    auto box = [&](int x0, int y0, int z0, int n, unsigned char value) {
        for (int z = z0; z < z0 + n; ++z)
            for (int y = y0; y < y0 + n; ++y)
                for (int x = x0; x < x0 + n; ++x) v(x, y, z) = value;
    };
    for (int k = 0; k < 12; ++k) box(1 + k % 4, 40 * k, 43 * k, 3, 255);  // 12 solid boxes
    box(0, 480, 100, 7, 255);
    box(2, 482, 102, 3, 0);  // a hollow box: its cavity counts +1
    box(0, 300, 480, 7, 255);
    for (int y = 302; y < 305; ++y)
        for (int z = 480; z < 487; ++z) v(3, y, z) = 0;  // a tunnel through the frame counts -1
    for (const int threads : {1, 6, 15}) {
        fluxskel::setWorkerThreads(threads);
        for (const fluxskel::TableMemory memory : {fluxskel::TableMemory::OwnPages, fluxskel::TableMemory::Heap}) {
            const ObjectTopology t = fluxskel::objectTopology(fluxskel::objectRows(v, 150, memory));
            EXPECT_EQ(t.components, 14) << threads << " threads";
            EXPECT_EQ(t.euler, 12 + 2 + 0) << threads << " threads";
        }
    }
    fluxskel::setWorkerThreads(1);
}

TEST(ObjectTopology, SmallCases) {
    Volume<unsigned char> v(4, 4, 4);
    EXPECT_EQ(fluxskel::objectTopology(v, 0).components, 0);
    EXPECT_EQ(fluxskel::objectTopology(v, 0).euler, 0);
    EXPECT_EQ(fluxskel::objectTopology(Volume<unsigned char>(), 0).voxels, 0);

    // The level is exclusive: 150 is background, 151 object.
    v(1, 1, 1) = 150;
    EXPECT_EQ(fluxskel::objectTopology(v, 150).voxels, 0);
    v(1, 1, 1) = 151;
    ObjectTopology t = fluxskel::objectTopology(v, 150);
    EXPECT_EQ(t.voxels, 1);
    EXPECT_EQ(t.components, 1);
    EXPECT_EQ(t.euler, 1);

    // Touching only at a corner is one 26-connected component.
    v(2, 2, 2) = 255;
    t = fluxskel::objectTopology(v, 150);
    EXPECT_EQ(t.components, 1);
    EXPECT_EQ(t.euler, 1);

    // A ring of 8 voxels around an empty centre in one plane is a tunnel.
    Volume<unsigned char> ring(5, 5, 3);
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x) ring(x, y, 1) = (x == 2 && y == 2) ? 0 : 255;
    t = fluxskel::objectTopology(ring, 0);
    EXPECT_EQ(t.components, 1);
    EXPECT_EQ(t.euler, 0);

    // A full volume: the outside counts as background.
    Volume<unsigned char> full(3, 3, 3);
    full.clearVolume(255);
    t = fluxskel::objectTopology(full, 0);
    EXPECT_EQ(t.voxels, 27);
    EXPECT_EQ(t.components, 1);
    EXPECT_EQ(t.euler, 1);
}

}  // namespace

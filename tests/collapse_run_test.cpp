// The collapse scheme run to its end: topology, mass, importance, long rods.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "skeleton/collapseSkel3d.h"
#include "skeleton/collapse_run.h"
#include "tests/skel_test_util.h"
#include "tests/test_util.h"
#include "tools/shapes.h"
#include "process/fatal.h"

namespace {

// init, the velocity of hj3d (the unit gradient of the distance), init again
// with that velocity: the state the collapse starts from.
void prepare(collapseSkel3d& s, Volume<unsigned char>& V) {
    s.init(V, 150, 0, nullptr, nullptr);
    s.hj3d(false, -5.0f);
    Volume<float> vx, vy, vz;
    vx.slices.swap(s.vx.slices);
    vy.slices.swap(s.vy.slices);
    vz.slices.swap(s.vz.slices);
    s.init(V, 150, 0, nullptr, nullptr);
    s.vx.slices.swap(vx.slices);
    s.vy.slices.swap(vy.slices);
    s.vz.slices.swap(vz.slices);
}

Volume<unsigned char> rod(int length) {
    Volume<unsigned char> V(6, 6, length + 4);
    for (int z = 2; z < length + 2; ++z)
        for (int y = 2; y < 4; ++y)
            for (int x = 2; x < 4; ++x) V(x, y, z) = 255;
    return V;
}

TEST(CollapseRunTest, KeepsTopologyAndMassAndEndsOnNonSimpleVoxels) {
    struct Case {
        const char* shape;
        int n;
    };
    const Case cases[] = {{"ball", 24},      {"torus", 28},    {"dumbbell", 28}, {"tjunction", 32},
                          {"blobs", 32},     {"twoballs", 24}, {"plate", 24},    {"rod", 300}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.shape) + " " + std::to_string(k.n));
        Volume<unsigned char> V;
        if (std::string(k.shape) == "rod") V = rod(k.n);
        else ASSERT_TRUE(shapes::make(k.shape, k.n, V));
        collapseSkel3d s;
        prepare(s, V);
        const int components = skeltest::countComponents(s.thin_img, true);
        const long euler = skeltest::eulerNumber(s.thin_img);
        fluxskel::CollapseRun run;
        testutil::stdoutOf([&] { run = fluxskel::runCollapse(s, 1.0f, 100000); });
        EXPECT_TRUE(run.converged);
        EXPECT_EQ(skeltest::countComponents(s.thin_img, true), components);
        EXPECT_EQ(skeltest::eulerNumber(s.thin_img), euler);
        EXPECT_GT(run.mass, 0.0);
        EXPECT_GE(run.massLeft, 0.999 * run.mass);
        EXPECT_LE(run.massLeft, 1.001 * run.mass);
        double onObject = 0, offObject = 0, share = 0;
        for (int z = 1; z < V.getDepth() - 1; ++z)
            for (int y = 1; y < V.getHeight() - 1; ++y)
                for (int x = 1; x < V.getWidth() - 1; ++x) {
                    const double b = double(s.dens[0](x, y, z)) + s.dens[1](x, y, z);
                    const float imp = s.imp(x, y, z);
                    EXPECT_TRUE(imp >= 0.0f && imp <= 1.0f) << imp;
                    if (!s.thin_img(x, y, z)) {
                        offObject += b;
                        continue;
                    }
                    onObject += b;
                    share += imp;
                    // Everything simple has gone.
                    EXPECT_FALSE(s.isSimple(x, y, z, s.thin_img)) << x << " " << y << " " << z;
                }
        EXPECT_NEAR(offObject, 0.0, 1e-6 * run.mass);
        double inOther = 0;
        for (int z = 0; z < V.getDepth(); ++z)
            for (int y = 0; y < V.getHeight(); ++y)
                for (int x = 0; x < V.getWidth(); ++x) inOther += s.dens[s.iter % 2](x, y, z);
        EXPECT_EQ(inOther, 0.0) << "all of it in the current buffer";
        EXPECT_NEAR(onObject, run.massLeft, 1e-6 * run.mass);
        // The voxels left hold all the mass; on shapes that collapse to one
        // voxel per component that voxel's importance says so.
        if (euler == components) {
            EXPECT_NEAR(share, 1.0, 1e-3);
        }
    }
}

// A 2 x 2 rod thins to a line in the first calls and then loses its two ends
// a call: the calls grow with the length, the work of a call does not.
TEST(CollapseRunTest, LongRodNeedsHalfItsLengthInCalls) {
    for (int length : {50, 1000}) {
        SCOPED_TRACE(length);
        Volume<unsigned char> V = rod(length);
        collapseSkel3d s;
        prepare(s, V);
        fluxskel::CollapseRun run;
        const std::string out = testutil::stdoutOf([&] { run = fluxskel::runCollapse(s, 1.0f, 100000); });
        EXPECT_TRUE(run.converged);
        EXPECT_NEAR(double(run.calls), length / 2.0, 4.0);
        EXPECT_EQ(skeltest::countObject(s.thin_img), 1);
        // One statistics line a call.
        std::size_t lines = 0;
        for (std::size_t at = out.find("tdens: "); at != std::string::npos; at = out.find("tdens: ", at + 1)) ++lines;
        EXPECT_EQ(lines, std::size_t(run.calls));
    }
}

TEST(CollapseRunTest, RefusesABadStepAndAStateWithoutInit) {
    fluxskel::ScopedThrowingFatalHandler throwing;
    collapseSkel3d fresh;
    EXPECT_THROW(fluxskel::runCollapse(fresh, 1.0f, 10), fluxskel::FatalError);
    Volume<unsigned char> V = rod(10);
    collapseSkel3d s;
    prepare(s, V);
    EXPECT_THROW(fluxskel::runCollapse(s, 0.0f, 10), fluxskel::FatalError);
    EXPECT_THROW(fluxskel::runCollapse(s, std::nanf(""), 10), fluxskel::FatalError);
}

}  // namespace

// The parallel flux thinning: the same bytes at every thread count, the
// invariants of the sequential thinning (topology, only end points of low
// flux among the simple survivors) on shapes with tunnels and cavities, and
// a skeleton close to the sequential one's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "process/worker_threads.h"
#include "skeleton/branch_points.h"
#include "pipeline/pipeline.h"
#include "skeleton/collapseSkel3d.h"
#include "thinning_checks.h"
#include "tools/shapes.h"

namespace {

// A shape of n^3; "cavity" is a ball with a ball of background inside.
Volume<unsigned char> shape(const std::string& name, int n = 64) {
    Volume<unsigned char> v;
    EXPECT_TRUE(shapes::make(name == "cavity" ? "ball" : name, n, v));
    if (name == "cavity")
        for (int z = 0; z < v.getDepth(); ++z)
            for (int y = 0; y < v.getHeight(); ++y)
                for (int x = 0; x < v.getWidth(); ++x) {
                    const double dx = x - v.getWidth() / 2.0, dy = y - v.getHeight() / 2.0, dz = z - v.getDepth() / 2.0;
                    if (dx * dx + dy * dy + dz * dz < 8.0 * 8.0) v[z][y][x] = 0;
                }
    return v;
}

// The flux thinning of `in` by the rules on `threads` threads, with the
// observer's calls in `calls`.
void thin(Volume<unsigned char>& in, float thr, const fluxskel::ThinningRules& rules, int threads,
          collapseSkel3d& s, std::vector<long long>* calls = nullptr) {
    fluxskel::setWorkerThreads(threads);
    s.init(in, 150, 0, nullptr, nullptr);
    if (calls) {
        s.thinning_progress = [](long long removed, void* context) {
            static_cast<std::vector<long long>*>(context)->push_back(removed);
        };
        s.thinning_progress_context = calls;
    }
    s.compute_flux(false);
    s.thin_by_flux(thr, rules);
    fluxskel::setWorkerThreads(1);
}

fluxskel::ThinningRules parallelRules(bool curve) {
    fluxskel::ThinningRules rules;
    rules.curve = curve;
    rules.parallel = true;
    return rules;
}

// At 128^3 the larger rounds are shared out over the threads.
TEST(ParallelThinning, SameBytesAtEveryThreadCount) {
    for (const char* name : {"blobs", "tubetree"})
        for (bool curve : {false, true}) {
            Volume<unsigned char> in = shape(name, 128);
            collapseSkel3d one;
            std::vector<long long> calls;
            thin(in, -2.0f, parallelRules(curve), 1, one, &calls);
            const long long removed = skeltest::countObject(in) - skeltest::countObject(one.thin_img);
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls.back(), removed) << name;
            for (int threads : {2, 6}) {
                collapseSkel3d more;
                thin(in, -2.0f, parallelRules(curve), threads, more);
                const std::string what = std::string(name) + (curve ? " curves, " : " surfaces, ") +
                                         std::to_string(threads) + " threads";
                EXPECT_TRUE(skeltest::sameVolume(more.thin_img, one.thin_img)) << what;
                EXPECT_TRUE(skeltest::sameVolume(more.imp, one.imp)) << what;
            }
        }
}

TEST(ParallelThinning, KeepsTopologyAndOnlyAllowedVoxelsSurvive) {
    for (const char* name : {"torus", "cavity", "looptree", "twoballs", "blobs"})
        for (bool curve : {false, true})
            for (float thr : {-0.5f, -5.0f}) {
                SCOPED_TRACE(std::string(name) + (curve ? " curves " : " surfaces ") + std::to_string(thr));
                Volume<unsigned char> in = shape(name);
                collapseSkel3d s;
                thin(in, thr, parallelRules(curve), 4, s);
                skeltest::checkSkeleton(s, in, thr, false, curve);
            }
}

// The clean curves (the curve thinning and its branch pruning, as --curve)
// of the parallel thinning have the ends and junctions of the sequential
// one's, within a few per cent or one of each on the small counts, and as
// many voxels within 10 %. The surfaces are not compared: on the thin tubes
// of these shapes the subfields leave spurs where the flux order leaves
// none (tubetree: 45 ends instead of 9).
TEST(ParallelThinning, CleanCurvesCloseToTheSequentialOnes) {
    for (const char* name : {"blobs", "tubetree", "torus", "looptree"}) {
        Volume<unsigned char> in = shape(name);
        fluxskel::pipeline::RunOptions options;
        options.threshold = -2.0f;
        options.thinning.curve = true;
        collapseSkel3d sequential, parallel;
        Volume<unsigned char> copy = in;
        fluxskel::pipeline::runCrop(copy, skeltest::countObject(in), options, sequential);
        options.thinning.parallel = true;
        fluxskel::setWorkerThreads(4);
        copy = in;
        fluxskel::pipeline::runCrop(copy, skeltest::countObject(in), options, parallel);
        fluxskel::setWorkerThreads(1);
        const fluxskel::BranchPoints a = fluxskel::countBranchPoints(sequential.thin_img);
        const fluxskel::BranchPoints b = fluxskel::countBranchPoints(parallel.thin_img);
        auto near = [](long long x, long long y, double share, long long slack) {
            return std::llabs(x - y) <= std::max<long long>(slack, std::llround(share * double(x)));
        };
        EXPECT_TRUE(near(a.voxels, b.voxels, 0.1, 4)) << name << ": " << a.voxels << " / " << b.voxels;
        EXPECT_TRUE(near(a.ends, b.ends, 0.05, 1)) << name << ": " << a.ends << " / " << b.ends;
        EXPECT_TRUE(near(a.junctions, b.junctions, 0.05, 1)) << name << ": " << a.junctions << " / " << b.junctions;
        EXPECT_EQ(b.simpleNotEnds, 0) << name;
    }
}

}  // namespace

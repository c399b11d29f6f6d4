// The keys' strengths: each step prunes the kept curves exactly as a run at
// that strength does, lowering brings branches back, and the steps stop at
// 0 and at the greatest strength.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "pipeline/pipeline.h"
#include "skeleton/collapseSkel3d.h"
#include "tests/test_util.h"
#include "tools/shapes.h"
#include "viewer/strength_knob.h"

namespace pipeline = fluxskel::pipeline;

namespace {

// The --curve road on a sample shape at the strength given.
void runCurves(const std::string& path, double strength, collapseSkel3d& skel) {
    // A failed load ends only this helper, because ASSERT_TRUE returns from the function it stands
    // in. The calling test carries on with skel as it was.
    pipeline::Model model;
    std::string error;
    ASSERT_TRUE(pipeline::load(path, fluxskel::LoadOptions(), model, error)) << error;
    pipeline::RunOptions options;
    options.threshold = -1;
    options.thinning.curve = true;
    options.branchStrength = strength;
    pipeline::StageTimes times;
    pipeline::run(model, options, skel, times);
}

// Compares zero against nonzero only, so different nonzero values count as equal. The bounds come
// from a alone; b must have the same size.
bool sameMarks(const Volume<unsigned char>& a, const Volume<unsigned char>& b) {
    for (int z = 0; z < a.getDepth(); ++z)
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if ((a[z][y][x] != 0) != (b[z][y][x] != 0)) return false;
    return true;
}

long long marked(const Volume<unsigned char>& v) {
    long long n = 0;
    for (int z = 0; z < v.getDepth(); ++z)
        for (int y = 0; y < v.getHeight(); ++y)
            for (int x = 0; x < v.getWidth(); ++x) n += v[z][y][x] != 0;
    return n;
}

TEST(StrengthKnob, EachStepPrunesAsARunAtThatStrength) {
    testutil::TempDir dir;
    Volume<unsigned char> v;
    ASSERT_TRUE(shapes::make("blobs", 48, v));
    const std::string path = dir.file("blobs.vtk");
    ASSERT_TRUE(shapes::writeVTK(path, v));

    collapseSkel3d skel;
    runCurves(path, 0, skel);
    // Counted before the knob starts, because its steps change thin_img in place.
    const long long unpruned = marked(skel.thin_img);
    pipeline::RunOptions options;
    options.thinning.curve = true;
    options.branchStrength = 0.5;
    fluxskel::StrengthKnob knob;
    knob.start(skel, options);
    // 0.5 up to 2, then back down to 0 and no further; runs at some of the
    // strengths are the reference.
    const double expected[] = {0.75, 1, 1.25, 1.5, 1.75, 2, 1.75, 1.5, 1.25, 1, 0.75, 0.5, 0.25, 0, 0};
    // The first six steps raise from 0.5 to 2, the other nine lower; the last one asks for less
    // than 0 and stays there. Multiples of 0.25 are exact in a double, so plain equality works.
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const double want = expected[i];
        const double got = i < 6 ? knob.raise(skel) : knob.lower(skel);
        ASSERT_EQ(got, want) << i;
        // A reference is a whole pipeline run, so only a few strengths get one. Strength 1 is
        // compared on the way up and again on the way down.
        if (want != 2 && want != 1 && want != 0.25 && want != 0) continue;
        collapseSkel3d reference;
        runCurves(path, want, reference);
        EXPECT_TRUE(sameMarks(skel.thin_img, reference.thin_img)) << want;
        // removed() is the total against the unpruned curves, not the change made by the last
        // step.
        EXPECT_EQ(knob.removed(), unpruned - marked(skel.thin_img)) << want;
        // Guards against a shape with nothing to prune, on which the mark comparisons would prove
        // little.
        if (want == 2) {
            EXPECT_GT(knob.removed(), 0);
        }
    }
    // The loop ended at strength 0, so every branch must be back.
    EXPECT_EQ(marked(skel.thin_img), unpruned);
}

TEST(StrengthKnob, StepsFromAnyStartAndStopAtTheEnds) {
    // A small volume is enough here, as only the strength arithmetic is checked.
    Volume<unsigned char> empty(8, 8, 8);
    collapseSkel3d skel;
    skel.thin_img = empty;
    skel.dist = Volume<float>(8, 8, 8);
    pipeline::RunOptions options;
    options.thinning.curve = true;
    // A step goes to the next multiple of 0.25 in its direction: 1.3 gives 1.5 or 1.25, while 1.25
    // moves a full step. Raising ends at 8, even from 20, but lowering from 20 gives 19.75.
    struct Case {
        double start;
        bool up;
        double want;
    } cases[] = {{1.3, true, 1.5},  {1.3, false, 1.25}, {1.25, true, 1.5}, {1.25, false, 1},
                 {0, false, 0},     {0.1, false, 0},    {8, true, 8},      {7.9, true, 8},
                 {20, true, 8},     {20, false, 19.75}};
    for (const Case& c : cases) {
        options.branchStrength = c.start;
        fluxskel::StrengthKnob knob;
        knob.start(skel, options);
        EXPECT_EQ(knob.strength(), c.start);
        EXPECT_EQ(c.up ? knob.raise(skel) : knob.lower(skel), c.want) << c.start << (c.up ? " up" : " down");
    }
}

}  // namespace

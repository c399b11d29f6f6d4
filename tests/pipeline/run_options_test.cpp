// The run's options: the one place where a combination is refused, and one
// object of a label volume (runCrop) run as the whole road runs a model.
#include "pipeline/pipeline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "skeleton/collapseSkel3d.h"
#include "tools/shapes.h"

namespace {

namespace pipeline = fluxskel::pipeline;

// Walks through spacing, method, collapse step, labels and parallel thinning, and checks for each
// mix whether it may run and which reason is given.
TEST(RunOptions, UnsupportedNamesTheCombination) {
    // Some rows break more than one rule, and their text shows which reason is given: uneven
    // spacing with the corrected method and a collapse step is refused for the flux, not for the
    // collapse.
    const struct {
        bool unitSpacing, corrected;
        float collapseStep;
        bool perLabel;
        const char* refusal;  // a part of the reason; null: supported
        // The default lets the rows without parallel thinning leave this value out.
        bool parallel = false;  // the parallel thinning
    } cases[] = {
        {true, false, 0, false, nullptr},
        {true, true, 1, false, nullptr},
        {true, true, 0, true, nullptr},
        {false, false, 0, true, nullptr},
        {false, true, 0, false, "needs the plain flux"},
        {false, false, 1, false, "cannot run the collapse scheme"},
        {false, true, 1, true, "needs the plain flux"},
        {true, false, 0.5f, true, "--labels cannot run the collapse scheme"},
        {false, true, 0, false, "needs the plain flux", true},
        {true, true, 0, false, nullptr, true},
        {false, false, 0, false, nullptr, true},
        {true, false, 1, false, "the parallel thinning is the flux thinning's", true},
        {true, false, 0, true, "--labels runs the labels side by side", true},
    };
    for (const auto& c : cases) {
        pipeline::RunOptions o;
        if (!c.unitSpacing) o.spacing = fluxskel::GridSpacing{1, 1, 2};
        o.corrected = c.corrected;
        o.collapseStep = c.collapseStep;
        o.perLabel = c.perLabel;
        o.thinning.parallel = c.parallel;
        // Curves, pruning and quantiles go with every scheme and spacing.
        o.thinning.curve = o.prune = true;
        // Set in every row together with curves and pruning, so a supported row also proves that
        // none of the three causes a refusal.
        o.thresholdShare = 0.02;
        const char* why = o.unsupported();
        const std::string what = std::string("spacing ") + (c.unitSpacing ? "1 1 1" : "1 1 2") + ", method " +
                                 (c.corrected ? "1" : "0") + ", step " + std::to_string(c.collapseStep) +
                                 (c.perLabel ? ", per label" : "") + (c.parallel ? ", parallel" : "");
        if (c.refusal == nullptr) {
            // The text after << is only used when the check fails, and then why is not null.
            EXPECT_EQ(why, nullptr) << what << ": " << why;
        } else {
            // This has to stop the test: strstr on a null pointer is undefined.
            ASSERT_NE(why, nullptr) << what;
            EXPECT_NE(std::strstr(why, c.refusal), nullptr) << what << ": " << why;
        }
    }
}

// Equal sizes and equal bytes in each row, so floats must agree to the last bit and not just
// nearly.
template <class T>
bool sameBits(const Volume<T>& a, const Volume<T>& b) {
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight() || a.getDepth() != b.getDepth()) return false;
    for (int z = 0; z < a.getDepth(); ++z)
        for (int y = 0; y < a.getHeight(); ++y)
            if (std::memcmp(a[z][y], b[z][y], sizeof(T) * std::size_t(a.getWidth())) != 0) return false;
    return true;
}

// A crop gives the skeleton, importance, threshold and pruning that the
// whole road gives for a model of the same volume, for every option of the
// flux thinning.
TEST(RunCrop, IsTheRoadOfAModel) {
    Volume<unsigned char> shape;
    ASSERT_TRUE(shapes::make("tjunction", 24, shape));
    // The thinning options alone and mixed, where a share of -1 means the fixed threshold. Uneven
    // spacing comes only with the plain flux, as unsupported() refuses it with the corrected one.
    const struct {
        const char* name;
        bool curve, prune;
        double share;
        bool corrected, unitSpacing;
    } cases[] = {
        {"surfaces", false, false, -1, false, true},  {"curves", true, false, -1, false, true},
        {"pruned", false, true, -1, false, true},     {"pruned curves", true, true, -1, true, true},
        {"quantile", false, false, 0.05, true, true}, {"spacing 1 1 2", true, false, 0.05, false, false},
    };
    for (const auto& c : cases) {
        pipeline::RunOptions o;
        o.threshold = -2;
        o.corrected = c.corrected;
        o.thinning.curve = c.curve;
        o.prune = c.prune;
        o.pruneValue = 0.2f;
        o.thresholdShare = c.share;
        if (!c.unitSpacing) o.spacing = fluxskel::GridSpacing{1, 1, 2};

        pipeline::Model model;
        // No file is read, so the sizes that go with the volume are set here by hand.
        model.input.volume = shape;
        model.input.width = shape.getWidth();
        model.input.height = shape.getHeight();
        model.input.depth = shape.getDepth();
        // New objects for each case, so neither run can gain from the state of an earlier one.
        collapseSkel3d whole, crop;
        pipeline::StageTimes times;
        const pipeline::RunResult a = pipeline::run(model, o, whole, times);
        // runCrop works on a copy, which keeps shape as it was for the next case.
        Volume<unsigned char> v = shape;
        // The crop takes its number of object voxels from the caller; the count of the whole run
        // is right here because both see the same volume.
        const pipeline::RunResult b = pipeline::runCrop(v, a.objectVoxels, o, crop);
        EXPECT_TRUE(sameBits(whole.thin_img, crop.thin_img)) << c.name;
        EXPECT_TRUE(sameBits(whole.imp, crop.imp)) << c.name;
        EXPECT_EQ(a.threshold, b.threshold) << c.name;
        EXPECT_EQ(a.pruned, b.pruned) << c.name;
        // Equal counts would also hold if neither run pruned anything. For surfaces at 0.2 some
        // voxels must really go; the curve rows make no such demand.
        if (c.prune && !c.curve) {
            EXPECT_GT(b.pruned, 0) << c.name;
        }
        if (c.share >= 0) {
            // Guards against both runs ignoring the share and agreeing on the fixed -2.
            EXPECT_NE(b.threshold, o.threshold) << c.name << ": the quantile's threshold";
        }
    }
}

}  // namespace

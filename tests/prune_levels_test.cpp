// Pruning levels: up and down from the thinned skeleton, topology kept.
#include <gtest/gtest.h>

#include "skeleton/collapseSkel3d.h"
#include "skeleton/prune_levels.h"
#include "tests/skel_test_util.h"
#include "tools/shapes.h"

namespace {

TEST(PruneLevelsTest, StepsUpAndBackDownToTheSkeleton) {
    Volume<unsigned char> v;
    ASSERT_TRUE(shapes::make("tjunction", 40, v));
    collapseSkel3d s;
    s.init(v, 150, 0, nullptr, nullptr);
    s.hj3d(false, -1.0f);
    // Taken before the first step, because raise and lower change s.thin_img in place and the end
    // of the test needs the unpruned marks.
    const Volume<unsigned char> skeleton = s.thin_img;
    const long voxels = skeltest::countObject(s.thin_img);
    fluxskel::PruneLevels levels;

    EXPECT_EQ(levels.lower(s), 0.0f) << "no level below 0";
    EXPECT_TRUE(skeltest::sameVolume(s.thin_img, skeleton));
    float previous = -1.0f;
    long previousLeft = voxels;
    // One step more than there are levels: the last raise must stay at kLevels, and its value may
    // repeat the previous one.
    for (int l = 1; l <= fluxskel::PruneLevels::kLevels + 1; ++l) {
        const float value = levels.raise(s);
        EXPECT_EQ(levels.level(), std::min(l, fluxskel::PruneLevels::kLevels));
        EXPECT_GE(value, previous);
        const long left = skeltest::countObject(s.thin_img);
        EXPECT_LE(left, previousLeft);
        // A T-junction is one piece without tunnels or cavities, so its Euler number is 1.
        // Checking both numbers at every level catches a cut, which would add a component.
        EXPECT_EQ(skeltest::countComponents(s.thin_img, true), 1);
        EXPECT_EQ(skeltest::eulerNumber(s.thin_img), 1);
        previous = value;
        previousLeft = left;
    }
    EXPECT_LT(previousLeft, voxels) << "the top level prunes";
    // kLevels steps are enough, since the extra raise above did not move the level.
    for (int l = 0; l < fluxskel::PruneLevels::kLevels; ++l) levels.lower(s);
    EXPECT_EQ(levels.level(), 0);
    EXPECT_TRUE(skeltest::sameVolume(s.thin_img, skeleton)) << "level 0 is the skeleton again";
}

}  // namespace

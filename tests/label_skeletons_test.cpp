// Per-label skeletonization: boxes, crops, separate skeletons of touching
// labels, the same result as each label alone, kept topology, thread counts.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "pipeline/label_skeletons.h"
#include "tools/shapes.h"

namespace {

using fluxskel::LabelRun;
using fluxskel::LabelVolume;

// Margin in voxels on each side of the object. The cropped runs and the single-label reference
// share it, so both skeletons are made under the same conditions.
constexpr int kBorder = 2;

// Passed to skeletonizeLabels as the step run on a crop, and called directly by aloneSkeleton, so
// both sides of the comparison use the same settings. The box is ignored.
void thin(const fluxskel::LabelBox&, Volume<unsigned char>& crop, collapseSkel3d& sk) {
    sk.init(crop, 150, 0, nullptr, nullptr);
    sk.hj3d(false, 0.0f);
}

/// Two balls of radius r with labels 1 and 2 side by side along x, touching
/// over a disc (the voxels with x < cut go to label 1).
LabelVolume touchingBalls(int n, double r) {
    LabelVolume v;
    v.resize(2 * n, n, n);
    const double c = (n - 1) / 2.0;
    // The centres lie 2r - 2 apart, so the balls overlap by two voxels and are cut halfway. With n
    // = 24 and r = 9 they sit at x = 11.5 and 27.5 with the cut at 19.5, so columns 19 and 20
    // touch.
    const double x1 = c, x2 = c + 2 * r - 2;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < 2 * n; ++x) {
                const double yz = (y - c) * (y - c) + (z - c) * (z - c);
                if (x < (x1 + x2) / 2 && (x - x1) * (x - x1) + yz <= r * r) v.at(x, y, z) = 1;
                if (x >= (x1 + x2) / 2 && (x - x2) * (x - x2) + yz <= r * r) v.at(x, y, z) = 2;
            }
    return v;
}

/// The skeleton of one label alone, skeletonized in the label volume's whole
/// grid with a border: its voxels' indices in v's grid.
std::set<std::size_t> aloneSkeleton(const LabelVolume& v, std::uint32_t label) {
    // Only the wanted label is copied in, so a touching neighbour counts as background here.
    Volume<unsigned char> whole(v.w + 2 * kBorder, v.h + 2 * kBorder, v.d + 2 * kBorder);
    for (int z = 0; z < v.d; ++z)
        for (int y = 0; y < v.h; ++y)
            for (int x = 0; x < v.w; ++x)
                if (v.at(x, y, z) == label) whole(x + kBorder, y + kBorder, z + kBorder) = 255;
    collapseSkel3d sk;
    thin(fluxskel::LabelBox{}, whole, sk);
    // The border is subtracted again when reading, which makes these indices comparable with
    // SkeletonVoxel::index.
    std::set<std::size_t> out;
    for (int z = 0; z < v.d; ++z)
        for (int y = 0; y < v.h; ++y)
            for (int x = 0; x < v.w; ++x)
                if (sk.thin_img(x + kBorder, y + kBorder, z + kBorder) != 0) out.insert(v.index(x, y, z));
    return out;
}

TEST(LabelSkeletons, BoxesCountAndBoundEveryLabel) {
    LabelVolume v;
    v.resize(6, 5, 4);
    // Label 7 is set before label 3, yet 3 is expected first: the boxes come in ascending label
    // order, whatever the thread count.
    v.at(1, 1, 1) = 7;
    v.at(4, 3, 2) = 7;
    v.at(2, 2, 3) = 3;
    v.at(3, 2, 3) = 3;
    for (int threads : {1, 3}) {
        const std::vector<fluxskel::LabelBox> b = fluxskel::labelBoxes(v, threads);
        ASSERT_EQ(b.size(), 2u);
        EXPECT_EQ(b[0].label, 3u);
        EXPECT_EQ(b[0].voxels, 2);
        EXPECT_EQ(b[0].lo[0], 2);
        EXPECT_EQ(b[0].hi[0], 3);
        EXPECT_EQ(b[1].label, 7u);
        EXPECT_EQ(b[1].voxels, 2);
        EXPECT_EQ(b[1].lo[1], 1);
        EXPECT_EQ(b[1].hi[1], 3);
        EXPECT_EQ(b[1].lo[2], 1);
        EXPECT_EQ(b[1].hi[2], 2);
        // Label 7 spans 4 x 3 x 2 voxels; a border of 2 on both sides adds 4 to each extent,
        // giving 8 x 7 x 6.
        EXPECT_EQ(b[1].boxVoxels(2), 8LL * 7 * 6);
    }
    Volume<unsigned char> crop;
    // Label 3 has a 2 x 1 x 1 box, so its crop is 6 x 5 x 5 and the box's low corner lands at (2,
    // 2, 2).
    fluxskel::cropLabel(v, fluxskel::labelBoxes(v, 1)[0], 2, crop);
    ASSERT_EQ(crop.getWidth(), 6);
    ASSERT_EQ(crop.getDepth(), 5);
    EXPECT_EQ(crop(2, 2, 2), 255);
    EXPECT_EQ(crop(3, 2, 2), 255);
    EXPECT_EQ(crop(1, 2, 2), 0);
}

TEST(LabelSkeletons, TouchingBallsGiveTwoSeparateSkeletons) {
    const LabelVolume v = touchingBalls(24, 9.0);
    const LabelRun r = fluxskel::skeletonizeLabels(v, kBorder, 2, thin);
    ASSERT_EQ(r.labels.size(), 2u);
    std::map<std::uint32_t, std::set<std::size_t>> byLabel;
    for (const fluxskel::SkeletonVoxel& s : r.skeleton) {
        EXPECT_EQ(v.labels[s.index], s.label) << "skeleton voxel outside its label";
        byLabel[s.label].insert(s.index);
    }
    for (const fluxskel::LabelSkeleton& l : r.labels) {
        SCOPED_TRACE("label " + std::to_string(l.box.label));
        EXPECT_EQ(l.after.components, 1);
        EXPECT_TRUE(l.before.sameAs(l.after));
        // The set drops repeated indices, so a voxel listed twice in the skeleton would make these
        // counts differ.
        EXPECT_EQ(l.survivors, static_cast<long long>(byLabel[l.box.label].size()));
        EXPECT_GT(l.survivors, 0);
        // Cut out or alone in the whole grid: the same skeleton.
        EXPECT_EQ(byLabel[l.box.label], aloneSkeleton(v, l.box.label));
    }
    // Rows for the writers.
    std::vector<std::uint16_t> labels(v.w);
    std::vector<float> imp(v.w);
    long long onRows = 0;
    for (int z = 0; z < v.d; ++z)
        for (int y = 0; y < v.h; ++y) {
            // The type of the output pointer selects the overload: label numbers here, importance
            // values in the next call.
            fluxskel::skeletonRow(r, v, y, z, labels.data());
            fluxskel::skeletonRow(r, v, y, z, imp.data());
            for (int x = 0; x < v.w; ++x) {
                onRows += labels[x] != 0;
                // For a zero label the lookup creates an empty set, so both sides are false. A
                // skeleton voxel missing from its row therefore passes here and is caught only by
                // the total after the loops.
                EXPECT_EQ(labels[x] != 0, byLabel[labels[x]].count(v.index(x, y, z)) == 1);
                if (labels[x] == 0) {
                    EXPECT_EQ(imp[x], 0.0f);
                }
            }
        }
    EXPECT_EQ(onRows, static_cast<long long>(r.skeleton.size()));
}

TEST(LabelSkeletons, GeneratedLabelsKeepTheirTopologyOnAnyThreadCount) {
    const LabelVolume v = shapes::makeLabels(72, 40, 5);
    const LabelRun one = fluxskel::skeletonizeLabels(v, kBorder, 1, thin);
    const LabelRun four = fluxskel::skeletonizeLabels(v, kBorder, 4, thin);
    // Guards against a nearly empty volume, on which the checks below would pass without testing
    // much.
    EXPECT_GE(one.labels.size(), 30u);
    for (const fluxskel::LabelSkeleton& l : one.labels)
        EXPECT_TRUE(l.before.sameAs(l.after)) << "label " << l.box.label;
    // Equal sizes must be established before indexing both lists. The entries are then compared by
    // position and with exact floats, so neither order nor importance may depend on the thread
    // count.
    ASSERT_EQ(one.skeleton.size(), four.skeleton.size());
    for (std::size_t i = 0; i < one.skeleton.size(); ++i) {
        EXPECT_EQ(one.skeleton[i].index, four.skeleton[i].index);
        EXPECT_EQ(one.skeleton[i].label, four.skeleton[i].label);
        EXPECT_EQ(one.skeleton[i].importance, four.skeleton[i].importance);
    }
}

}  // namespace

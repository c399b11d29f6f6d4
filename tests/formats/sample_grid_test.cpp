// Object marks of the standard grid readers, and the size bounds.
#include "formats/sample_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "process/worker_threads.h"

namespace {

using fluxskel::ObjectRule;

// Starts from the default rule and replaces both fields, so that the tables below can state a rule
// in one expression.
ObjectRule rule(ObjectRule::Kind kind, double value) {
    ObjectRule r;
    r.kind = kind;
    r.value = value;
    return r;
}

TEST(ObjectMark, RulesOnSampleValues) {
    // A level takes samples strictly above it, so 1.5 is background at level 1.5, and a label
    // takes equal samples only. The default rule takes nonzero samples, negative infinity
    // included. NaN is background under all three.
    const ObjectRule def, level = rule(ObjectRule::Kind::Level, 1.5), label = rule(ObjectRule::Kind::Label, 2);
    struct Case {
        float sample;
        int byDefault, byLevel, byLabel;
    } cases[] = {
        {0, 0, 0, 0}, {1, 255, 0, 0}, {2, 255, 255, 255}, {-3, 255, 0, 0},
        {1.5f, 255, 0, 0}, {1e30f, 255, 255, 0}, {NAN, 0, 0, 0}, {-INFINITY, 255, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fluxskel::objectMark(c.sample, def, false), c.byDefault) << c.sample;
        EXPECT_EQ(fluxskel::objectMark(c.sample, level, false), c.byLevel) << c.sample;
        EXPECT_EQ(fluxskel::objectMark(c.sample, label, false), c.byLabel) << c.sample;
    }
}

TEST(ObjectMark, VTKByteMappingIsReadVTKFieldsForEveryByte) {
    // The '#'-titled reader stores byte v as 0 or (2v - 1) modulo 256; the
    // level and label rules ignore the mapping.
    for (int v = 0; v < 256; ++v) {
        // Zero is set apart because 2 * 0 - 1 is negative, and so would be its remainder in C++.
        // For other bytes 2v - 1 is odd and so never 0 modulo 256: 128 gives 255, 129 gives 257 %
        // 256 = 1, and no object byte turns into background.
        EXPECT_EQ(fluxskel::objectMark(float(v), ObjectRule(), true), v == 0 ? 0 : (2 * v - 1) % 256) << v;
        EXPECT_EQ(fluxskel::objectMark(float(v), rule(ObjectRule::Kind::Level, 100), true), v > 100 ? 255 : 0);
    }
    // Signed bytes keep their bits.
    EXPECT_EQ(fluxskel::objectMark(-1.0f, ObjectRule(), true), (2 * 255 - 1) % 256);
}

TEST(GridSize, BoundsOfTheSkeletonizerWithTheBorder) {
    // An axis may reach 32767 with the border of 2 on both sides, so 32763 + 4 just fits and 32764
    // + 4 does not. The largest long long checks that adding the border does not overflow into a
    // size that seems to fit.
    struct Case {
        long long x, y, z;
        bool fits;
    } cases[] = {
        {1, 1, 1, true},        {32763, 1, 1, true},  {32764, 1, 1, false}, {0, 5, 5, false},
        {5, -1, 5, false},      {9223372036854775807LL, 1, 1, false},      {1286, 1286, 1286, true}, {1287, 1287, 1287, false},  // 1290^3 < 2^31 < 1291^3
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(fluxskel::gridSizeFits(c.x, c.y, c.z, 2, error), c.fits) << c.x << " " << c.y << " " << c.z;
        // The error text must be set exactly when the size is refused.
        EXPECT_EQ(error.empty(), c.fits);
    }
}

TEST(MarkObject, SampleXYZLandsAtTheBorderedVoxel) {
    fluxskel::SampleGrid g;
    g.size[0] = 3, g.size[1] = 2, g.size[2] = 2;
    // i % 3 is the x coordinate, as x runs fastest over a width of 3.
    for (int i = 0; i < 12; ++i) g.samples.push_back(float(i % 3));  // x = 0 is background
    Volume<unsigned char> v;
    fluxskel::markObject(g, ObjectRule(), 2, v);
    ASSERT_EQ(v.getWidth(), 7);
    ASSERT_EQ(v.getHeight(), 6);
    ASSERT_EQ(v.getDepth(), 6);
    int object = 0;
    for (int z = 0; z < 6; ++z)
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 7; ++x) {
                // The inner box starts at 2, but its first column holds the value 0, so the
                // objects start at x = 3. That leaves 2 * 2 * 2 = 8 of them.
                const bool inside = x >= 3 && x < 5 && y >= 2 && y < 4 && z >= 2 && z < 4;
                EXPECT_EQ(v(x, y, z), inside ? 255 : 0) << x << " " << y << " " << z;
                object += v(x, y, z) != 0;
            }
    EXPECT_EQ(object, 8);
}

}  // namespace

// markObject marks every sample as objectMark does, for each rule, with and
// without the VTK byte mapping (byte samples only), on rows of several
// lengths spread over threads.
TEST(MarkObject, MarksAsObjectMarkForEveryRule) {
    // 2.0000002f is the float just above 2, which tells an exact label test from a tolerant one.
    std::vector<float> bytes, any = {0, 1, 2, -3, 1.5f, 1e30f, NAN, -INFINITY, INFINITY, -0.0f, 2.0000002f};
    // Runs from -128 to 255 to cover signed and unsigned bytes.
    for (int v = -128; v < 256; ++v) bytes.push_back(float(v));
    const ObjectRule rules[] = {ObjectRule(), rule(ObjectRule::Kind::Level, 1.5), rule(ObjectRule::Kind::Label, 2),
                                rule(ObjectRule::Kind::Level, 100)};
    for (bool mapping : {false, true})
        for (const ObjectRule& r : rules)
            for (int threads : {1, 3}) {
                // The thread count stays in force after the call, hence the reset to 1 at the end.
                fluxskel::setWorkerThreads(threads);
                fluxskel::SampleGrid g;
                g.vtkByteMapping = mapping;
                const std::vector<float>& values = mapping ? bytes : any;
                // The rows are 384 samples long with the mapping and 11 without. The six rows are
                // identical, so values[x] is the expected input at any y and z.
                g.size[0] = int(values.size()), g.size[1] = 2, g.size[2] = 3;
                for (int row = 0; row < 6; ++row) g.samples.insert(g.samples.end(), values.begin(), values.end());
                Volume<unsigned char> v;
                fluxskel::markObject(g, r, 1, v);
                for (int z = 0; z < 3; ++z)
                    for (int y = 0; y < 2; ++y)
                        for (int x = 0; x < g.size[0]; ++x)
                            ASSERT_EQ(v(x + 1, y + 1, z + 1), fluxskel::objectMark(values[x], r, mapping))
                                << "sample " << values[x] << " rule " << int(r.kind) << " mapping " << mapping;
            }
    fluxskel::setWorkerThreads(1);
}

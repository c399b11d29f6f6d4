// Grid geometry as the NRRD outputs state it, and --spacing on it.
#include "formats/nrrd_geometry.h"

#include <gtest/gtest.h>

namespace {

TEST(GridGeometry, NrrdFieldsAreSpacingTimesDirection) {
    fluxskel::GridGeometry g;
    g.spacing[0] = 0.5, g.spacing[1] = 2, g.spacing[2] = 1.25;
    g.origin[0] = -10, g.origin[1] = 0.1, g.origin[2] = 3;
    // Axis 0 along -y, axis 1 along x.
    g.directions[0][0] = 0, g.directions[0][1] = -1;
    // The diagonal entry has to be cleared because directions start out as the grid axes; axis 2,
    // left untouched, shows this with (0,0,1.25) below.
    g.directions[1][0] = 1, g.directions[1][1] = 0;
    g.space = "left-posterior-superior";
    const fluxskel::NrrdGeometry n = fluxskel::nrrdGeometry(g);
    EXPECT_EQ(n.space, "left-posterior-superior");
    EXPECT_EQ(n.directions[0], "(0,-0.5,0)");
    EXPECT_EQ(n.directions[1], "(2,0,0)");
    EXPECT_EQ(n.directions[2], "(0,0,1.25)");
    EXPECT_EQ(n.origin, "(-10,0.10000000000000001,3)");  // every digit that brings 0.1 back
    g.space.clear();
    // Without a space name the geometry has to state the dimension instead.
    EXPECT_EQ(fluxskel::nrrdGeometry(g).spaceDimension, 3);
}

TEST(GridGeometry, SpacingReplacedInEachForm) {
    const double s[3] = {2, 3, 4};
    struct Case {
        const char* what;
        fluxskel::NrrdGeometry in;
        std::string directions[3], spacings[3];
    };
    fluxskel::NrrdGeometry spaced;
    spaced.space = "right-anterior-superior";
    // Only the length of a direction may change: (0,-0.5,0) has length 0.5 and unit vector
    // (0,-1,0), so a spacing of 2 makes it (0,-2,0).
    spaced.directions[0] = "(0,-0.5,0)", spaced.directions[1] = "(1,0,0)", spaced.directions[2] = "(0,0,7)";
    spaced.origin = "(1,2,3)";
    fluxskel::NrrdGeometry perAxis;
    perAxis.spacings[0] = "0.5", perAxis.spacings[1] = "1", perAxis.spacings[2] = "1";
    const Case cases[] = {
        {"space directions", spaced, {"(0,-2,0)", "(3,0,0)", "(0,0,4)"}, {"", "", ""}},
        {"spacings", perAxis, {"", "", ""}, {"2", "3", "4"}},
        {"none", fluxskel::NrrdGeometry(), {"(2,0,0)", "(0,3,0)", "(0,0,4)"}, {"", "", ""}},
    };
    for (const Case& c : cases) {
        // setNrrdSpacing changes its argument in place; the copy keeps c.in for the comparisons
        // below.
        fluxskel::NrrdGeometry g = c.in;
        fluxskel::setNrrdSpacing(g, s);
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(g.directions[a], c.directions[a]) << c.what;
            EXPECT_EQ(g.spacings[a], c.spacings[a]) << c.what;
        }
        EXPECT_EQ(g.space, c.in.space) << c.what;
        // A zero origin is expected only where directions had to be created from nothing. The
        // "spacings" form also lacks an origin but gains no directions, so its origin stays empty,
        // and "(1,2,3)" is kept.
        EXPECT_EQ(g.origin, c.in.origin.empty() && !c.directions[0].empty() ? "(0,0,0)" : c.in.origin) << c.what;
    }
}

}  // namespace

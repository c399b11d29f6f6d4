// The invariants of a finished flux thinning, shared by the tests of its
// sequential and parallel roads.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "skel_test_util.h"
#include "skeleton/collapseSkel3d.h"

namespace skeltest {

// End point (curve false) written from the nine planes through the centre.
inline bool referenceEndPoint(Volume<unsigned char>& v, int x, int y, int z) {
    for (const PlaneTest on : kCentrePlanes) {
        int count = 0;
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if ((dx || dy || dz) && on(dx, dy, dz)) count += v[z + dz][y + dy][x + dx] != 0;
        if (count <= 1) return true;
    }
    return false;
}

struct Topo {
    int objects, backgrounds;
    long euler;
};

inline Topo topologyOf(Volume<unsigned char>& v) {
    return {countComponents(v, true), countComponents(v, false), eulerNumber(v)};
}

// Whether (x, y, z) has exactly one object voxel among its 26 neighbours:
// the end of a curve.
inline bool referenceCurveEnd(Volume<unsigned char>& v, int x, int y, int z) {
    int count = 0;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) count += (dx || dy || dz) && v[z + dz][y + dy][x + dx] != 0;
    return count == 1;
}

// Every invariant of a finished hj3d run on input `in` with threshold thr:
// the topology kept, and every simple survivor an end point (of a surface,
// or with `curve` of a curve) whose flux is at or below thr.
inline void checkSkeleton(collapseSkel3d& s, Volume<unsigned char>& in, float thr, bool corrected, bool curve = false) {
    const Topo before = topologyOf(in);
    const Topo after = topologyOf(s.thin_img);
    EXPECT_EQ(after.objects, before.objects);
    EXPECT_EQ(after.backgrounds, before.backgrounds);
    EXPECT_EQ(after.euler, before.euler);
    const int w = in.getWidth(), h = in.getHeight(), d = in.getDepth();
    long survivors = 0, object = 0;
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool wasObject = in[z][y][x] > 150;
                const unsigned char mark = s.thin_img[z][y][x];
                const float flux = s.dens[0][z][y][x];
                object += wasObject;
                ASSERT_FALSE(std::isnan(flux));
                if (!wasObject) {
                    ASSERT_EQ(mark, 0);
                    ASSERT_EQ(flux, 0.0f);
                }
                if (!corrected) {
                    ASSERT_EQ(s.dens[1][z][y][x], 0.0f);
                }
                if (mark == 0) {
                    ASSERT_EQ(s.imp[z][y][x], 0.0f) << x << "," << y << "," << z;
                    continue;
                }
                ++survivors;
                ASSERT_TRUE(mark == 254 || mark == 255);
                ASSERT_EQ(s.imp[z][y][x], (-flux) * 0.001f);
                bool b[3][3][3];
                blockOf(s.thin_img, x, y, z, b);
                if (referenceSimple(b)) {
                    ASSERT_TRUE(curve ? referenceCurveEnd(s.thin_img, x, y, z) : referenceEndPoint(s.thin_img, x, y, z))
                        << x << "," << y << "," << z;
                    ASSERT_LE(flux, thr) << x << "," << y << "," << z;
                }
            }
    EXPECT_GT(survivors, 0);
    EXPECT_LT(survivors, object);
}

}  // namespace skeltest

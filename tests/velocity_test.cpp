// The velocity of one voxel against the stored velocity of compute_velocity:
// the same bits at every object voxel, 0 where the gradient vanishes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "skeleton/collapseSkel3d.h"
#include "skeleton/velocity.h"
#include "tools/shapes.h"

namespace {

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(Velocity, OneVoxelGivesTheStoredVelocityBitForBit) {
    struct Case {
        const char* shape;
        int size;
    };
    // The odd ball has a voxel at its centre where the smoothed gradient is
    // exactly zero.
    for (const Case& c : {Case{"blobs", 40}, Case{"torus", 32}, Case{"ball", 17}}) {
        SCOPED_TRACE(std::string(c.shape) + " " + std::to_string(c.size));
        Volume<unsigned char> in;
        ASSERT_TRUE(shapes::make(c.shape, c.size, in));
        collapseSkel3d s;
        s.init(in, 150, 0, nullptr, nullptr);
        s.compute_velocity();
        const fluxskel::SliceView<float> dist(s.dist);
        long checked = 0, still = 0;
        for (int z = 0; z < in.getDepth(); ++z)
            for (int y = 0; y < in.getHeight(); ++y)
                for (int x = 0; x < in.getWidth(); ++x) {
                    if (s.thin_img[z][y][x] == 0) continue;
                    float vx = 1, vy = 1, vz = 1;
                    fluxskel::velocityAt(dist, x, y, z, vx, vy, vz);
                    ASSERT_TRUE(sameBits(vx, s.vx[z][y][x]) && sameBits(vy, s.vy[z][y][x]) &&
                                sameBits(vz, s.vz[z][y][x]))
                        << "at " << x << " " << y << " " << z;
                    still += vx == 0 && vy == 0 && vz == 0;
                    ++checked;
                }
        EXPECT_GT(checked, 500);
        if (std::string(c.shape) == "ball") {
            EXPECT_GE(still, 1);
        }
    }
}

}  // namespace

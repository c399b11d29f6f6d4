// Transport operators of the collapse scheme: density and velocity handed on
// from removed voxels to the object voxels that remain.
#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "skeleton/collapseSkel3d.h"
#include "tests/test_util.h"
#include "process/fatal.h"

namespace {

using coord3 = collapseSkel3d::coord3;
using Cells = std::vector<coord3>;

coord3 at(int x, int y, int z) {
    return coord3{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(z)};
}


float total(Volume<float>& v) {
    double s = 0;
    for (int z = 0; z < v.getDepth(); ++z)
        for (int y = 0; y < v.getHeight(); ++y)
            for (int x = 0; x < v.getWidth(); ++x) s += v[z][y][x];
    return static_cast<float>(s);
}

// Number of voxels that differ between a and b.
int changed(Volume<float>& a, Volume<float>& b) {
    int n = 0;
    for (int z = 0; z < a.getDepth(); ++z)
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x) n += a[z][y][x] != b[z][y][x];
    return n;
}

// An initialised skeletonizer on a w x h x d volume whose object is the box
// [lo, hi] (inclusive, per axis), plus scratch volumes of the same size.
struct Scene {
    collapseSkel3d skel;
    Volume<float> D, S, T;

    Scene(int w, int h, int d, std::array<int, 3> lo, std::array<int, 3> hi) : D(w, h, d), S(w, h, d), T(w, h, d) {
        Volume<unsigned char> V(w, h, d);
        for (int z = lo[2]; z <= hi[2]; ++z)
            for (int y = lo[1]; y <= hi[1]; ++y)
                for (int x = lo[0]; x <= hi[0]; ++x) V(x, y, z) = 255;
        skel.init(V, 150, 0, nullptr, nullptr);
    }
    unsigned char& mark(int x, int y, int z) { return skel.thin_img(x, y, z); }
    void velocity(const coord3& c, float x, float y, float z) {
        skel.vx(c.x, c.y, c.z) = x;
        skel.vy(c.x, c.y, c.z) = y;
        skel.vz(c.x, c.y, c.z) = z;
    }
    // Removes c from the object and gives it density s and velocity v.
    void removed(const coord3& c, float s, float x, float y, float z) {
        mark(c.x, c.y, c.z) = 0;
        S(c.x, c.y, c.z) = s;
        velocity(c, x, y, z);
    }
};

// --- the precondition and empty lists ---------------------------------------------

TEST(TransportTest, EveryOperatorStopsOnAListedVoxelThatIsStillObject) {
    Scene sc(7, 7, 7, {2, 2, 2}, {4, 4, 4});
    collapseSkel3d& s = sc.skel;
    Cells none;
    struct Case {
        const char* name;
        std::function<void(Cells&)> call;
    };
    const std::vector<Case> cases = {
        {"reaction", [&](Cells& R) { s.reaction(R, sc.S); }},
        {"dens_diffusion", [&](Cells& R) { s.transport_dens_diffusion(1, sc.D, sc.S, R); }},
        {"dens_advection", [&](Cells& R) { s.transport_dens_advection(1, sc.D, sc.S, R); }},
        {"unconstrained", [&](Cells& R) { s.transport_dens_advection_unconstrained(1, none, sc.T, sc.D, sc.S, R); }},
        {"project", [&](Cells& L) { s.transport_dens_advection_project(1, L, sc.T, sc.D, sc.S, none); }},
        {"vel_advection", [&](Cells& R) { s.transport_vel_advection(1, sc.S, s.vx, s.vy, s.vz, R); }},
        {"vel_diffusion", [&](Cells& R) { s.transport_vel_diffusion(1, sc.S, s.vx, s.vy, s.vz, R); }},
    };
    fluxskel::ScopedThrowingFatalHandler guard;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sc.mark(1, 1, 1) = 0;
        Cells list = {at(1, 1, 1), at(3, 3, 3)};  // the second one is object (mark 255)
        try {
            c.call(list);
            ADD_FAILURE() << "no fatal stop";
        } catch (const fluxskel::FatalError& e) {
            EXPECT_EQ(e.condition(), "!thin_img[c.z][c.y][c.x]");
            EXPECT_NE(std::string(e.what()).find("collapseSkel3d"), std::string::npos);
        }
        // A voxel outside the volume is refused as well, before anything is read.
        Cells outside = {at(7, 0, 0)};
        EXPECT_THROW(c.call(outside), fluxskel::FatalError);
    }
    // A volume of other dimensions than the object's is refused.
    Volume<float> small(3, 3, 3);
    Cells one = {at(1, 1, 1)};
    try {
        s.transport_dens_advection(1, small, sc.S, one);
        ADD_FAILURE() << "no fatal stop";
    } catch (const fluxskel::FatalError& e) {
        EXPECT_EQ(e.condition(), "volumes match thin_img");
    }
}

TEST(TransportTest, EmptyListsMoveNothingAndPrintNothing) {
    Scene sc(7, 7, 7, {2, 2, 2}, {4, 4, 4});
    collapseSkel3d& s = sc.skel;
    sc.S(3, 3, 3) = 5;
    sc.D(3, 3, 3) = 2;
    s.vx(3, 3, 3) = 1;
    const Volume<float> D0 = sc.D, S0 = sc.S, vx0 = s.vx;
    Cells R, L;
    float results[4] = {-1, -1, -1, -1};
    const std::string out = testutil::stdoutOf([&] {
        s.reaction(R, sc.S);
        results[0] = s.transport_dens_diffusion(1, sc.D, sc.S, R);
        results[1] = s.transport_dens_advection(1, sc.D, sc.S, R);
        results[2] = s.transport_dens_advection_unconstrained(1, L, sc.T, sc.D, sc.S, R);
        results[3] = s.transport_dens_advection_project(1, L, sc.T, sc.D, sc.S, R);
        s.transport_vel_advection(1, sc.S, s.vx, s.vy, s.vz, R);
        s.transport_vel_diffusion(1, sc.S, s.vx, s.vy, s.vz, R);
    });
    EXPECT_EQ(out, "");
    for (float r : results) EXPECT_EQ(r, 0.0f);
    Volume<float> D1 = D0, S1 = S0, vx1 = vx0;
    EXPECT_EQ(changed(sc.D, D1), 0);
    EXPECT_EQ(changed(sc.S, S1), 0);
    EXPECT_EQ(changed(s.vx, vx1), 0);
    EXPECT_TRUE(L.empty());
}

// --- density operators ---------------------------------------------------------------

TEST(TransportTest, ReactionRaisesDensityToAtLeastOne) {
    Scene sc(7, 7, 7, {2, 2, 2}, {4, 4, 4});
    const float before[] = {0.0f, 0.5f, 1.0f, 3.0f};
    const float after[] = {1.0f, 1.0f, 1.0f, 3.0f};
    Cells R;
    for (int i = 0; i < 4; ++i) {
        R.push_back(at(1 + i, 1, 1));
        sc.S(1 + i, 1, 1) = before[i];
    }
    sc.S(1, 5, 5) = 0.25f;  // not listed: unchanged
    sc.skel.reaction(R, sc.S);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sc.S(1 + i, 1, 1), after[i]) << i;
    EXPECT_EQ(sc.S(1, 5, 5), 0.25f);
}

// Velocity (1, 0, 0) next to an object voxel: both one-step operators deliver
// all of f*S(c) to (x+1, y, z).
TEST(TransportTest, OneStepAdvectionDeliversEverythingToTheVoxelAhead) {
    for (bool trilinear : {false, true}) {
        SCOPED_TRACE(trilinear ? "trilinear" : "unconstrained");
        Scene sc(8, 7, 7, {2, 2, 2}, {5, 4, 4});
        const coord3 c = at(2, 3, 3);
        sc.removed(c, 1.5f, 1, 0, 0);
        sc.D(3, 3, 3) = 0.25f;
        Cells R = {c}, L;
        float moved = 0;
        const std::string out = testutil::stdoutOf([&] {
            moved = trilinear ? sc.skel.transport_dens_advection(2, sc.D, sc.S, R)
                              : sc.skel.transport_dens_advection_unconstrained(2, L, sc.T, sc.D, sc.S, R);
        });
        EXPECT_EQ(out, "");
        EXPECT_NEAR(moved, 3.0f, 1e-5f);
        EXPECT_NEAR(sc.D(3, 3, 3), 3.25f, 1e-5f);
        EXPECT_NEAR(total(sc.D), 3.25f, 1e-5f);
        EXPECT_EQ(sc.S(2, 3, 3), 1.5f);  // the source is not changed
        EXPECT_TRUE(L.empty());
        EXPECT_EQ(total(sc.T), 0.0f);
    }
}

TEST(TransportTest, TrilinearAdvectionSplitsOverObjectCornersOnly) {
    Scene sc(9, 9, 9, {2, 2, 2}, {6, 6, 6});
    const coord3 c = at(4, 4, 4);
    // Step (0.6, 0.8, 0) lands between (4,4,4), (5,4,4), (4,5,4) and (5,5,4);
    // c itself is removed, (5,5,4) is removed too.
    sc.removed(c, 1.0f, 0.6f, 0.8f, 0);
    sc.mark(5, 5, 4) = 0;
    Cells R = {c};
    const float moved = sc.skel.transport_dens_advection(1, sc.D, sc.S, R);
    EXPECT_NEAR(moved, 1.0f, 1e-5f);
    // Raw weights (n = 1 + 1e-6): (5,4,4) 0.6*0.2, (4,5,4) 0.4*0.8; normalised by their sum.
    const float w54 = 0.6f * 0.2f, w45 = 0.4f * 0.8f;
    EXPECT_NEAR(sc.D(5, 4, 4), w54 / (w54 + w45), 1e-4f);
    EXPECT_NEAR(sc.D(4, 5, 4), w45 / (w54 + w45), 1e-4f);
    EXPECT_EQ(sc.D(5, 5, 4), 0.0f);
    EXPECT_EQ(sc.D(4, 4, 4), 0.0f);
}

// Zero and not-a-number velocities: each operator's diagnostic; the density
// goes to the nearest object voxel, the first face neighbour (0, 0, -1).
TEST(TransportTest, VelocityTooSmallOrNotANumber) {
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        float v;
        int op;  // 0 advection, 1 unconstrained
        const char* text;
    };
    const Case cases[] = {
        {"advection, zero", 0.0f, 0, "sum_w\n"},
        {"advection, nan", nan, 0, "kval\n"},
        {"unconstrained, zero", 0.0f, 1, "unc kval\n"},
        {"unconstrained, nan", nan, 1, "unc kval\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Scene sc(7, 7, 7, {2, 2, 2}, {4, 4, 4});
        const coord3 c = at(3, 3, 3);
        sc.removed(c, 2.0f, k.v, k.v, k.v);
        sc.D(3, 3, 3) = 7.0f;  // stays: c is no longer object
        Cells R = {c}, L;
        float moved = -1;
        const std::string out = testutil::stdoutOf([&] {
            moved = k.op == 0 ? sc.skel.transport_dens_advection(1, sc.D, sc.S, R)
                              : sc.skel.transport_dens_advection_unconstrained(1, L, sc.T, sc.D, sc.S, R);
        });
        EXPECT_EQ(out, k.text);
        EXPECT_EQ(moved, 2.0f);
        EXPECT_EQ(sc.D(3, 3, 3), 7.0f);
        EXPECT_EQ(sc.D(3, 3, 2), 2.0f);
        EXPECT_EQ(total(sc.D), 9.0f);
        EXPECT_TRUE(L.empty());
    }
}

// What lands outside the object is handed to the projection; it is not lost,
// so nothing is reported.
TEST(TransportTest, UnconstrainedHandsWhatLandsOutsideTheObjectToTheProjection) {
    Scene sc(8, 7, 7, {2, 2, 2}, {5, 4, 4});
    // Both step along -y out of the object to removed or background voxels;
    // the third lands on the object.
    const coord3 a = at(3, 2, 3), b = at(4, 2, 3), c = at(3, 3, 3);
    sc.removed(a, 1.25f, 0, -1, 0);
    sc.removed(b, 0.5f, -0.6f, -0.8f, 0);  // rounds to (3, 1, 3), same as a's target
    sc.removed(c, 2.0f, 0, 0, 1);
    Cells R = {a, b, c}, L;
    float moved = 0;
    const std::string out = testutil::stdoutOf([&] { moved = sc.skel.transport_dens_advection_unconstrained(1, L, sc.T, sc.D, sc.S, R); });
    EXPECT_EQ(out, "");
    EXPECT_NEAR(moved, 2.0f, 1e-6f);
    EXPECT_EQ(sc.D(3, 3, 4), 2.0f);
    ASSERT_EQ(L.size(), 2u);  // the same voxel twice
    for (const coord3& q : L) EXPECT_TRUE(q.x == 3 && q.y == 1 && q.z == 3);
    EXPECT_NEAR(sc.T(3, 1, 3), 1.75f, 1e-6f);

}

TEST(TransportTest, ProjectDeliversToTheFirstObjectVoxelCountedFromBehind) {
    // A row along x: object at x = 2 and x = 7, q at 5 between them; the walk
    // starts 3.5 behind q (against the velocity) and meets x = 2 first.
    Scene sc(10, 5, 5, {2, 2, 2}, {7, 2, 2});
    for (int x = 3; x <= 6; ++x) sc.mark(x, 2, 2) = 0;
    const coord3 q = at(5, 2, 2);
    sc.velocity(q, 2, 0, 0);
    sc.T(5, 2, 2) = 1.5f;
    Cells L = {q, q}, none;  // the second entry finds nothing left to move
    float moved = 0;
    const std::string out = testutil::stdoutOf([&] { moved = sc.skel.transport_dens_advection_project(2, L, sc.T, sc.D, sc.S, none); });
    EXPECT_EQ(out, "");
    EXPECT_NEAR(moved, 3.0f, 1e-6f);
    EXPECT_EQ(sc.D(2, 2, 2), 3.0f);
    EXPECT_EQ(sc.D(7, 2, 2), 0.0f);
    EXPECT_EQ(sc.T(5, 2, 2), 0.0f);
    EXPECT_EQ(total(sc.D), 3.0f);

    // Velocity reversed: now x = 7 is behind and takes the density.
    sc.velocity(q, -1, 0, 0);
    sc.T(5, 2, 2) = 1.0f;
    Cells L2 = {q};
    sc.skel.transport_dens_advection_project(1, L2, sc.T, sc.D, sc.S, none);
    EXPECT_EQ(sc.D(7, 2, 2), 1.0f);
}

// Where the walk meets no object voxel or the velocity is zero, the density
// goes to the nearest object voxel by a walk through the removed voxels of
// the object; never across the background, never left in T.
TEST(TransportTest, ProjectFallbacksGoToTheNearestObjectVoxel) {
    // Object row x = 2..11; x = 3..10 removed. No object within 3.6 voxels of
    // q along x. A single voxel at (6, 4, 2) is nearer to q but only across
    // the background voxel (6, 3, 2).
    Scene sc(14, 7, 5, {2, 2, 2}, {11, 2, 2});
    for (int x = 3; x <= 10; ++x) sc.mark(x, 2, 2) = 0;
    sc.mark(6, 4, 2) = 255;
    const coord3 q = at(6, 2, 2), still = at(7, 2, 2);
    sc.velocity(q, 1, 0, 0);
    sc.T(6, 2, 2) = 1.5f;
    sc.T(7, 2, 2) = 0.5f;  // zero velocity
    Cells L = {q, still, q}, none;
    float moved = -1;
    const std::string out = testutil::stdoutOf([&] { moved = sc.skel.transport_dens_advection_project(1, L, sc.T, sc.D, sc.S, none); });
    EXPECT_EQ(out, "prj sum_w\nprj kval\n");
    EXPECT_EQ(moved, 2.0f);
    // q is 4 steps from x = 2 and 5 from x = 11; the other the reverse. Each
    // once, although q is listed twice.
    EXPECT_EQ(sc.D(2, 2, 2), 1.5f);
    EXPECT_EQ(sc.D(11, 2, 2), 0.5f);
    EXPECT_EQ(sc.D(6, 4, 2), 0.0f);
    EXPECT_EQ(sc.T(6, 2, 2), 0.0f);
    EXPECT_EQ(sc.T(7, 2, 2), 0.0f);
    EXPECT_EQ(total(sc.D), 2.0f);

    // A component with no voxel left: the density is really lost and reported.
    for (int x : {2, 11}) sc.mark(x, 2, 2) = 0;
    sc.T(7, 2, 2) = 0.25f;
    Cells L2 = {still};
    const std::string lost = testutil::stdoutOf([&] { moved = sc.skel.transport_dens_advection_project(1, L2, sc.T, sc.D, sc.S, none); });
    EXPECT_EQ(lost, "prj kval\nlost: 0.250000\n");
    EXPECT_EQ(moved, 0.0f);
    EXPECT_EQ(total(sc.D), 2.0f);
}

TEST(TransportTest, DiffusionSpreadsAllDensityFavouringTheVelocity) {
    Scene sc(7, 7, 7, {2, 2, 2}, {4, 4, 4});
    const float* kw = sc.skel.kernel_w.get();
    const coord3 c = at(3, 3, 3);
    auto idx = [](int dx, int dy, int dz) { return (dz + 1) * 9 + (dy + 1) * 3 + (dx + 1); };

    // Zero velocity: weights kernel_w / (20*|dir|^2 + 1), |dir|^2 ~ 1.
    sc.removed(c, 3.0f, 0, 0, 0);
    Cells R = {c};
    float moved = sc.skel.transport_dens_diffusion(2, sc.D, sc.S, R);
    EXPECT_NEAR(moved, 6.0f, 1e-5f);
    EXPECT_NEAR(total(sc.D), 6.0f, 1e-5f);
    EXPECT_EQ(sc.D(3, 3, 3), 0.0f);
    EXPECT_NEAR(sc.D(4, 3, 3) / sc.D(4, 4, 3), kw[idx(1, 0, 0)] / kw[idx(1, 1, 0)], 1e-4f);
    EXPECT_NEAR(sc.D(4, 3, 3) / sc.D(4, 4, 4), kw[idx(1, 0, 0)] / kw[idx(1, 1, 1)], 1e-4f);
    EXPECT_EQ(sc.S(3, 3, 3), 3.0f);

    // Velocity +x: the neighbour ahead takes kernel_w / 1, the one behind
    // kernel_w / (20*4 + 1).
    sc.D.clearVolume();
    sc.velocity(c, 5, 0, 0);
    moved = sc.skel.transport_dens_diffusion(1, sc.D, sc.S, R);
    EXPECT_NEAR(moved, 3.0f, 1e-5f);
    EXPECT_NEAR(total(sc.D), 3.0f, 1e-5f);
    EXPECT_NEAR(sc.D(4, 3, 3) / sc.D(2, 3, 3), 81.0f, 1e-2f);

    // No object neighbour: nothing moves.
    Scene lone(7, 7, 7, {3, 3, 3}, {3, 3, 3});
    lone.removed(c, 3.0f, 1, 0, 0);
    EXPECT_EQ(lone.skel.transport_dens_diffusion(1, lone.D, lone.S, R), 0.0f);
    EXPECT_EQ(total(lone.D), 0.0f);
}

// Every thread adds into the same 26 destinations at once: no addition may be
// lost. All addends of one destination are equal, so the sums cannot depend
// on the order and must match the single-threaded run bit for bit.
TEST(TransportTest, ParallelDiffusionLosesNoAddition) {
    Scene sc(9, 9, 9, {2, 2, 2}, {6, 6, 6});
    const coord3 c = at(4, 4, 4);
    sc.removed(c, 1.0f, 0.3f, -0.2f, 0.9f);
    Cells R(40000, c);
    const int saved = omp_get_max_threads();
    omp_set_num_threads(1);
    const float serial = sc.skel.transport_dens_diffusion(1, sc.D, sc.S, R);
    Volume<float> D1 = sc.D;
    sc.D.clearVolume();
    omp_set_num_threads(4);
    const float parallel = sc.skel.transport_dens_diffusion(1, sc.D, sc.S, R);
    omp_set_num_threads(saved);
    EXPECT_EQ(changed(sc.D, D1), 0);
    EXPECT_NEAR(parallel, serial, serial * 1e-3f);
    EXPECT_NEAR(total(sc.D), 40000.0f, 40000.0f * 1e-3f);
}

// --- velocity operators -----------------------------------------------------------------

TEST(TransportTest, VelocityAdvectionAndDiffusion) {
    Scene sc(7, 7, 7, {2, 2, 2}, {4, 4, 4});
    collapseSkel3d& s = sc.skel;
    const coord3 c = at(3, 3, 3);
    sc.removed(c, 2.0f, 0, 0, 0);
    s.vx(3, 3, 3) = 4.0f;
    s.vx(4, 3, 3) = 0.5f;
    Cells R = {c};

    // Advection: one step along +x lands on (4, 3, 3) alone with weight 1.
    s.transport_vel_advection(1.5f, sc.S, s.vx, s.vy, s.vz, R);
    EXPECT_FLOAT_EQ(s.vx(4, 3, 3), 0.5f + 1.5f * 2.0f);
    EXPECT_EQ(total(s.vy), 0.0f);
    EXPECT_FLOAT_EQ(total(s.vx), 4.0f + 0.5f + 3.0f);

    // Diffusion: W(c) spread over the 26 object neighbours by kernel_w, along
    // the unit velocity; f is not read.
    Volume<float> vx0 = s.vx;
    s.transport_vel_diffusion(100.0f, sc.S, s.vx, s.vy, s.vz, R);
    EXPECT_NEAR(total(s.vx) - total(vx0), 2.0f, 1e-5f);
    const float* kw = s.kernel_w.get();
    EXPECT_NEAR((s.vx(2, 3, 3) - vx0(2, 3, 3)) / (s.vx(2, 2, 2) - vx0(2, 2, 2)), kw[12] / kw[0], 1e-4f);
    EXPECT_EQ(s.vx(3, 3, 3), 4.0f);
    EXPECT_EQ(total(s.vy), 0.0f);

    // Zero velocity: both skip the voxel.
    Scene z(7, 7, 7, {2, 2, 2}, {4, 4, 4});
    z.removed(c, 2.0f, 0, 0, 0);
    z.skel.transport_vel_advection(1, z.S, z.skel.vx, z.skel.vy, z.skel.vz, R);
    z.skel.transport_vel_diffusion(1, z.S, z.skel.vx, z.skel.vy, z.skel.vz, R);
    EXPECT_EQ(total(z.skel.vx) + total(z.skel.vy) + total(z.skel.vz), 0.0f);
}

// --- near a face of the volume ------------------------------------------------------------

// Landing cells and walk samples outside the volume are background: nothing
// outside is read or written, and the density still reaches the object. The
// voxels just before a row in memory (the end of the previous row) are marked
// as object, so that an index of -1 along x would be seen.
TEST(TransportTest, NearAFaceNothingOutsideTheVolumeIsTouched) {
    // Removed voxel on the face x = 0 with velocity -x; object at x = 1..2.
    Scene sc(6, 5, 5, {1, 2, 2}, {2, 2, 2});
    const coord3 c = at(0, 2, 2);
    sc.removed(c, 1.0f, -1, 0, 0);
    sc.mark(5, 1, 2) = 255;
    Cells R = {c}, L;

    // Trilinear: the landing cell lies outside the volume; the density goes to
    // the object neighbour.
    EXPECT_EQ(testutil::stdoutOf([&] { sc.skel.transport_dens_advection(1, sc.D, sc.S, R); }), "sum_w\n");
    EXPECT_EQ(sc.D(1, 2, 2), 1.0f);
    EXPECT_EQ(sc.D(5, 1, 2), 0.0f);
    sc.D(1, 2, 2) = 0.0f;

    // Unconstrained: the landing voxel (-1, 2, 2) is outside; the density waits
    // in T at c and the projection takes it back along the line to x = 2.
    float moved = -1;
    std::string out = testutil::stdoutOf([&] { moved = sc.skel.transport_dens_advection_unconstrained(1, L, sc.T, sc.D, sc.S, R); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(moved, 0.0f);
    ASSERT_EQ(L.size(), 1u);
    EXPECT_TRUE(L[0].x == 0 && L[0].y == 2 && L[0].z == 2);
    EXPECT_EQ(sc.T(0, 2, 2), 1.0f);
    EXPECT_EQ(sc.T(5, 1, 2), 0.0f);
    // The walk starts 3.5 voxels ahead of q (against the velocity -x): x = 4, 3, 2.
    out = testutil::stdoutOf([&] { moved = sc.skel.transport_dens_advection_project(1, L, sc.T, sc.D, sc.S, R); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(moved, 1.0f);
    EXPECT_EQ(sc.D(2, 2, 2), 1.0f);

    // Velocity advection and diffusion from the face voxel: only (1, 2, 2) is
    // inside and object.
    sc.skel.transport_vel_advection(1, sc.S, sc.skel.vx, sc.skel.vy, sc.skel.vz, R);
    EXPECT_EQ(total(sc.skel.vx), -1.0f);
    sc.skel.transport_vel_diffusion(1, sc.S, sc.skel.vx, sc.skel.vy, sc.skel.vz, R);
    EXPECT_FLOAT_EQ(sc.skel.vx(1, 2, 2), -1.0f);
    EXPECT_EQ(sc.skel.vx(5, 1, 2), 0.0f);
    EXPECT_EQ(total(sc.D), 1.0f);

    // Walks that leave the volume: q at x = 1 starts at x = -2 and meets the
    // object at x = 2; q2 at x = 3 in an empty row runs out at x = 5, and its
    // density goes to its nearest object neighbour, (3, 1, 2) (the first edge
    // neighbour; no face neighbour is object).
    Scene row(5, 5, 5, {2, 2, 2}, {2, 2, 2});
    const coord3 q = at(1, 2, 2), q2 = at(3, 2, 3);
    row.removed(q, 0.0f, 1, 0, 0);
    row.removed(q2, 0.0f, 1, 0, 0);
    row.T(1, 2, 2) = 2.0f;
    row.T(3, 2, 3) = 0.5f;
    row.mark(3, 1, 2) = row.mark(4, 1, 2) = 255;  // before row (y 2, z 2)
    row.mark(0, 3, 3) = 255;                      // after row (y 2, z 3)
    Cells L2 = {q, q2};
    out = testutil::stdoutOf([&] { moved = row.skel.transport_dens_advection_project(1, L2, row.T, row.D, row.S, R); });
    EXPECT_EQ(out, "prj sum_w\n");
    EXPECT_EQ(moved, 2.5f);  // both delivered
    EXPECT_EQ(row.D(2, 2, 2), 2.0f);
    EXPECT_EQ(row.D(3, 1, 2), 0.5f);
    EXPECT_EQ(total(row.D), 2.5f);
}

}  // namespace

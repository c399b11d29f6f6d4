// Flux-ordered thinning: topology and end-point invariants of the skeleton on
// sample shapes, the threshold, the queue order, velocity and flux, the log
// density and the corrected flux (including deep shapes, where the float
// evaluation overflows).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <queue>
#include <set>
#include <string>
#include <vector>

#include "skel_test_util.h"
#include "thinning_checks.h"
#include "skeleton/collapseSkel3d.h"
#include "skeleton/velocity.h"
#include "process/fatal.h"
#include "process/worker_threads.h"
#include "tools/shapes.h"

namespace {

using skeltest::Topo;
using skeltest::topologyOf;

// FNV-1a over the bytes of a volume.
template <class T>
std::uint64_t hashVolume(Volume<T>& v, std::uint64_t h = 1469598103934665603ull) {
    for (int z = 0; z < v.getDepth(); ++z) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(v[z].getPixels());
        for (std::size_t i = 0; i < sizeof(T) * v.getWidth() * v.getHeight(); ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
    return h;
}

// The same input gives the same skeleton and the same fields bit for bit on
// every build (compiler, optimisation, sanitizers): the constants were taken
// from one build and hold on the others.
TEST(Hj3d, ResultsAreReproducibleBitForBit) {
    struct Golden {
        const char* shape;
        bool corrected;
        std::uint64_t hash;
    };
    const Golden golden[] = {
        {"torus", false, 0x8b1d1a76f2f9669bull},
        {"torus", true, 0xa4bee6122a63bbc9ull},
        {"tjunction", false, 0x7ae81a413eb778f2ull},
        {"tjunction", true, 0x342d27689753f41ull},
    };
    for (const Golden& g : golden) {
        Volume<unsigned char> in;
        ASSERT_TRUE(shapes::make(g.shape, 24, in));
        collapseSkel3d s;
        s.init(in, 150, 0, nullptr, nullptr);
        s.hj3d(g.corrected, -0.5f);
        std::uint64_t h = hashVolume(s.thin_img);
        h = hashVolume(s.dens[0], h);
        h = hashVolume(s.dens[1], h);
        h = hashVolume(s.imp, h);
        h = hashVolume(s.vx, h);
        h = hashVolume(s.vy, h);
        h = hashVolume(s.vz, h);
        EXPECT_EQ(h, g.hash) << g.shape << (g.corrected ? " corrected" : " plain") << " 0x" << std::hex << h;
    }
}

// A lean run keeps only the skeleton, the importance and the distance, each
// bit for bit that of a full run: both methods, with seeds (stored velocity)
// and without (streamed velocity), on one thread and on several.
TEST(Hj3d, LeanRunKeepsTheValuesOfAFullRun) {
    Volume<unsigned char> in;
    ASSERT_TRUE(shapes::make("blobs", 40, in));
    std::vector<int> P;
    std::vector<float> S;
    for (const shapes::Seed& seed : shapes::pickSeeds(in, 5, 0))
        for (int a = 0; a < 3; ++a) {
            P.push_back(seed.pos[a]);
            S.push_back(seed.vec[a]);
        }
    for (bool corrected : {false, true})
        for (int seeds : {0, 5})
            for (int threads : {1, 4}) {
                fluxskel::setWorkerThreads(threads);
                collapseSkel3d full, lean;
                lean.lean = true;
                for (collapseSkel3d* s : {&full, &lean}) {
                    s->init(in, 150, seeds, P.data(), S.data());
                    s->hj3d(corrected, -0.5f);
                }
                const std::string what = std::string(corrected ? "corrected" : "plain") + ", " +
                                         std::to_string(seeds) + " seeds, " + std::to_string(threads) + " threads";
                EXPECT_TRUE(skeltest::sameVolume(lean.thin_img, full.thin_img)) << what;
                // The lean thinning keeps the marks as bits: both kinds survive here.
                std::set<int> marks;
                for (int z = 0; z < in.getDepth(); ++z)
                    for (int y = 0; y < in.getHeight(); ++y)
                        for (int x = 0; x < in.getWidth(); ++x) marks.insert(lean.thin_img[z][y][x]);
                EXPECT_EQ(marks, (std::set<int>{0, 254, 255})) << what;
                EXPECT_TRUE(skeltest::sameVolume(lean.imp, full.imp)) << what;
                EXPECT_TRUE(skeltest::sameVolume(lean.dist, full.dist)) << what;
                for (Volume<float>* gone : {&lean.vx, &lean.vy, &lean.vz, &lean.dens[0], &lean.dens[1]})
                    EXPECT_EQ(gone->getDepth(), 0) << what;
                EXPECT_EQ(lean.ft.getDepth(), 0) << what;
            }
    fluxskel::setWorkerThreads(1);
}

// The lean thinning keeps thin_img's marks 254 and 255 as bits; any other
// mark of the object (a state init did not leave) is fatal, not lost.
TEST(Hj3d, LeanThinningRefusesAMarkItCannotKeep) {
    Volume<unsigned char> in;
    ASSERT_TRUE(shapes::make("ball", 24, in));
    collapseSkel3d lean;
    lean.lean = true;
    lean.init(in, 150, 0, nullptr, nullptr);
    lean.compute_flux(false);
    ASSERT_EQ(lean.thin_img[12][12][12], 255);
    lean.thin_img[12][12][12] = 253;
    fluxskel::ScopedThrowingFatalHandler guard;
    try {
        lean.thin_by_flux(-0.5f, fluxskel::ThinningRules());
        ADD_FAILURE() << "no fatal error";
    } catch (const fluxskel::FatalError& e) {
        EXPECT_EQ(e.condition(), "thin_img marks are 0, 254 or 255");
    }
    EXPECT_EQ(lean.thin_img[12][12][12], 253) << "thin_img is still whole";
}

TEST(Hj3d, ThinningObserverCountsTheRemovedVoxelsAndChangesNothing) {
    Volume<unsigned char> in;
    ASSERT_TRUE(shapes::make("ball", 48, in));
    collapseSkel3d plain, observed;
    plain.init(in, 150, 0, nullptr, nullptr);
    plain.hj3d(false, -5.0f);
    std::vector<long long> calls;
    observed.init(in, 150, 0, nullptr, nullptr);
    observed.thinning_progress = [](long long removed, void* context) {
        static_cast<std::vector<long long>*>(context)->push_back(removed);
    };
    observed.thinning_progress_context = &calls;
    observed.hj3d(false, -5.0f);

    long long objects = 0, survivors = 0;
    for (int z = 0; z < in.getDepth(); ++z)
        for (int y = 0; y < in.getHeight(); ++y)
            for (int x = 0; x < in.getWidth(); ++x) {
                objects += in(x, y, z) > 150;
                survivors += observed.thin_img(x, y, z) != 0;
                ASSERT_EQ(observed.thin_img(x, y, z), plain.thin_img(x, y, z));
                ASSERT_EQ(observed.imp(x, y, z), plain.imp(x, y, z));
            }
    ASSERT_GE(calls.size(), 2u);  // the ball loses more than one step of voxels
    for (std::size_t i = 0; i + 1 < calls.size(); ++i)
        EXPECT_EQ(calls[i], (long long)(i + 1) * collapseSkel3d::kThinningProgressStep);
    EXPECT_EQ(calls.back(), objects - survivors);
}

struct ShapeCase {
    const char* name;
    int n;
};

TEST(Hj3d, SkeletonKeepsTopologyAndOnlyAllowedVoxelsSurvive) {
    const ShapeCase shapesList[] = {{"ball", 28}, {"torus", 32}, {"dumbbell", 32}, {"tjunction", 32}, {"blobs", 32}};
    const float thresholds[] = {-0.5f, -5.0f, -50.0f};
    for (const ShapeCase& sc : shapesList) {
        Volume<unsigned char> in;
        ASSERT_TRUE(shapes::make(sc.name, sc.n, in));
        for (bool corrected : {false, true})
            for (float thr : thresholds) {
                SCOPED_TRACE(std::string(sc.name) + (corrected ? " corrected " : " plain ") + std::to_string(thr));
                collapseSkel3d s;
                s.init(in, 150, 0, nullptr, nullptr);
                s.hj3d(corrected, thr);
                skeltest::checkSkeleton(s, in, thr, corrected);
            }
    }
}

TEST(Hj3d, ExtremeThresholds) {
    Volume<unsigned char> in;
    ASSERT_TRUE(shapes::make("torus", 28, in));
    // Below every flux: no end point is kept, only voxels that are not simple
    // survive.
    collapseSkel3d low;
    low.init(in, 150, 0, nullptr, nullptr);
    low.hj3d(false, -1e30f);
    // Above every flux: every end point met is kept.
    collapseSkel3d high;
    high.init(in, 150, 0, nullptr, nullptr);
    high.hj3d(false, 1000.0f);
    long nLow = 0, nHigh = 0;
    for (int z = 0; z < 28; ++z)
        for (int y = 0; y < 28; ++y)
            for (int x = 0; x < 28; ++x) {
                if (low.thin_img[z][y][x]) {
                    ++nLow;
                    bool b[3][3][3];
                    skeltest::blockOf(low.thin_img, x, y, z, b);
                    EXPECT_FALSE(skeltest::referenceSimple(b));
                }
                nHigh += high.thin_img[z][y][x] != 0;
            }
    EXPECT_GT(nLow, 0);
    EXPECT_GT(nHigh, nLow);
    skeltest::checkSkeleton(high, in, 1000.0f, false);
    EXPECT_EQ(topologyOf(low.thin_img).euler, 0);  // a closed curve
}

// A straight line of three voxels: the ends are end points with equal flux.
TEST(Hj3d, ThresholdTestIsStrict) {
    Volume<unsigned char> in(9, 7, 7);
    for (int x = 3; x <= 5; ++x) in[3][3][x] = 255;
    collapseSkel3d probe;
    probe.init(in, 150, 0, nullptr, nullptr);
    probe.hj3d(false, 1000.0f);
    const float endFlux = probe.dens[0][3][3][3];
    ASSERT_EQ(endFlux, probe.dens[0][3][3][5]);
    ASSERT_LT(probe.dens[0][3][3][4], endFlux);  // the middle is more medial

    collapseSkel3d equal;
    equal.init(in, 150, 0, nullptr, nullptr);
    equal.hj3d(false, endFlux);
    EXPECT_EQ(skeltest::countObject(equal.thin_img), 3);

    collapseSkel3d above;
    above.init(in, 150, 0, nullptr, nullptr);
    above.hj3d(false, std::nextafter(endFlux, -INFINITY));
    EXPECT_LT(skeltest::countObject(above.thin_img), 3);
    EXPECT_EQ(above.thin_img[3][3][3], 0);
    EXPECT_EQ(above.imp[3][3][3], 0.0f);
}

TEST(Hj3d, QueueOrder) {
    // (flux, dist) records in push order, and the expected pop order.
    struct Rec {
        float flux, dist;
    };
    const std::vector<Rec> recs = {{-1, 3}, {2, 5}, {2, 1}, {-1, 1}, {0.5f, 2}, {2, 3}};
    const std::vector<int> byFlux = {2, 5, 1, 4, 3, 0};  // largest flux, then smaller dist
    const std::vector<int> byDist = {2, 3, 4, 5, 0, 1};  // smallest dist, then larger flux
    for (bool distFirst : {false, true}) {
        std::priority_queue<_PointFlux, std::vector<_PointFlux>, _compare_point> q{_compare_point(distFirst)};
        for (std::size_t i = 0; i < recs.size(); ++i)
            q.push(_PointFlux{static_cast<int>(i), 0, 0, recs[i].flux, recs[i].dist});
        const std::vector<int>& expect = distFirst ? byDist : byFlux;
        for (int e : expect) {
            ASSERT_FALSE(q.empty());
            EXPECT_EQ(q.top().x, e) << (distFirst ? "dist first" : "flux first");
            q.pop();
        }
    }
}

// Velocity and flux against plain formulas on an asymmetric box.
TEST(Hj3d, VelocityIsTheUnitSmoothedGradientAndFluxItsOutwardSum) {
    Volume<unsigned char> in(16, 13, 11);
    for (int z = 2; z < 8; ++z)
        for (int y = 3; y < 11; ++y)
            for (int x = 2; x < 13; ++x) in[z][y][x] = 255;
    in[4][6][8] = 0;  // a cavity breaks the symmetry
    collapseSkel3d s;
    s.init(in, 150, 0, nullptr, nullptr);
    s.hj3d(false, -5.0f);
    const int c[3] = {1, 4, 1};
    long checked = 0;
    for (int z = 1; z < 10; ++z)
        for (int y = 1; y < 12; ++y)
            for (int x = 1; x < 15; ++x) {
                if (in[z][y][x] <= 150) continue;
                double g[3] = {0, 0, 0};
                for (int a = -1; a <= 1; ++a)
                    for (int b = -1; b <= 1; ++b) {
                        const double wgt = c[a + 1] * c[b + 1];
                        g[0] += wgt * (s.dist[z + a][y + b][x + 1] - s.dist[z + a][y + b][x - 1]);
                        g[1] += wgt * (s.dist[z + a][y + 1][x + b] - s.dist[z + a][y - 1][x + b]);
                        g[2] += wgt * (s.dist[z + 1][y + a][x + b] - s.dist[z - 1][y + a][x + b]);
                    }
                const double k = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
                if (k < 1e-6) continue;
                EXPECT_NEAR(s.vx[z][y][x], g[0] / k, 1e-5);
                EXPECT_NEAR(s.vy[z][y][x], g[1] / k, 1e-5);
                EXPECT_NEAR(s.vz[z][y][x], g[2] / k, 1e-5);
                double flux = 0;
                for (int dz = -1; dz <= 1; ++dz)
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            const double len = std::sqrt(double(dx * dx + dy * dy + dz * dz));
                            if (len == 0) continue;
                            flux += (dx * s.vx[z + dz][y + dy][x + dx] + dy * s.vy[z + dz][y + dy][x + dx] +
                                     dz * s.vz[z + dz][y + dy][x + dx]) /
                                    len;
                        }
                EXPECT_NEAR(s.dens[0][z][y][x], flux, 1e-4);
                ++checked;
            }
    EXPECT_GT(checked, 300);
}

// An odd-sized ball: at its centre the smoothed gradient is exactly zero.
struct CentredBall {
    Volume<unsigned char> in;
    int c;
    CentredBall() {
        shapes::make("ball", 17, in);
        c = 8;
    }
};

TEST(LogDensity, BoundaryLayerZeroVelocityAndAxisVelocity) {
    CentredBall ball;
    collapseSkel3d s;
    s.init(ball.in, 150, 0, nullptr, nullptr);
    const int n = 17;
    // Hand-made fields: flux F = 0.01*x + 0.003*z, velocity 0.
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) s.dens[0][z][y][x] = 0.01f * x + 0.003f * z;
    Volume<float> L(n, n, n);
    s.get_logdensity(L);
    long boundary = 0, deep = 0;
    for (int z = 1; z < n - 1; ++z)
        for (int y = 1; y < n - 1; ++y)
            for (int x = 1; x < n - 1; ++x) {
                if (!s.thin_img[z][y][x]) {
                    ASSERT_EQ(L[z][y][x], 0.0f);
                    continue;
                }
                bool touches = false;
                for (int dz = -1; dz <= 1; ++dz)
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) touches |= s.thin_img[z + dz][y + dy][x + dx] == 0;
                if (touches) {
                    ++boundary;
                    EXPECT_EQ(L[z][y][x], 0.04f);
                    EXPECT_LT(s.dist[z][y][x], 2.0f);
                } else {
                    ++deep;
                    EXPECT_GE(s.dist[z][y][x], 2.0f);
                    EXPECT_EQ(L[z][y][x], 0.0f);  // zero velocity: c = 0
                }
            }
    EXPECT_GT(boundary, 0);
    EXPECT_GT(deep, 0);

    // Velocity (1, 0, 0): c = 1 and q is the neighbour at x-1. Where that
    // neighbour is final before p (boundary, or smaller distance), L(p) is
    // exactly L(q) - 0.5*(F(q) + F(p)).
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) s.vx[z][y][x] = s.thin_img[z][y][x] ? 1.0f : 0.0f;
    Volume<float> L2(n, n, n);
    s.get_logdensity(L2);
    long checked = 0;
    for (int z = 1; z < n - 1; ++z)
        for (int y = 1; y < n - 1; ++y)
            for (int x = 1; x < n - 1; ++x) {
                if (!s.thin_img[z][y][x] || s.dist[z][y][x] < 2) continue;
                const bool qFinal = s.dist[z][y][x - 1] < 2 || s.dist[z][y][x - 1] < s.dist[z][y][x];
                if (!qFinal) continue;
                EXPECT_EQ(L2[z][y][x], L2[z][y][x - 1] - 0.5f * (s.dens[0][z][y][x - 1] + s.dens[0][z][y][x]));
                ++checked;
            }
    EXPECT_GT(checked, 20);
}

// Plain trilinear interpolation, in the order of operations of the library.
float trilinear(float x, float y, float z, Volume<float>& V) {
    const int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y)),
              zi = static_cast<int>(std::floor(z));
    const float fx = x - xi, fy = y - yi, fz = z - zi;
    auto layer = [&](int k) {
        return (1 - fy) * ((1 - fx) * V[k][yi][xi] + fx * V[k][yi][xi + 1]) +
               fy * ((1 - fx) * V[k][yi + 1][xi] + fx * V[k][yi + 1][xi + 1]);
    };
    const float c0 = layer(zi), c1 = layer(zi + 1);
    return (1 - fz) * c0 + fz * c1;
}

TEST(LogDensity, SeedVectorAtTheCentre) {
    CentredBall ball;
    const int c = ball.c;
    int P[3] = {c, c, c};
    // A valid seed (components in [-1, 1]) gives the plain interpolation at
    // q = p - v; the centre is the deepest voxel, so every other corner is
    // final when it is computed and its own value is still 0.
    {
        float S[3] = {0.75f, -0.25f, -0.5f};  // (z, y, x); the velocity is its negation
        collapseSkel3d plain, corr;
        plain.init(ball.in, 150, 1, P, S);
        corr.init(ball.in, 150, 1, P, S);
        plain.hj3d(false, -5.0f);
        corr.hj3d(true, -5.0f);
        ASSERT_EQ(corr.vx[c][c][c], 0.5f);
        ASSERT_EQ(corr.vz[c][c][c], -0.75f);
        Volume<float> L = corr.dens[1];
        Volume<float>& F = plain.dens[0];
        L[c][c][c] = 0.0f;
        const float qx = c - 0.5f, qy = c - 0.25f, qz = c + 0.75f;
        const float Lq = trilinear(qx, qy, qz, L), Fq = trilinear(qx, qy, qz, F);
        const float cw = (1 - 0.5f) * (1 - 0.25f) * (0.75f - 1) + 1;
        EXPECT_EQ(corr.dens[1][c][c][c], (Lq - 0.5f * (Fq + F[c][c][c])) / cw);
    }
    // Seed vectors far beyond one voxel step (or huge) must not make the
    // interpolation read outside the volumes.
    for (float big : {3.0f, -40.0f, 1e9f, -3e38f}) {
        SCOPED_TRACE(big);
        float S[3] = {big, -big, big};
        for (bool corrected : {false, true}) {
            collapseSkel3d s;
            s.init(ball.in, 150, 1, P, S);
            s.hj3d(corrected, -5.0f);
            if (std::fabs(big) < 1e30f) {
                skeltest::checkSkeleton(s, ball.in, -5.0f, corrected);
            } else {
                // The flux itself overflows near such a seed; the thinning
                // still keeps the topology.
                const Topo before = topologyOf(ball.in), after = topologyOf(s.thin_img);
                EXPECT_EQ(after.objects, before.objects);
                EXPECT_EQ(after.euler, before.euler);
            }
        }
    }
}

TEST(CorrectedFlux, EqualsPlainFluxWithZeroLogDensityAndOverflowsSoundly) {
    CentredBall ball;
    collapseSkel3d s;
    s.init(ball.in, 150, 0, nullptr, nullptr);  // velocity 0 everywhere: q = p
    const int n = 17;
    Volume<float> L(n, n, n);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) s.dens[0][z][y][x] = 0.02f * x - 0.05f * y + 0.001f * z;
    Volume<float> out(n, n, n);
    s.get_corrected_flux(L, out);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                ASSERT_EQ(out[z][y][x], s.thin_img[z][y][x] ? s.dens[0][z][y][x] : 0.0f);

    // The formula at a voxel p with velocity (1, 0, 0), so that q is its
    // neighbour at x-1: cases of log densities and fluxes, several beyond
    // the float exponent range (about 88.7).
    struct Case {
        float Lp, Lq, Fp, Fq;
    };
    const Case cases[] = {
        {50, 49, -0.3f, 0.1f}, {88, 88, 2, 2},    {95, 95, -1e-30f, 0}, {95, 94, 0, 1e-20f},
        {100, 100, 0, 0},      {100, 99, -1, -2}, {100, 99.5f, 0, 0},   {300, 290, 1, -1},
        {800, 801, -2, 0},     {90, -3, 0, 5},
    };
    const int c = 8;
    s.vx[c][c][c] = 1.0f;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Lp);
        L[c][c][c] = k.Lp;
        L[c][c][c - 1] = k.Lq;
        s.dens[0][c][c][c] = k.Fp;
        s.dens[0][c][c][c - 1] = k.Fq;
        s.get_corrected_flux(L, out);
        const float got = out[c][c][c];
        const float direct =
            0.5f * (expf(k.Lp) * k.Fp + expf(k.Lq) * k.Fq) + (k.Lp - k.Lq) * expf(k.Lp - 0.5f);
        using LD = long double;
        const LD exact = 0.5L * (expl(LD(k.Lp)) * k.Fp + expl(LD(k.Lq)) * k.Fq) +
                         (LD(k.Lp) - LD(k.Lq)) * expl(LD(k.Lp) - 0.5L);
        ASSERT_FALSE(std::isnan(got));
        if (std::isfinite(direct)) {
            EXPECT_EQ(got, direct);  // no overflow: the float result itself
        } else if (fabsl(exact) > FLT_MAX) {
            EXPECT_TRUE(std::isinf(got));
            EXPECT_EQ(got > 0, exact > 0);
        } else {
            EXPECT_NEAR(got, static_cast<float>(exact), 1e-5 * fabsl(exact));
        }
    }
}

// A deep shape: the corrected flux is the float formula at every voxel and
// the skeleton keeps its invariants.
TEST(CorrectedFlux, DeepBallKeepsTheFloatFormulaAndTheTopology) {
    Volume<unsigned char> in;
    ASSERT_TRUE(shapes::make("ball", 48, in));
    collapseSkel3d plain, corr;
    plain.init(in, 150, 0, nullptr, nullptr);
    corr.init(in, 150, 0, nullptr, nullptr);
    plain.hj3d(false, -5.0f);
    corr.hj3d(true, -5.0f);
    float maxL = 0;
    for (int z = 1; z < 47; ++z)
        for (int y = 1; y < 47; ++y)
            for (int x = 1; x < 47; ++x) {
                if (in[z][y][x] <= 150) continue;
                const float Lp = corr.dens[1][z][y][x];
                maxL = std::max(maxL, Lp);
                const float qx = x - corr.vx[z][y][x], qy = y - corr.vy[z][y][x], qz = z - corr.vz[z][y][x];
                const float Lq = trilinear(qx, qy, qz, corr.dens[1]);
                const float Fq = trilinear(qx, qy, qz, plain.dens[0]);
                const float Fp = plain.dens[0][z][y][x];
                const float direct = 0.5f * (expf(Lp) * Fp + expf(Lq) * Fq) + (Lp - Lq) * expf(Lp - 0.5f);
                const float got = corr.dens[0][z][y][x];
                ASSERT_FALSE(std::isnan(got));
                ASSERT_TRUE(std::isfinite(direct));
                ASSERT_EQ(got, direct);
            }
    // (Here the log density stays below the overflow; it passes about 88.7
    // only on balls of radius near 100, too large for a unit test, where the
    // cases above take over.)
    EXPECT_GT(maxL, 50.0f);
    skeltest::checkSkeleton(corr, in, -5.0f, true);
}

}  // namespace

// Rows longer than the blocks the velocity and flux loops work in, with
// object runs that start and end anywhere: the stored velocity is that of
// fluxskel::velocityAt bit for bit, and the flux the voxel-by-voxel sum of
// the kernel's terms in their order, with the velocity stored or streamed,
// on one thread and on several.
TEST(Hj3d, VelocityAndFluxOfLongRowsMatchTheVoxelByVoxelSums) {
    const int w = 150, h = 11, d = 10;
    Volume<unsigned char> in(w, h, d);
    for (int z = 1; z < d - 1; ++z)
        for (int y = 1; y < h - 1; ++y)
            for (int x = 1; x < w - 1; ++x) {
                const double ex = (x - 75.0) / 72.0, ey = (y - 5.0) / 4.5, ez = (z - 4.5) / 4.0;
                if (ex * ex + ey * ey + ez * ez < 1.0 && (x * 7 + y * 3 + z) % 23 != 0) in[z][y][x] = 255;
            }
    for (int threads : {1, 3}) {
        fluxskel::setWorkerThreads(threads);
        collapseSkel3d s;
        s.init(in, 150, 0, nullptr, nullptr);
        s.compute_flux(false);
        const float* kd = s.kernel_dir.get();
        const fluxskel::SliceView<float> dist(s.dist);
        long checked = 0;
        for (int z = 1; z < d - 1; ++z)
            for (int y = 1; y < h - 1; ++y)
                for (int x = 1; x < w - 1; ++x) {
                    if (s.thin_img[z][y][x] == 0) continue;
                    float v[3];
                    fluxskel::velocityAt(dist, x, y, z, v[0], v[1], v[2]);
                    ASSERT_TRUE(v[0] == s.vx[z][y][x] && v[1] == s.vy[z][y][x] && v[2] == s.vz[z][y][x])
                        << x << " " << y << " " << z << ", " << threads << " threads";
                    float flux = 0.0f;
                    for (int i = 0; i < 27; ++i) {
                        if (i == 13) continue;
                        const int dx = i % 3 - 1, dy = i / 3 % 3 - 1, dz = i / 9 - 1;
                        flux += (kd[3 * i] * s.vx[z + dz][y + dy][x + dx] + kd[3 * i + 1] * s.vy[z + dz][y + dy][x + dx]) +
                                kd[3 * i + 2] * s.vz[z + dz][y + dy][x + dx];
                    }
                    ASSERT_EQ(flux, s.dens[0][z][y][x]) << x << " " << y << " " << z << ", " << threads << " threads";
                    ++checked;
                }
        EXPECT_GT(checked, 3000);
        collapseSkel3d lean;  // the streamed velocity's flux
        lean.lean = true;
        lean.init(in, 150, 0, nullptr, nullptr);
        lean.compute_flux(false);
        EXPECT_TRUE(skeltest::sameVolume(lean.dens[0], s.dens[0])) << threads << " threads";
    }
    fluxskel::setWorkerThreads(1);
}

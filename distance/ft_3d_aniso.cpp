// Anisotropic exact Euclidean feature transform: the separable lower-envelope
// method (Felzenszwalb and Huttenlocher, "Distance Transforms of Sampled
// Functions", 2012; Maurer, Qi and Raghavan 2003) with scaled axes.
//
// Along an axis of spacing a the parabola of position k is
// a^2 (i - k)^2 + g[k]; the envelope keeps its exactness because the squared
// physical distance still splits into one term per axis. Three passes, x
// then y then z, each taking the lower envelope along its lines in double
// precision. Between passes F holds the partial index: xf after pass 1,
// yf + h*xf after pass 2, zf + d*(yf + h*xf) after pass 3. Pass 1 is the same
// envelope with g = 0 on background and "far" on object.
//
// As in the grid's own transform the strided passes work on blocks of
// neighbouring lines gathered into contiguous scratch, slices (passes 1, 2)
// and rows (pass 3) are shared out over the worker threads, and a zero of g
// splits a line into independent runs.
#include "distance/ft_3d_aniso.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "distance/exact_divider.h"
#include "distance/line_block.h"
#include "process/fatal.h"
#include "process/worker_threads.h"

namespace fluxskel {

namespace {

using lines::gather;
using lines::kBlock;
using lines::scatter;

constexpr const char* kUnit = "distance";
/// Partial index of "no feature voxel found".
constexpr int kNone = -1;
/// Squared distance of kNone: above any real one, and sums with it stay finite.
constexpr double kFar = 1e300;

/// Lower envelope of the parabolas a2*(i-k)^2 + g[k], k = lo .. hi, over the
/// positions lo .. hi, written to out[from .. to) as k + n*feat[k]. s and tb
/// hold the stack of parabolas and the first position each one owns.
void envelope(int* out, int n, const int* feat, const double* g, double a2, int* s, int* tb, int lo,
              int hi, int from, int to) {
    int q = 0;
    s[0] = lo;
    tb[0] = lo;
    for (int u = lo + 1; u <= hi; ++u) {
        // Drop the top while the new parabola is strictly lower at its start.
        while (q >= 0 && a2 * double(u - s[q]) * double(u + s[q] - 2 * tb[q]) < g[s[q]] - g[u]) --q;
        if (q < 0) {
            s[0] = u;
            tb[0] = lo;
            q = 0;
            continue;
        }
        const int k = s[q];
        const double cross = (g[u] - g[k] + a2 * double(u + k) * double(u - k)) / (2.0 * a2 * double(u - k));
        if (cross < double(hi)) {
            ++q;
            s[q] = u;
            tb[q] = std::max(tb[q - 1], int(std::floor(cross)) + 1);
        }
    }
    int end = to;
    for (; q >= 0 && end > from; --q) {
        const int k = s[q];
        const int v = feat[k] == kNone ? kNone : k + n * feat[k];
        const int start = std::max(tb[q], from);
        for (int i = start; i < end; ++i) out[i] = v;
        end = std::min(end, start);
    }
}

/// One line of length n: out[i] = k + n*feat[k] for the k whose parabola is
/// lowest at i (kNone when feat[k] is). A zero of g owns its position and
/// no parabola reaches past it, so the line is solved run by run.
void lineScan(int* out, int n, const int* feat, const double* g, double a2, int* s, int* tb) {
    for (int i = 0; i < n; ++i) out[i] = feat[i] == kNone ? kNone : i + n * feat[i];
    int i = 0;
    for (;;) {
        while (i < n && g[i] == 0) ++i;
        if (i == n) break;
        int j = i + 1;
        while (j < n && g[j] != 0) ++j;
        envelope(out, n, feat, g, a2, s, tb, i > 0 ? i - 1 : 0, j < n ? j : n - 1, i, j);
        i = j;
    }
}

struct Scratch {
    std::vector<int> feat, out, s, tb;
    std::vector<double> g;
    explicit Scratch(int len)
        : feat(std::size_t(kBlock) * len), out(std::size_t(kBlock) * len), s(len), tb(len), g(len) {}
};

/// Pass 1 on one row: the nearest background column of every voxel.
void rowPass(const unsigned char* v, int* f, int w, int t, double ax2, Scratch& sc) {
    for (int x = 0; x < w; ++x) {
        const bool background = v[x] <= t;
        sc.feat[x] = background ? 0 : kNone;
        sc.g[x] = background ? 0.0 : kFar;
    }
    lineScan(f, w, sc.feat.data(), sc.g.data(), ax2, sc.s.data(), sc.tb.data());
}

/// Pass 2 on the columns x0 .. x0+nb-1 of one slice.
void columnsBlock(int* const* rows, int x0, int nb, int h, const GridSpacing& sp, Scratch& sc) {
    gather(rows, x0, nb, h, sc.feat.data());
    for (int b = 0; b < nb; ++b) {
        const int* feat = sc.feat.data() + std::size_t(b) * h;
        for (int y = 0; y < h; ++y) {
            const double dx = sp.x * double(feat[y] - (x0 + b));
            sc.g[y] = feat[y] == kNone ? kFar : dx * dx;
        }
        lineScan(sc.out.data() + std::size_t(b) * h, h, feat, sc.g.data(), sp.y * sp.y, sc.s.data(),
                 sc.tb.data());
    }
    scatter(rows, x0, nb, h, sc.out.data());
}

/// Pass 3 on the pillars (x0 .. x0+nb-1, y) through all d slices.
void pillarsBlock(int* const* rows, int x0, int nb, int y, int d, const ExactDivider& byH, const GridSpacing& sp,
                  Scratch& sc) {
    const int h = int(byH.divisor());
    gather(rows, x0, nb, d, sc.feat.data());
    for (int b = 0; b < nb; ++b) {
        const int* feat = sc.feat.data() + std::size_t(b) * d;
        for (int z = 0; z < d; ++z) {
            const int f = feat[z];
            if (f == kNone) {
                sc.g[z] = kFar;
                continue;
            }
            const int xf = int(byH(std::uint32_t(f)));
            const double dx = sp.x * double(xf - (x0 + b)), dy = sp.y * double(f - xf * h - y);
            sc.g[z] = dx * dx + dy * dy;
        }
        lineScan(sc.out.data() + std::size_t(b) * d, d, feat, sc.g.data(), sp.z * sp.z, sc.s.data(),
                 sc.tb.data());
    }
    scatter(rows, x0, nb, d, sc.out.data());
}

}  // namespace

void ft_3d_aniso(Volume<int>& F, Volume<unsigned char>& V, int t, const GridSpacing& sp) {
    FLUXSKEL_CHECK(sp.valid(), kUnit, "ft_3d_aniso", "spacing finite and > 0");
    const int d = V.getDepth();
    if (d == 0) return;
    const int w = V.getWidth(), h = V.getHeight();
    FLUXSKEL_CHECK(F.getDepth() == d && F.getWidth() == w && F.getHeight() == h, kUnit, "ft_3d_aniso",
                   "F.getWidth()==w && F.getHeight()==h && F.getDepth()==d");
    if (w == 0 || h == 0) return;
    FLUXSKEL_CHECK(std::int64_t(w) * h * d <= INT_MAX && std::max(w, std::max(h, d)) < (1 << 28), kUnit,
                   "ft_3d_aniso", "w*h*d<=INT_MAX && max(w,h,d)<2^28");

    const int len = std::max(w, std::max(h, d));
    const int threads = workerThreads();
#pragma omp parallel num_threads(threads) if (threads > 1)
    {
        Scratch sc(len);
#pragma omp for schedule(dynamic, 1)
        for (int z = 0; z < d; ++z) {
            int* const* rows = F[z].pixels;
            for (int y = 0; y < h; ++y) rowPass(V[z][y], rows[y], w, t, sp.x * sp.x, sc);
            for (int x0 = 0; x0 < w; x0 += kBlock) columnsBlock(rows, x0, std::min(kBlock, w - x0), h, sp, sc);
        }
    }
    const ExactDivider byH(static_cast<std::uint32_t>(h));
#pragma omp parallel num_threads(threads) if (threads > 1)
    {
        Scratch sc(len);
        std::vector<int*> rows(d);
#pragma omp for schedule(dynamic, 1)
        for (int y = 0; y < h; ++y) {
            for (int z = 0; z < d; ++z) rows[z] = F[z].pixels[y];
            for (int x0 = 0; x0 < w; x0 += kBlock)
                pillarsBlock(rows.data(), x0, std::min(kBlock, w - x0), y, d, byH, sp, sc);
        }
    }
}

float featureDistance(Volume<float>& dist, Volume<int>& F, const GridSpacing& sp) {
    const int d = F.getDepth();
    FLUXSKEL_CHECK(dist.getDepth() == d && (d == 0 || (dist.getWidth() == F.getWidth() &&
                                                      dist.getHeight() == F.getHeight())),
                   kUnit, "featureDistance", "dist has the dimensions of F");
    if (d == 0) return 0.0f;
    const int w = F.getWidth(), h = F.getHeight();
    const ExactDivider byD(static_cast<std::uint32_t>(d)), byH(static_cast<std::uint32_t>(h));
    const int threads = workerThreads();
    float largest = 0.0f;
#pragma omp parallel for num_threads(threads) schedule(static) reduction(max : largest) if (threads > 1)
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y) {
            const int* frow = F[z][y];
            float* drow = dist[z][y];
            for (int x = 0; x < w; ++x) {
                const int f = frow[x];
                if (f < 0) {
                    drow[x] = 0.0f;
                    continue;
                }
                // Decode f = zf + d*(yf + h*xf).
                const int q = int(byD(std::uint32_t(f))), xf = int(byH(std::uint32_t(q)));
                const double dx = sp.x * (xf - x), dy = sp.y * (q - xf * h - y), dz = sp.z * (f - q * d - z);
                drow[x] = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
                largest = std::max(largest, drow[x]);
            }
        }
    return largest;
}

}  // namespace fluxskel

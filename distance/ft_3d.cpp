// Exact Euclidean feature transform by three separable passes (x, y, z).
//
// Pass 1 finds the nearest background column of every row; passes 2 and 3
// take the lower envelope of parabolas along y and z with `doubleScan`.
// Between passes F holds the partial index: xf after pass 1, yf + h*xf after
// pass 2, zf + d*(yf + h*xf) after pass 3.
//
// The slow axes are handled in blocks of kBlock neighbouring lines: a block
// is gathered from the volume into line-contiguous scratch, every line is
// scanned there, and the block is scattered back. Each row of the volume is
// then touched a cache line at a time instead of one element per line.
// Blocks are independent of each other: with several worker threads
// (process/worker_threads.h) each thread takes whole slices (passes 1 and 2) or rows
// (pass 3) with a Scratch of its own.
//
// A voxel with g == 0 along a line (a background voxel, or one whose nearest
// voxel of the earlier passes is itself) splits the line: the envelope is
// only built over the runs between such voxels.
//
// Rows along x without any background voxel carry kNone through the passes;
// their squared distance is kFar, which is larger than any real squared
// distance, so a real feature voxel always wins over them. The arithmetic of
// passes 2 and 3 is 64-bit. On inputs where every row has a background voxel
// the results are those of the plain 32-bit algorithm.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "distance/distance.h"
#include "distance/exact_divider.h"
#include "distance/line_block.h"
#include "process/fatal.h"
#include "process/worker_threads.h"

namespace {

using fluxskel::lines::gather;
using fluxskel::lines::kBlock;
using fluxskel::lines::scatter;
using i64 = std::int64_t;

/// Partial index of "no feature voxel found".
constexpr int kNone = -1;
/// Squared distance of kNone: above every squared distance of a volume whose
/// sides are below 2^28 (sums of three squares below 2^58).
constexpr i64 kFar = i64(1) << 60;

/// Lower envelope of the parabolas k = lo .. hi (inclusive) over the positions
/// lo .. hi, written to out[from .. to). s and tb hold the stack of parabolas
/// and the first position each one owns.
void envelope(int* out, int n, const int* feat, const i64* g, int* s, int* tb, int lo, int hi,
              int from, int to) {
    // The top of the stack (ts, tt, tg: parabola, start, its g) stays in
    // registers; s[0 .. q-1] and tb[0 .. q-1] hold the entries below it.
    int q = 0;
    int ts = lo, tt = lo;
    i64 tg = g[lo];
    for (int u = lo + 1; u <= hi; ++u) {
        const i64 gu = g[u];
        // Drop the top while the new parabola is strictly lower at its start.
        bool empty = false;
        while (i64(u - ts) * i64(u + ts - 2 * tt) < tg - gu) {
            if (q == 0) {
                empty = true;
                break;
            }
            --q;
            ts = s[q];
            tt = tb[q];
            tg = g[ts];
        }
        if (empty) {
            ts = u;
            tt = lo;
            tg = gu;
            continue;
        }
        // The crossing lies at or after tt, so num >= 0; positions up to sep
        // stay with the older parabola.
        const i64 num = gu - tg + i64(u + ts) * i64(u - ts);
        const i64 den = 2 * i64(u - ts);
        const i64 sep = num <= INT_MAX ? i64(std::uint32_t(num) / std::uint32_t(den)) : num / den;
        if (sep < hi) {
            s[q] = ts;
            tb[q] = tt;
            ++q;
            ts = u;
            tt = int(sep + 1);
            tg = gu;
        }
    }
    s[q] = ts;
    tb[q] = tt;
    int end = to;
    for (; q >= 0 && end > from; --q) {
        const int k = s[q];
        const int f = feat[k];
        const int v = f == kNone ? kNone : k + n * f;
        const int start = std::max(tb[q], from);
        for (int i = start; i < end; ++i) out[i] = v;
        end = std::min(end, start);
    }
}

/// One line of length n: out[i] = s* + n*feat[s*] for the position s* whose
/// parabola (i - s*)^2 + g[s*] is lowest at i, the smaller s* on ties; kNone
/// when feat[s*] is kNone.
///
/// A position with g == 0 owns itself, and no parabola from one side of it is
/// lowest anywhere on the other side (it is strictly above the zero one
/// there). So the line splits at its zeros: each run of positive g is solved
/// with the zeros that bound it. s, tb: scratch of n entries.
void doubleScan(int* out, int n, const int* feat, const i64* g, int* s, int* tb) {
    for (int i = 0; i < n; ++i) out[i] = i + n * feat[i];  // right wherever g == 0
    int i = 0;
    for (;;) {
        while (i < n && g[i] == 0) ++i;
        if (i == n) break;
        int j = i + 1;
        while (j < n && g[j] != 0) ++j;
        envelope(out, n, feat, g, s, tb, i > 0 ? i - 1 : 0, j < n ? j : n - 1, i, j);
        i = j;
    }
}

/// Pass 1 on one row: f[x] = column of the nearest background voxel, the left
/// one on ties; kNone everywhere if the row has none. Background voxels map
/// to themselves; an object run between background voxels l and r is split at
/// (l + r) / 2, the middle going left.
void featureRow(const unsigned char* v, int* f, int w, int t) {
    int l = -1;  // last background column so far
    int x = 0;
    while (x < w) {
        if (v[x] <= t) {
            f[x] = x;
            l = x++;
            continue;
        }
        int r = x + 1;
        while (r < w && v[r] > t) ++r;
        if (l < 0 && r == w) {
            std::fill(f, f + w, kNone);
            return;
        }
        const int mid = l < 0 ? x - 1 : r == w ? w - 1 : (l + r) / 2;
        for (; x <= mid; ++x) f[x] = l;
        for (; x < r; ++x) f[x] = r;
    }
}

/// Scratch of one worker: a block of lines (feat, out) and one line of
/// squared distances and stack entries.
struct Scratch {
    std::vector<int> feat, out, s, tb;
    std::vector<i64> g;
    explicit Scratch(int len)
        : feat(std::size_t(kBlock) * len), out(std::size_t(kBlock) * len), s(len), tb(len), g(len) {}
};

/// Pass 2 on the columns x0 .. x0+nb-1 of one slice (rows: its h row pointers).
void columnsBlock(int* const* rows, int x0, int nb, int h, Scratch& sc) {
    gather(rows, x0, nb, h, sc.feat.data());
    i64* g = sc.g.data();
    for (int b = 0; b < nb; ++b) {
        const int* feat = sc.feat.data() + std::size_t(b) * h;
        const int x = x0 + b;
        for (int y = 0; y < h; ++y) {
            const i64 dx = feat[y] - x;
            g[y] = feat[y] == kNone ? kFar : dx * dx;
        }
        doubleScan(sc.out.data() + std::size_t(b) * h, h, feat, g, sc.s.data(), sc.tb.data());
    }
    scatter(rows, x0, nb, h, sc.out.data());
}

/// Pass 3 on the pillars (x0 .. x0+nb-1, y) (rows: row y of each of the d slices).
void pillarsBlock(int* const* rows, int x0, int nb, int y, int d, const fluxskel::ExactDivider& byH, int h,
                  Scratch& sc) {
    gather(rows, x0, nb, d, sc.feat.data());
    i64* g = sc.g.data();
    for (int b = 0; b < nb; ++b) {
        const int* feat = sc.feat.data() + std::size_t(b) * d;
        const int x = x0 + b;
        for (int z = 0; z < d; ++z) {
            const int f = feat[z];
            // kNone holds no coordinates; its g is kFar below.
            const int xf = f == kNone ? 0 : static_cast<int>(byH(static_cast<std::uint32_t>(f)));
            const i64 dx = xf - x, dy = f - xf * h - y;
            const i64 gz = dx * dx + dy * dy;
            g[z] = f == kNone ? kFar : gz;
        }
        doubleScan(sc.out.data() + std::size_t(b) * d, d, feat, g, sc.s.data(), sc.tb.data());
    }
    scatter(rows, x0, nb, d, sc.out.data());
}

}  // namespace

void ft_3d(Volume<int>& F, Volume<unsigned char>& V, int t) {
    const int d = V.getDepth();
    if (d == 0) return;
    const int w = V.getWidth(), h = V.getHeight();
    FLUXSKEL_CHECK(sameShape(F, V), "distance", "ft_3d",
                   "F.getWidth()==w && F.getHeight()==h && F.getDepth()==d");
    if (w == 0 || h == 0) return;
    FLUXSKEL_CHECK(i64(w) * h * d <= INT_MAX && std::max(w, std::max(h, d)) < (1 << 28), "distance",
                   "ft_3d", "w*h*d<=INT_MAX && max(w,h,d)<2^28");

    const int len = std::max(w, std::max(h, d));
    const int threads = fluxskel::workerThreads();

    // Passes 1 and 2 slice by slice, while the slice is still in cache. The
    // slices are independent: with several worker threads each takes its
    // own, with its own scratch.
#pragma omp parallel num_threads(threads) if (threads > 1)
    {
        Scratch sc(len);
#pragma omp for schedule(dynamic, 1)
        for (int z = 0; z < d; ++z) {
            int* const* rows = F[z].pixels;
            for (int y = 0; y < h; ++y) featureRow(V[z][y], rows[y], w, t);
            for (int x0 = 0; x0 < w; x0 += kBlock) columnsBlock(rows, x0, std::min(kBlock, w - x0), h, sc);
        }
    }

    // Pass 3 along z, one row y of all slices at a time; the rows are
    // independent likewise.
    const fluxskel::ExactDivider byH(static_cast<std::uint32_t>(h));
#pragma omp parallel num_threads(threads) if (threads > 1)
    {
        Scratch sc(len);
        std::vector<int*> rows(d);
#pragma omp for schedule(dynamic, 1)
        for (int y = 0; y < h; ++y) {
            for (int z = 0; z < d; ++z) rows[z] = F[z].pixels[y];
            for (int x0 = 0; x0 < w; x0 += kBlock)
                pillarsBlock(rows.data(), x0, std::min(kBlock, w - x0), y, d, byH, h, sc);
        }
    }
}

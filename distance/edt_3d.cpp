// Separable squared Euclidean distance transform and two-pass chamfer
// distance transform.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "distance/distance.h"
#include "distance/line_block.h"
#include "process/fatal.h"

namespace {

using i64 = std::int64_t;
using fluxskel::lines::gather;
using fluxskel::lines::kBlock;
using fluxskel::lines::scatter;

constexpr i64 kInf = FT_INFINITY;

/// Saturating square and sum: FT_INFINITY absorbs everything.
inline i64 sq(i64 v) { return v == kInf ? kInf : v * v; }
inline i64 add(i64 a, i64 b) { return a == kInf || b == kInf ? kInf : a + b; }

/// Lower envelope of the parabolas i = lo .. hi over the positions lo .. hi:
/// out[u] = min over i of add(sq(u - i), fv[i]) for u in [from, to), where
/// fv holds squared distances (or FT_INFINITY). s and t: the stack of
/// parabolas and the first position each one owns.
void envelopeScan(int* out, const i64* fv, int* s, int* t, int lo, int hi, int from, int to) {
    const int m = hi + 1;
    auto f = [fv](int y, int i) { return add(sq(y - i), fv[i]); };
    int q = 0;
    s[0] = lo;
    t[0] = lo;
    for (int u = lo + 1; u < m; ++u) {
        while (q >= 0 && f(t[q], s[q]) > f(t[q], u)) --q;
        if (q < 0) {
            q = 0;
            s[0] = u;
            continue;
        }
        const int sq_ = s[q];
        const i64 num = add(add(i64(u) * u - i64(sq_) * sq_, fv[u]), fv[sq_] == kInf ? kInf : -fv[sq_]);
        const i64 den = 2 * i64(u - sq_);
        i64 sep;
        if (den == 0 || num == kInf)
            sep = kInf + 1;
        else if (num >= 0 && num <= INT32_MAX)
            sep = i64(std::uint32_t(num) / std::uint32_t(den)) + 1;
        else
            sep = num / den + 1;
        if (sep < m) {
            ++q;
            s[q] = u;
            t[q] = int(sep);
        }
    }
    for (int u = m - 1; u >= from; --u) {
        if (u < to) out[u] = int(f(u, s[q]));
        if (u == t[q]) --q;
    }
}

/// One line of m values. A position with fv == 0 is its own nearest (value
/// 0) and no parabola from one side of it is lowest on the other side, so
/// the line splits at its zeros into runs solved separately.
void lineScan(int* out, int m, const i64* fv, int* s, int* t) {
    int i = 0;
    for (;;) {
        for (; i < m && fv[i] == 0; ++i) out[i] = 0;
        if (i == m) break;
        int j = i + 1;
        while (j < m && fv[j] != 0) ++j;
        envelopeScan(out, fv, s, t, i > 0 ? i - 1 : 0, j < m ? j : m - 1, i, j);
        i = j;
    }
}

/// Scratch of one pass: a block of gathered input lines, their results, one
/// line of squared values and the two stack arrays.
struct Scratch {
    std::vector<int> in, out, s, t;
    std::vector<i64> fv;
    explicit Scratch(int m)
        : in(std::size_t(kBlock) * m), out(std::size_t(kBlock) * m), s(m), t(m), fv(m) {}
};

/// Runs the envelope scan on nb gathered lines of length m; the values of a
/// line are squared first when `square` is set.
void scanBlock(Scratch& sc, int nb, int m, bool square) {
    for (int b = 0; b < nb; ++b) {
        const int* in = sc.in.data() + std::size_t(b) * m;
        for (int i = 0; i < m; ++i) sc.fv[i] = square ? sq(in[i]) : in[i];
        lineScan(sc.out.data() + std::size_t(b) * m, m, sc.fv.data(), sc.s.data(), sc.t.data());
    }
}

/// Pass 2 of edt_3d: along y, from the row distances in `in` into `out`.
void phaseSaitoY(Volume<int>& in, Volume<int>& out) {
    const int w = in.getWidth(), h = in.getHeight(), d = in.getDepth();
    Scratch sc(h);
    for (int z = 0; z < d; ++z) {
        for (int x0 = 0; x0 < w; x0 += kBlock) {
            const int nb = std::min(kBlock, w - x0);
            gather(in[z].pixels, x0, nb, h, sc.in.data());
            scanBlock(sc, nb, h, true);
            scatter(out[z].pixels, x0, nb, h, sc.out.data());
        }
    }
}

/// Pass 3 of edt_3d: along z, from the squared plane distances in `in` into `out`.
void phaseSaitoZ(Volume<int>& in, Volume<int>& out) {
    const int w = in.getWidth(), h = in.getHeight(), d = in.getDepth();
    Scratch sc(d);
    std::vector<int*> src(d), dst(d);
    for (int y = 0; y < h; ++y) {
        for (int z = 0; z < d; ++z) {
            src[z] = in[z].pixels[y];
            dst[z] = out[z].pixels[y];
        }
        for (int x0 = 0; x0 < w; x0 += kBlock) {
            const int nb = std::min(kBlock, w - x0);
            gather(src.data(), x0, nb, d, sc.in.data());
            scanBlock(sc, nb, d, false);
            scatter(dst.data(), x0, nb, d, sc.out.data());
        }
    }
}

}  // namespace

void edt_3d(Volume<int>& out, Volume<unsigned char>& V, int t) {
    // Output dimensions must match the input's, or the passes write out of bounds.
    FLUXSKEL_CHECK(sameShape(out, V), "distance", "edt_3d",
                   "out.getWidth()==w && out.getHeight()==h && out.getDepth()==d");
    const int d = V.getDepth();
    if (d == 0) return;
    const int w = V.getWidth(), h = V.getHeight();
    if (w == 0 || h == 0) return;

    Volume<int> tmp(w, h, d);

    // Pass 1: distance to the nearest background voxel of the row.
    for (int z = 0; z < d; ++z) {
        for (int y = 0; y < h; ++y) {
            const unsigned char* v = V[z][y];
            int* o = out[z][y];
            // Branch-free forms of "0 on background, else the previous value
            // plus one (FT_INFINITY stays)" and "lower the left neighbour to
            // the value plus one where that is smaller".
            int prev = FT_INFINITY;
            for (int x = 0; x < w; ++x) {
                prev = v[x] <= t ? 0 : std::min(prev + 1, FT_INFINITY);
                o[x] = prev;
            }
            for (int x = w - 1; x >= 1; --x) o[x - 1] = std::min(o[x - 1], o[x] + 1);
        }
    }
    phaseSaitoY(out, tmp);
    phaseSaitoZ(tmp, out);
}

void wedt_3d(Volume<int>& out, Volume<unsigned char>& V, int t, int* weights) {
    FLUXSKEL_CHECK(sameShape(out, V), "distance", "wedt_3d",
                   "out.getWidth()==w && out.getHeight()==h && out.getDepth()==d");
    const int d = V.getDepth();
    if (d == 0) return;
    const int w = V.getWidth(), h = V.getHeight();
    const int a = weights[0], b = weights[1], c = weights[2];

    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) out[z][y][x] = V[z][y][x] > t ? FT_INFINITY : 0;

    // Weight of the step to the neighbour at (dx, dy) in the next or previous
    // slice: face, edge or corner by the number of differing coordinates.
    const int across[3][3] = {{c, b, c}, {b, a, b}, {c, b, c}};

    // Forward pass: the 13 neighbours that precede the voxel in scan order.
    for (int z = 1; z < d; ++z) {
        for (int y = 1; y < h - 1; ++y) {
            int* row = out[z][y];
            const int* up = out[z][y - 1];
            for (int x = 1; x < w - 1; ++x) {
                int m = row[x];
                for (int dy = -1; dy <= 1; ++dy) {
                    const int* p = out[z - 1][y + dy];
                    for (int dx = -1; dx <= 1; ++dx) m = std::min(m, p[x + dx] + across[dy + 1][dx + 1]);
                }
                m = std::min(m, up[x - 1] + b);
                m = std::min(m, up[x] + a);
                m = std::min(m, up[x + 1] + b);
                m = std::min(m, row[x - 1] + a);
                row[x] = m;
            }
        }
    }

    // Backward pass: the mirror image, in reverse scan order.
    for (int z = d - 2; z >= 0; --z) {
        for (int y = h - 2; y >= 1; --y) {
            int* row = out[z][y];
            const int* down = out[z][y + 1];
            for (int x = w - 2; x >= 1; --x) {
                int m = row[x];
                for (int dy = -1; dy <= 1; ++dy) {
                    const int* p = out[z + 1][y + dy];
                    for (int dx = -1; dx <= 1; ++dx) m = std::min(m, p[x + dx] + across[dy + 1][dx + 1]);
                }
                m = std::min(m, down[x - 1] + b);
                m = std::min(m, down[x] + a);
                m = std::min(m, down[x + 1] + b);
                m = std::min(m, row[x + 1] + a);
                row[x] = m;
            }
        }
    }
}

void set_weight_345(int* weights) {
    weights[0] = 3;
    weights[1] = 4;
    weights[2] = 5;
}

void set_weight_city_block(int* weights) {
    weights[0] = 1;
    weights[1] = FT_INFINITY;
    weights[2] = FT_INFINITY;
}

void set_weight_chessboard(int* weights) {
    weights[0] = 1;
    weights[1] = 1;
    weights[2] = 1;
}

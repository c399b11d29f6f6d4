// Morphology, resampling, gradient, drawing and point-list operations of
// Volume<T>.
#include "volume/Volume.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <type_traits>
#include <vector>

#include "process/fatal.h"
#include "formats/file_reading.h"

namespace {

/// A float value stored into T: truncation toward zero; integer types wrap
/// around instead of meeting the undefined out-of-range conversion.
template <class T>
T fromFloat(float v) {
    // The test is resolved at compile time, so a floating T never meets the integer conversions
    // below.
    if constexpr (std::is_integral_v<T>) {
        // Written as a negated less-than so that NaN, which fails every comparison, also gives 0,
        // like the infinities and values too large for long long.
        if (!(std::fabs(v) < 9.0e18f)) return T(0);
        // The unsigned step makes the narrowing keep the low bits: for unsigned char, 300.7
        // becomes 300 and then 44, and -1.5 becomes -1 and then 255.
        return static_cast<T>(static_cast<unsigned long long>(static_cast<long long>(v)));
    } else {
        return static_cast<T>(v);
    }
}

/// Separable grey-level erosion (better = less than) or dilation (better =
/// greater than) over the cube of side 2r+1. Neighbours count only where all three
/// coordinates pass Volume::range (index 0 is outside).
template <class T, class Better>
void morphology(std::vector<Image<T>>& vol, int r, Better better) {
    if (r <= 0 || vol.empty()) return;  // the window holds the voxel alone
    const int w = vol[0].getWidth(), h = vol[0].getHeight(), d = static_cast<int>(vol.size());
    // The clamp also keeps x + r, y + r and z + r below from overflowing for a huge r.
    r = std::min(r, std::max(w, std::max(h, d)));  // a wider window adds nothing
    // Each pass must read values the same pass has not changed, so the two stacks swap roles: x
    // goes from copy to vol, y from vol to copy, z from copy to vol. The result thus ends in the
    // caller's slices.
    std::vector<Image<T>> copy(vol);

    // Along x: rows with y > 0 and z > 0 take neighbours from columns 1 .. w-1.
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y) {
            const T* src = copy[z].pixels[y];
            T* dst = vol[z].pixels[y];
            const bool inside = y > 0 && z > 0;
            for (int x = 0; x < w; ++x) {
                T v = src[x];
                if (inside) {
                    // With w = 10 and r = 2, column 9 looks at 7 to 9 and column 0 at 1 to 2.
                    // Column 0 can therefore take a value from its neighbours but never gives one.
                    const int lo = std::max(1, x - r), hi = std::min(w - 1, x + r);
                    for (int i = lo; i <= hi; ++i)
                        if (better(src[i], v)) v = src[i];
                }
                dst[x] = v;
            }
        }
    // Along y: from the volume into the copy, row by row. The own value
    // comes first, then the rows lo .. hi in order.
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y) {
            T* dst = copy[z].pixels[y];
            std::copy(vol[z].pixels[y], vol[z].pixels[y] + w, dst);
            // Slice 0 holds only index-0 voxels, whose values must not spread; it is copied as it
            // is and gets its neighbours in the z pass.
            if (z == 0) continue;
            const int lo = std::max(1, y - r), hi = std::min(h - 1, y + r);
            for (int j = lo; j <= hi; ++j) {
                const T* src = vol[z].pixels[j];
                // Column 0 of a source row still carries its own index-0 value, so it is left out.
                // A voxel at x = 0 therefore takes neighbours from its own row only.
                for (int x = 1; x < w; ++x)
                    if (better(src[x], dst[x])) dst[x] = src[x];
            }
        }
    // Along z: from the copy back into the volume.
    for (int z = 0; z < d; ++z) {
        // For z = 0 this gives slices 1 to r, already widened in x and y, so slice 0 sees its
        // whole window here.
        const int lo = std::max(1, z - r), hi = std::min(d - 1, z + r);
        for (int y = 0; y < h; ++y) {
            T* dst = vol[z].pixels[y];
            std::copy(copy[z].pixels[y], copy[z].pixels[y] + w, dst);
            // Row 0 is left out for the same reason as column 0: copy's row 0 has its own index-0
            // values mixed in.
            if (y == 0) continue;
            for (int k = lo; k <= hi; ++k) {
                const T* src = copy[k].pixels[y];
                for (int x = 1; x < w; ++x)
                    if (better(src[x], dst[x])) dst[x] = src[x];
            }
        }
    }
}

}  // namespace

template <class T>
void Volume<T>::erode(int r) {
    // The smallest value in the window wins. Positions outside the volume do not count as empty,
    // so an object touching the far border is not worn away from that side, nor by empty voxels at
    // index 0.
    morphology(slices, r, [](T a, T b) { return a < b; });
}

template <class T>
void Volume<T>::dilate(int r) {
    morphology(slices, r, [](T a, T b) { return a > b; });
}

// Keeps the first voxel of each f x f x f block, without averaging. Sizes round down: a width of
// 10 with f = 3 gives 3 columns, taken from 0, 3 and 6.
template <class T>
void Volume<T>::downsample(int f) {
    FLUXSKEL_CHECK(f >= 1, "Volume", "downsample", "f>=1");
    if (slices.empty()) return;
    const int w = getWidth() / f, h = getHeight() / f, d = getDepth() / f;
    Volume<T> out(w, h, d);
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y) {
            const T* src = slices[z * f].pixels[y * f];
            T* dst = out.slices[z].pixels[y];
            for (int x = 0; x < w; ++x) dst[x] = src[x * f];
        }
    slices.swap(out.slices);
}

// Central differences at distances 1 (k2) and 2 (k1), each smoothed over a 5 x 5 plane across the
// axis. The k2 numerators sum to 960 and those of k1 to 150, so a ramp rising by 1 per voxel gives
// (960 * 2 + 150 * 4) / 2520 = 1. The outputs must be volumes other than this one, since
// neighbours are still read after earlier results are stored.
template <class T>
void Volume<T>::grad_order6(Volume<float>& gx, Volume<float>& gy, Volume<float>& gz) {
    // Weights n / 2520: the float nearest to each (the division of two exact
    // integers is correctly rounded).
    static const float k1[5][5] = {
        {0 / 2520.0f, 0 / 2520.0f, 1 / 2520.0f, 0 / 2520.0f, 0 / 2520.0f},
        {0 / 2520.0f, 8 / 2520.0f, 16 / 2520.0f, 8 / 2520.0f, 0 / 2520.0f},
        {1 / 2520.0f, 16 / 2520.0f, 50 / 2520.0f, 16 / 2520.0f, 1 / 2520.0f},
        {0 / 2520.0f, 8 / 2520.0f, 16 / 2520.0f, 8 / 2520.0f, 0 / 2520.0f},
        {0 / 2520.0f, 0 / 2520.0f, 1 / 2520.0f, 0 / 2520.0f, 0 / 2520.0f}};
    static const float k2[5][5] = {
        {0 / 2520.0f, 4 / 2520.0f, 8 / 2520.0f, 4 / 2520.0f, 0 / 2520.0f},
        {4 / 2520.0f, 48 / 2520.0f, 120 / 2520.0f, 48 / 2520.0f, 4 / 2520.0f},
        {8 / 2520.0f, 120 / 2520.0f, 224 / 2520.0f, 120 / 2520.0f, 8 / 2520.0f},
        {4 / 2520.0f, 48 / 2520.0f, 120 / 2520.0f, 48 / 2520.0f, 4 / 2520.0f},
        {0 / 2520.0f, 4 / 2520.0f, 8 / 2520.0f, 4 / 2520.0f, 0 / 2520.0f}};

    const int d = getDepth();
    const int w = d > 0 ? getWidth() : 0, h = d > 0 ? getHeight() : 0;
    for (Volume<float>* g : {&gx, &gy, &gz}) {
        // An output of another size is remade; one of the right size keeps
        // what is not written below.
        if (g->getDepth() == d && (d == 0 || (g->getWidth() == w && g->getHeight() == h))) continue;
        // makeVolume returns at once when the depth already matches, so without this clear a
        // volume with the right depth but another width or height would keep its old slices.
        g->slices.clear();
        g->makeVolume(w, h, d);
    }
    if (w < 5 || h < 5 || d < 5) return;

    auto f = [this](int x, int y, int z) { return static_cast<float>(slices[z].pixels[y][x]); };
    // The stencil reaches two voxels each way, so the outer two layers are never written: they are
    // 0 in a remade output and keep their old content in a reused one. With d = 5 only z = 2 is
    // computed.
    for (int z = 2; z <= d - 3; ++z)
        for (int y = 2; y <= h - 3; ++y)
            for (int x = 2; x <= w - 3; ++x) {
                float sx2 = 0, sx1 = 0, sy2 = 0, sy1 = 0, sz2 = 0, sz1 = 0;
                for (int a = 0; a < 5; ++a)
                    for (int b = 0; b < 5; ++b) {
                        const int ca = a - 2, cb = b - 2;
                        sx2 += k2[a][b] * (f(x + 1, y + cb, z + ca) - f(x - 1, y + cb, z + ca));
                        sx1 += k1[a][b] * (f(x + 2, y + cb, z + ca) - f(x - 2, y + cb, z + ca));
                        sy2 += k2[a][b] * (f(x + cb, y + 1, z + ca) - f(x + cb, y - 1, z + ca));
                        sy1 += k1[a][b] * (f(x + cb, y + 2, z + ca) - f(x + cb, y - 2, z + ca));
                        sz2 += k2[a][b] * (f(x + cb, y + ca, z + 1) - f(x + cb, y + ca, z - 1));
                        sz1 += k1[a][b] * (f(x + cb, y + ca, z + 2) - f(x + cb, y + ca, z - 2));
                    }
                gx.slices[z].pixels[y][x] = sx2 + sx1;
                gy.slices[z].pixels[y][x] = sy2 + sy1;
                gz.slices[z].pixels[y][x] = sz2 + sz1;
            }
}

// Nothing is clipped: the caller keeps the whole ball inside the volume. A radius of 0 sets the
// centre alone, a radius of 1 the centre and its six face neighbours.
template <class T>
void Volume<T>::getSphere(int x, int y, int z, int r, float value) {
    const T v = fromFloat<T>(value);
    // Squares are formed in long long because an int square overflows from 46341 on.
    const long long r2 = static_cast<long long>(r) * r;
    for (int k = z - r; k <= z + r; ++k)
        for (int j = y - r; j <= y + r; ++j)
            for (int i = x - r; i <= x + r; ++i) {
                const long long di = i - x, dj = j - y, dk = k - z;
                if (di * di + dj * dj + dk * dk <= r2) slices[k].pixels[j][i] = v;
            }
}

// Appends to points without clearing it: L + 1 points for a longest axis difference of L, so equal
// ends give one point.
template <class T>
void Volume<T>::bresenham_linie_3D(int x1, int y1, int z1, int x2, int y2, int z2,
                                   std::vector<point3>& points) {
    int p[3] = {x1, y1, z1};
    const int len[3] = {std::abs(x2 - x1), std::abs(y2 - y1), std::abs(z2 - z1)};
    const int step[3] = {x2 < x1 ? -1 : 1, y2 < y1 ? -1 : 1, z2 < z1 ? -1 : 1};
    // Driving axis, then the two other axes in order.
    int a = 0, b = 1, c = 2;
    // On equal lengths x is preferred to y and y to z, which fixes the path of diagonal lines.
    if (len[0] >= len[1] && len[0] >= len[2]) {
        a = 0, b = 1, c = 2;
    } else if (len[1] >= len[0] && len[1] >= len[2]) {
        a = 1, b = 0, c = 2;
    } else {
        a = 2, b = 0, c = 1;
    }
    const int L = len[a], m = len[b], n = len[c];
    // Each error term decides when its minor axis steps. From (0,0,0) to (4,2,0), L = 4 and m = 2,
    // so e1 starts at 0 and is 0, 4, 0, 4 at the four tests; y steps on the second and fourth,
    // giving y = 0, 0, 1, 1 and then the end point at 2.
    int e1 = 2 * m - L, e2 = 2 * n - L;
    for (int i = 0; i < L; ++i) {
        points.push_back(point3{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])});
        if (e1 > 0) {
            p[b] += step[b];
            e1 -= 2 * L;
        }
        if (e2 > 0) {
            p[c] += step[c];
            e2 -= 2 * L;
        }
        e1 += 2 * m;
        e2 += 2 * n;
        p[a] += step[a];
    }
    points.push_back(point3{static_cast<float>(x2), static_cast<float>(y2), static_cast<float>(z2)});
}

// Reservoir sampling: the first n points fill the buffer and later ones replace random entries, so
// the result need not keep the input order. It draws from std::rand, so the sample depends on that
// generator's shared state.
template <class T>
void Volume<T>::UniformSample(std::vector<point3>& points, float percent) {
    const int count = static_cast<int>(points.size());
    // The added 0.5 rounds to the nearest count: 30 percent of 12 points is 3.6, then 4.1, cut to
    // 4.
    const float want = percent * 0.01f * static_cast<float>(count) + 0.5f;
    // A negative percentage asks for no points.
    const int n = want > 0.0f ? static_cast<int>(want) : 0;
    std::vector<point3> buffer(static_cast<std::size_t>(n), point3{0.0f, 0.0f, 0.0f});
    const int first = std::min(n, count);
    for (int j = 0; j < first; ++j) buffer[j] = points[j];
    for (int j = n; j < count; ++j) {
        // r lies in 0 to j, so point j enters with a chance of about n / (j + 1), which is what
        // gives earlier and later points about the same chance of staying.
        const int r = std::rand() % (j + 1);
        if (r < n) buffer[r] = points[j];
    }
    std::printf("UniformSample: sampled %d points.\n", n);
    points.swap(buffer);
}

// One point per line with six decimals; finer digits are lost. If the file cannot be opened, the
// method returns without telling the caller.
template <class T>
void Volume<T>::writePointsCrust(const char* path, std::vector<point3>& points) {
    fluxskel::detail::FilePtr f = fluxskel::detail::openFile(path, "w");
    if (!f) return;
    for (const point3& q : points) std::fprintf(f.get(), "%f %f %f\n", q.x, q.y, q.z);
}

template <class T>
void Volume<T>::readPoints(const char* path, std::vector<point3>& points) {
    fluxskel::detail::FilePtr f = fluxskel::detail::openFile(path, "r");
    // A file that cannot be opened leaves points as the caller passed it.
    if (!f) return;
    fluxskel::detail::readTriples(f.get(), points, "readPoints", false);
}

// Every member defined in this file, for every element type.
#define FLUXSKEL_INSTANTIATE_VOLUME_OPS(T)                                                                   \
    template void Volume<T>::erode(int);                                                                     \
    template void Volume<T>::dilate(int);                                                                    \
    template void Volume<T>::downsample(int);                                                                \
    template void Volume<T>::grad_order6(Volume<float>&, Volume<float>&, Volume<float>&);                    \
    template void Volume<T>::getSphere(int, int, int, int, float);                                           \
    template void Volume<T>::bresenham_linie_3D(int, int, int, int, int, int, std::vector<Volume<T>::point3>&); \
    template void Volume<T>::UniformSample(std::vector<Volume<T>::point3>&, float);                          \
    template void Volume<T>::writePointsCrust(const char*, std::vector<Volume<T>::point3>&);                 \
    template void Volume<T>::readPoints(const char*, std::vector<Volume<T>::point3>&);
// The definitions are visible only in this unit, so a member added here also needs a line in the
// macro above, or its callers will not link.
FLUXSKEL_VOLUME_ELEMENT_TYPES(FLUXSKEL_INSTANTIATE_VOLUME_OPS)
#undef FLUXSKEL_INSTANTIATE_VOLUME_OPS

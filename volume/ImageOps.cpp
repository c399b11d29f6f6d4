// Statistics, comparison, element-wise arithmetic and geometry of Image<T>.
#include "volume/Image.h"

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

#include "process/fatal.h"

namespace {

// Integer element arithmetic wraps around: it is done in the unsigned type
// of the promoted operands (no signed overflow) and reduced into T.
template <class T, bool = std::is_integral_v<T>>
struct ArithType {
    using type = T;
};
// The unary plus promotes, so char, unsigned char and short calculate in unsigned int; float and
// double use the primary template and stay as they are.
template <class T>
struct ArithType<T, true> {
    using type = std::make_unsigned_t<decltype(+T())>;
};

// For unsigned char, 200 + 100 = 300 is stored as 44, 5 - 10 as 251 and 20 * 20 = 400 as 144.
template <class T>
struct Wrap {
    using U = typename ArithType<T>::type;
    static T add(T a, T b) { return static_cast<T>(static_cast<U>(a) + static_cast<U>(b)); }
    static T sub(T a, T b) { return static_cast<T>(static_cast<U>(a) - static_cast<U>(b)); }
    static T mul(T a, T b) { return static_cast<T>(static_cast<U>(a) * static_cast<U>(b)); }
};

}  // namespace

// --- statistics -------------------------------------------------------------

template <class T>
T Image<T>::min() {
    const T* p = pixels[0];
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Starting from the first element needs at least one; starting from 0 would be wrong for
    // all-positive data.
    T m = p[0];
    for (std::size_t i = 1; i < n; ++i)
        if (p[i] < m) m = p[i];
    return m;
}

template <class T>
T Image<T>::max() {
    const T* p = pixels[0];
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Starts from an element for the same reason: an image of negative values has a negative
    // maximum.
    T m = p[0];
    for (std::size_t i = 1; i < n; ++i)
        if (p[i] > m) m = p[i];
    return m;
}

template <class T>
float Image<T>::avg() {
    const T* p = pixels[0];
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    float sum = 0.0f;
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<float>(p[i]);
    return sum / static_cast<float>(width * height);
}

template <class T>
float Image<T>::dev() {
    // Two passes: the mean first, then the squared distances from it. The sum is divided by the
    // element count, not by one less: for {2, 4} the mean is 3 and the result sqrt(2 / 2) = 1.
    const float mean = avg();
    const T* p = pixels[0];
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    float sum = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const float e = static_cast<float>(p[i]) - mean;
        sum += e * e;
    }
    return std::sqrt(sum / static_cast<float>(width * height));
}

// --- comparison ---------------------------------------------------------------

template <class T>
int Image<T>::operator==(const Image& o) {
    // Has to come first, so that memcmp reads the same length within both blocks.
    if (width != o.width || height != o.height) return 0;
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Compares bytes, not values: 0.0 and -0.0 count as different, and NaNs with the same bits as
    // equal.
    return std::memcmp(pixels[0], o.pixels[0], n * sizeof(T)) == 0;
}

template <class T>
int Image<T>::operator!=(const Image& o) {
    return !(*this == o);
}

// --- arithmetic -----------------------------------------------------------------

namespace {

/// e = op(e, v) for every element e of img, in storage order.
template <class T, class Op>
Image<T>& applyScalar(Image<T>& img, T v, Op op) {
    T* p = img.pixels[0];
    const std::size_t n = static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height);
    // v is a copy, so it stays fixed through the loop even if the caller passed an element of this
    // image.
    for (std::size_t i = 0; i < n; ++i) p[i] = op(p[i], v);
    return img;
}

/// e = op(e, f) with f the element at the same place in o; prints the size
/// message (no line end) and changes nothing when the sizes differ.
template <class T, class Op>
Image<T>& applyImage(Image<T>& img, const Image<T>& o, Op op) {
    // Both operands are then walked with one index, which needs equal widths as well as equal
    // element counts: 2 x 6 and 3 x 4 are refused.
    if (img.width != o.width || img.height != o.height) {
        std::printf("The two images have different sizes");
        return img;
    }
    T* p = img.pixels[0];
    const T* q = o.pixels[0];
    const std::size_t n = static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height);
    // o may be img itself: each element is read before it is written, so adding an image to itself
    // doubles it.
    for (std::size_t i = 0; i < n; ++i) p[i] = op(p[i], q[i]);
    return img;
}

}  // namespace

template <class T>
Image<T>& Image<T>::operator+=(T v) {
    return applyScalar(*this, v, Wrap<T>::add);
}

template <class T>
Image<T>& Image<T>::operator-=(T v) {
    return applyScalar(*this, v, Wrap<T>::sub);
}

template <class T>
Image<T>& Image<T>::operator*=(T v) {
    return applyScalar(*this, v, Wrap<T>::mul);
}

template <class T>
Image<T>& Image<T>::operator+=(const Image& o) {
    return applyImage(*this, o, Wrap<T>::add);
}

template <class T>
Image<T>& Image<T>::operator-=(const Image& o) {
    return applyImage(*this, o, Wrap<T>::sub);
}

template <class T>
Image<T>& Image<T>::operator*=(const Image& o) {
    return applyImage(*this, o, Wrap<T>::mul);
}

// --- geometry -----------------------------------------------------------------------

template <class T>
void Image<T>::pad(int px, int py, PADDING_TYPE mode) {
    // Tested before py is looked at, so pad(0, 5, mode) leaves the image unchanged.
    if (px <= 0) return;
    // A negative row count would place old rows above the new block: no rows
    // are added then.
    if (py < 0) py = 0;
    const int W = width, H = height;
    const int W2 = W + 2 * px, H2 = H + 2 * py;

    // The new block is built in a scratch image whose storage is then swapped
    // in, so that name, tag and pid stay those of this image.
    Image<T> out(W2, H2, "");
    // Old element (x, y) lands at (px + x, py + y). The rest of the new block is already zero,
    // which is all that PAD_ZERO needs.
    for (int y = 0; y < H; ++y) std::memcpy(out.pixels[py + y] + px, pixels[y], sizeof(T) * W);

    T** p = out.pixels;
    // Top rows, then bottom rows, inner columns only.
    if (mode == PAD_MIRROR || mode == PAD_PERIODIC) {
        // With H = 5 and py = 2, mirror fills rows 0 and 1 from rows 3 and 2, so the edge row is
        // repeated; periodic fills them from rows 5 and 6, the last two old rows. The sources are
        // all old rows only while py <= H.
        for (int y = 0; y < py; ++y) {
            const T* src = p[mode == PAD_MIRROR ? 2 * py - 1 - y : H + y];
            std::memcpy(p[y] + px, src + px, sizeof(T) * W);
        }
        // In the same example H2 is 9: mirror fills rows 7 and 8 from 6 and 5, periodic from 2 and
        // 3, the first two old rows.
        for (int y = H2 - py; y < H2; ++y) {
            const T* src = p[mode == PAD_MIRROR ? 2 * H2 - 2 * py - 1 - y : 2 * py + y - H2];
            std::memcpy(p[y] + px, src + px, sizeof(T) * W);
        }
    }
    // Left and right columns over every row, so the corners come from the
    // border rows filled above.
    if (mode == PAD_MIRROR || mode == PAD_PERIODIC) {
        for (int y = 0; y < H2; ++y) {
            T* row = p[y];
            // For a row 1 2 3 4 and px = 2, mirror gives 2 1 1 2 3 4 4 3 and periodic gives 3 4 1
            // 2 3 4 1 2. As with the rows, px must not exceed W for the sources to be inner
            // columns.
            for (int x = 0; x < px; ++x)
                row[x] = mode == PAD_MIRROR ? row[2 * px - 1 - x] : row[W + x];
            for (int x = W2 - px; x < W2; ++x)
                row[x] = mode == PAD_MIRROR ? row[2 * W2 - 2 * px - 1 - x] : row[2 * px + x - W2];
        }
    }
    // After the swaps out holds the old storage, and its destructor frees it on return.
    std::swap(pixels, out.pixels);
    std::swap(width, out.width);
    std::swap(height, out.height);
}

template <class T>
void Image<T>::crop(int xa, int ya, int xb, int yb) {
    // The corners may come in either order: in an image 10 wide, xa = 8 and xb = -3 keep columns 0
    // to 7.
    const int x0 = std::max(0, std::min(xa, xb));
    const int x1 = std::min(width, std::max(xa, xb));
    const int y0 = std::max(0, std::min(ya, yb));
    const int y1 = std::min(height, std::max(ya, yb));
    // Equal corner coordinates, or a region wholly outside the image, leave no column or no row
    // and fail here, before out is built.
    FLUXSKEL_CHECK(x1 > x0 && y1 > y0, "Image", "crop", "x1>x0 && y1>y0");
    Image<T> out(x1 - x0, y1 - y0, "");
    for (int y = y0; y < y1; ++y) std::memcpy(out.pixels[y - y0], pixels[y] + x0, sizeof(T) * (x1 - x0));
    std::swap(pixels, out.pixels);
    std::swap(width, out.width);
    std::swap(height, out.height);
}

template <class T>
void Image<T>::makeEvenSized() {
    const int W = width, H = height;
    // An image that is already even keeps its block, so pointers into it stay valid; otherwise the
    // block is replaced.
    if (W % 2 == 0 && H % 2 == 0) return;
    // A 5 x 4 image becomes 6 x 4, and 5 x 5 becomes 6 x 6.
    const int W2 = W + W % 2, H2 = H + H % 2;
    Image<T> out(W2, H2, "");
    for (int y = 0; y < H2; ++y) {
        const T* src = pixels[y < H ? y : H - 1];
        T* dst = out.pixels[y];
        std::memcpy(dst, src, sizeof(T) * W);
        // Since src is already the repeated last row when y is H, the new corner gets the old
        // corner element.
        if (W2 > W) dst[W] = src[W - 1];
    }
    std::swap(pixels, out.pixels);
    std::swap(width, out.width);
    std::swap(height, out.height);
}

template <class T>
void Image<T>::drawLine(int x0, int y0, int x1, int y1, T v) {
    int x = x0, y = y0;
    // The start is drawn outside the loops, so a line whose two ends coincide still sets its one
    // element.
    pixels[y][x] = v;
    const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const int sx = (x1 > x0) - (x1 < x0), sy = (y1 > y0) - (y1 < y0);
    // The loop steps along the longer axis, one element per step, so the line has no gaps; e
    // decides when the shorter axis moves too.
    if (dx < dy) {
        int e = dy / 2;
        for (int i = 0; i < dy; ++i) {
            y += sy;
            e += dx;
            if (e >= dy) {
                x += sx;
                e -= dy;
            }
            pixels[y][x] = v;
        }
    } else {
        // From (0, 0) to (4, 2), e starts at 2 and the line goes through (1, 1), (2, 1) and (3, 2)
        // to (4, 2). Over dx steps e gains dx * dy in all, which makes exactly dy side steps, so
        // the line ends on (x1, y1).
        int e = dx / 2;
        for (int i = 0; i < dx; ++i) {
            x += sx;
            e += dy;
            if (e >= dx) {
                y += sy;
                e -= dx;
            }
            pixels[y][x] = v;
        }
    }
}

template <class T>
void Image<T>::closeWindow() {
    if (pid == 0) return;
    kill(static_cast<pid_t>(pid), SIGUSR1);
    // Blocks until the child has ended and collects its exit status, so no zombie process remains.
    waitpid(static_cast<pid_t>(pid), nullptr, 0);
    // Makes a second call return at once instead of signalling a process number that may have been
    // reused.
    pid = 0;
}

// Every member defined in this file, for every element type.
#define FLUXSKEL_INSTANTIATE_IMAGE_OPS(T)                                 \
    template T Image<T>::min();                                           \
    template T Image<T>::max();                                           \
    template float Image<T>::avg();                                       \
    template float Image<T>::dev();                                       \
    template int Image<T>::operator==(const Image<T>&);                   \
    template int Image<T>::operator!=(const Image<T>&);                   \
    template Image<T>& Image<T>::operator+=(T);                           \
    template Image<T>& Image<T>::operator-=(T);                           \
    template Image<T>& Image<T>::operator*=(T);                           \
    template Image<T>& Image<T>::operator+=(const Image<T>&);             \
    template Image<T>& Image<T>::operator-=(const Image<T>&);             \
    template Image<T>& Image<T>::operator*=(const Image<T>&);             \
    template void Image<T>::pad(int, int, Image<T>::PADDING_TYPE);        \
    template void Image<T>::crop(int, int, int, int);                     \
    template void Image<T>::makeEvenSized();                              \
    template void Image<T>::drawLine(int, int, int, int, T);              \
    template void Image<T>::closeWindow();
// Has to follow the definitions above. A member added to this file needs its own line in the
// macro, or its callers in other files will not link.
FLUXSKEL_IMAGE_ELEMENT_TYPES(FLUXSKEL_INSTANTIATE_IMAGE_OPS)
#undef FLUXSKEL_INSTANTIATE_IMAGE_OPS

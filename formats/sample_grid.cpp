#include "formats/sample_grid.h"

#include <climits>
#include <cstdio>

#include "process/worker_threads.h"

namespace fluxskel {
namespace {

// The bounds of every reader: voxel coordinates of the skeletonizer are
// signed 16-bit, linear indices signed 32-bit.
constexpr long long kMaxAxis = 32767;
constexpr long long kMaxVoxels = INT_MAX;

}  // namespace

unsigned char objectMark(float sample, const ObjectRule& rule, bool vtkByteMapping) {
    switch (rule.kind) {
        case ObjectRule::Kind::Level:
            return double(sample) > rule.value ? 255 : 0;
        case ObjectRule::Kind::Label:
            return double(sample) == rule.value ? 255 : 0;
        case ObjectRule::Kind::Default:
            break;
    }
    if (sample == 0 || sample != sample) return 0;  // NaN is no object
    if (!vtkByteMapping) return 255;
    const int v = int(sample) & 255;
    return static_cast<unsigned char>(v == 0 ? 0 : (2 * v - 1) & 255);
}

bool gridSizeFits(long long nx, long long ny, long long nz, int border, std::string& error) {
    const long long b = 2LL * (border > 0 ? border : 0);
    if (nx < 1 || ny < 1 || nz < 1) {
        error = "the grid has no voxels (" + std::to_string(nx) + " x " + std::to_string(ny) + " x " +
                std::to_string(nz) + ")";
        return false;
    }
    // Compared before adding the border: the sizes may be as large as a
    // 64-bit header field holds.
    if (nx > kMaxAxis - b || ny > kMaxAxis - b || nz > kMaxAxis - b || (nx + b) * (ny + b) * (nz + b) > kMaxVoxels) {
        char why[160];
        if (nx > kMaxAxis || ny > kMaxAxis || nz > kMaxAxis)
            std::snprintf(why, sizeof why, "%lld x %lld x %lld voxels exceed 32767 per axis", nx, ny, nz);
        else
            std::snprintf(why, sizeof why, "%lld x %lld x %lld voxels with the border exceed 32767 per axis or 2^31-1 in all",
                          nx + b, ny + b, nz + b);
        error = why;
        return false;
    }
    return true;
}

namespace {

// The marks of one row of samples. The rule is looked at once a row, so
// that each loop is a plain comparison the compiler vectorises; the marks
// are objectMark's.
void markRow(const float* s, int n, const ObjectRule& rule, bool vtkByteMapping, unsigned char* dst) {
    switch (rule.kind) {
        case ObjectRule::Kind::Level:
            for (int x = 0; x < n; ++x) dst[x] = double(s[x]) > rule.value ? 255 : 0;
            return;
        case ObjectRule::Kind::Label:
            for (int x = 0; x < n; ++x) dst[x] = double(s[x]) == rule.value ? 255 : 0;
            return;
        case ObjectRule::Kind::Default:
            break;
    }
    if (!vtkByteMapping) {
        for (int x = 0; x < n; ++x) dst[x] = s[x] != 0 && s[x] == s[x] ? 255 : 0;  // NaN is no object
        return;
    }
    // Byte samples (-128 .. 255): int() is exact and the mapping a few operations.
    for (int x = 0; x < n; ++x) {
        const int v = s[x] == s[x] ? int(s[x]) & 255 : 0;
        dst[x] = static_cast<unsigned char>(v == 0 ? 0 : (2 * v - 1) & 255);
    }
}

}  // namespace

void markObject(const SampleGrid& grid, const ObjectRule& rule, int border, Volume<unsigned char>& vol) {
    const int nx = grid.size[0], ny = grid.size[1], nz = grid.size[2], p = border;
    Volume<unsigned char> out(nx + 2 * p, ny + 2 * p, nz + 2 * p);
    const int threads = workerThreads();
#pragma omp parallel for num_threads(threads) schedule(static) if (threads > 1)
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y) {
            const float* s = grid.samples.data() + (std::size_t(z) * ny + y) * std::size_t(nx);
            markRow(s, nx, rule, grid.vtkByteMapping, out[p + z][p + y] + p);
        }
    vol.slices.swap(out.slices);
}

void markObject(const Volume<float>& values, const ObjectRule& rule, bool vtkMapped, Volume<unsigned char>& vol) {
    const int W = values.getWidth(), H = values.getHeight(), D = values.getDepth();
    Volume<unsigned char> out(W, H, D);
    for (int z = 0; z < D; ++z)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const float m = values[z][y][x];
                out[z][y][x] = objectMark(vtkMapped && m != 0 ? (m + 1) / 2 : m, rule, false);
            }
    vol.slices.swap(out.slices);
}

void markObject(Volume<unsigned char>& marks, const ObjectRule& rule) {
    for (int z = 0; z < marks.getDepth(); ++z)
        for (int y = 0; y < marks.getHeight(); ++y)
            for (int x = 0; x < marks.getWidth(); ++x) marks[z][y][x] = objectMark(marks[z][y][x], rule, false);
}

}  // namespace fluxskel

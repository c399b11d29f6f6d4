/*
 * Packs a byte volume into one bit per voxel, row by row along x, and counts the runs and voxels.
 * objectRows sizes the tables through allocateRows, then the threads take whole slices: each row
 * is packed, its runs are counted from the packed words, and both totals are summed by reduction.
 * unwrittenObjectRows gives the same layout with zero run counts and leaves the bits to its
 * caller.
 */
#include "topology/object_rows.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "process/worker_threads.h"

namespace fluxskel {
namespace {

// Bits of src[0..n) > level, n <= 64, level in [0, 254].
std::uint64_t packWord(const unsigned char* src, int n, int level) {
    std::uint64_t word = 0;
    int x = 0;
#if defined(__SSE2__)
    // Unsigned bytes compared as signed ones with the sign bit flipped.
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    // The flip maps 0..255 onto -128..127 in order: level 100 becomes -28 and a voxel of 200
    // becomes 72, so it is object.
    const __m128i thr = _mm_set1_epi8(static_cast<char>(level ^ 0x80));
    for (; x + 16 <= n; x += 16) {
        const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x)), flip);
        const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, thr)));
        word |= std::uint64_t(m) << x;
    }
#endif
    for (; x < n; ++x) word |= std::uint64_t(src[x] > level) << x;
    return word;
}

// Packs one row; level outside [0, 254] makes every voxel object or none.
void packRow(const unsigned char* src, int w, int level, std::uint64_t* dst, int words) {
    for (int i = 0; i < words; ++i) {
        // A row of 70 voxels takes two words, with n = 64, then 6; the 58 bits past the end stay
        // clear, or rowVoxels would count them.
        const int n = std::min(64, w - 64 * i);
        // Level -1 would wrap to 127 in packWord's signed compare and select nothing instead of
        // everything. A full word is set apart because shifting by 64 is undefined.
        if (level < 0)
            dst[i] = n == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << n) - 1;
        else if (level > 254)
            dst[i] = 0;
        else
            dst[i] = packWord(src + 64 * i, n, level);
    }
}

long long rowVoxels(const std::uint64_t* row, int words) {
    long long n = 0;
    for (int i = 0; i < words; ++i) n += bitCount(row[i]);
    return n;
}

ObjectRows allocateRows(int w, int h, int d, TableMemory memory) {
    ObjectRows r;
    r.memory = memory;
    r.w = w;
    r.h = h;
    r.d = d;
    r.words = (w + 63) / 64;
    // Not cleared here: the threads that fill the rows write every word.
    r.bits = LargeTable<std::uint64_t>(r.rowCount() * std::size_t(r.words), memory);
    r.runs = LargeTable<std::uint32_t>(r.rowCount(), memory);
    return r;
}

}  // namespace

// A run count of zero marks a row as empty: components26 skips it without reading its bits.
ObjectRows unwrittenObjectRows(int w, int h, int d, TableMemory memory) {
    ObjectRows r = allocateRows(w, h, d, memory);
    // Cleared over the threads, which also fault the pages in.
    const long long n = static_cast<long long>(r.rowCount());
    const int threads = workerThreads();
#pragma omp parallel for num_threads(threads) schedule(static) if (threads > 1)
    for (long long i = 0; i < n; ++i) r.runs[std::size_t(i)] = 0;
    return r;
}

ObjectRows objectRows(const Volume<unsigned char>& vol, int level, TableMemory memory) {
    const int d = vol.getDepth(), h = d ? vol.getHeight() : 0, w = d ? vol.getWidth() : 0;
    ObjectRows r = allocateRows(w, h, d, memory);
    long long voxels = 0, runs = 0;
    const int threads = workerThreads();
#pragma omp parallel for num_threads(threads) schedule(static) reduction(+ : voxels, runs) if (threads > 1)
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y) {
            const std::size_t i = r.rowIndex(y, z);
            std::uint64_t* dst = r.row(i);
            packRow(vol[z][y], w, level, dst, r.words);
            r.runs[i] = rowRuns(dst, r.words);
            runs += r.runs[i];
            // A row without runs has no set bit, so its words need no second pass.
            voxels += r.runs[i] ? rowVoxels(dst, r.words) : 0;
        }
    r.voxels = voxels;
    r.totalRuns = runs;
    return r;
}

}  // namespace fluxskel

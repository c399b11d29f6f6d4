/*
 * Finds the box of each non-zero label, cuts it out as a byte crop, skeletonizes the crops in
 * parallel and pastes the skeleton voxels back as one list sorted by volume index. labelBoxes
 * scans slabs of slices on separate threads and merges their maps; skeletonizeLabels hands the
 * boxes to oneLabel, largest first. Threads keep their own skeletonizer and crop and write only to
 * the slots of the label in hand, so the results need no lock. skeletonRow reads the finished list
 * and depends on its ascending order.
 */
#include "pipeline/label_skeletons.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <type_traits>
#include <unordered_map>

#include "pipeline/loadModel.h"
#include "process/worker_threads.h"

namespace fluxskel {

namespace {

using Boxes = std::unordered_map<std::uint32_t, LabelBox>;

// A box with voxels == 0 holds no run yet, and its zero corners are placeholders: the first run
// must replace them, or every box would stretch to the origin.
void grow(LabelBox& b, int x0, int x1, int y, int z) {
    if (b.voxels == 0) {
        b.lo[0] = x0, b.lo[1] = y, b.lo[2] = z;
        b.hi[0] = x1, b.hi[1] = y, b.hi[2] = z;
    } else {
        b.lo[0] = std::min(b.lo[0], x0), b.lo[1] = std::min(b.lo[1], y), b.lo[2] = std::min(b.lo[2], z);
        b.hi[0] = std::max(b.hi[0], x1), b.hi[1] = std::max(b.hi[1], y), b.hi[2] = std::max(b.hi[2], z);
    }
    // Both ends belong to the run: x 3 to 5 adds 3 voxels.
    b.voxels += x1 - x0 + 1;
}

// The boxes of the slices z0 .. z1-1, one map update per run of equal labels.
void scanSlices(const LabelVolume& v, int z0, int z1, Boxes& boxes) {
    for (int z = z0; z < z1; ++z)
        for (int y = 0; y < v.h; ++y) {
            const std::uint32_t* row = v.labels.data() + v.index(0, y, z);
            for (int x = 0; x < v.w;) {
                const std::uint32_t l = row[x];
                // e ends one past the run, at the row's end at the latest. In the row 7 7 7 0 the
                // run of label 7 has x = 0 and e = 3, so grow gets 0 to 2 and the scan resumes at
                // 3.
                int e = x + 1;
                while (e < v.w && row[e] == l) ++e;
                if (l != 0) {
                    // A label met for the first time gets a default box here, whose zero voxel
                    // count tells grow to start it.
                    LabelBox& b = boxes[l];
                    b.label = l;
                    grow(b, x, e - 1, y, z);
                }
                x = e;
            }
        }
}

// Joins the partial boxes of a label that crosses slabs. The slabs share no slice, so the counts
// add up without counting a voxel twice.
void merge(LabelBox& into, const LabelBox& b) {
    if (into.voxels == 0) {
        into = b;
        return;
    }
    for (int k = 0; k < 3; ++k) {
        into.lo[k] = std::min(into.lo[k], b.lo[k]);
        into.hi[k] = std::max(into.hi[k], b.hi[k]);
    }
    into.voxels += b.voxels;
}

// Restores the worker-thread setting when the run ends.
struct WorkerThreadsGuard {
    // Read when the guard is constructed, so the guard has to exist before the setting is changed.
    int saved = workerThreads();
    ~WorkerThreadsGuard() { setWorkerThreads(saved); }
};

// Skeletonizes one label in sk and lists its skeleton voxels.
LabelSkeleton oneLabel(const LabelVolume& v, const LabelBox& b, int border, const CropSkeletonizer& run,
                       collapseSkel3d& sk, Volume<unsigned char>& crop, std::vector<SkeletonVoxel>& out) {
    const auto t0 = std::chrono::steady_clock::now();
    LabelSkeleton r;
    r.box = b;
    cropLabel(v, b, border, crop);
    // Taken before run, which receives the crop as a mutable reference and may change it.
    r.before = objectTopology(crop, kObjectLevel);
    run(b, crop, sk);
    r.after = objectTopology(sk.thin_img, 0);
    for (int z = 0; z < crop.getDepth(); ++z)
        for (int y = 0; y < crop.getHeight(); ++y) {
            const unsigned char* t = sk.thin_img[z][y];
            for (int x = 0; x < crop.getWidth(); ++x) {
                if (t[x] == 0) continue;
                // Undoes cropLabel's shift: with lo = 10 and a border of 2, crop voxel 2 is volume
                // voxel 10. The index is meaningful only for voxels inside the label's box; border
                // voxels can lie outside the volume.
                const int gx = x + b.lo[0] - border, gy = y + b.lo[1] - border, gz = z + b.lo[2] - border;
                out.push_back(SkeletonVoxel{v.index(gx, gy, gz), b.label, sk.imp[z][y][x], sk.dist[z][y][x]});
            }
        }
    // Counts the whole list, so out has to come in empty.
    r.survivors = static_cast<long long>(out.size());
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return r;
}

}  // namespace

long long LabelBox::boxVoxels(int border) const {
    long long n = 1;
    // The product is formed in 64 bits. With a border of 2, an axis from 0 to 9 counts 10 + 4 = 14
    // voxels.
    for (int k = 0; k < 3; ++k) n *= hi[k] - lo[k] + 1 + 2 * border;
    return n;
}

std::vector<LabelBox> labelBoxes(const LabelVolume& v, int threads) {
    // At most one thread per slice and at least one thread, even for a volume without slices.
    threads = std::max(1, std::min(threads, std::max(v.d, 1)));
    std::vector<Boxes> parts(static_cast<std::size_t>(threads));
#pragma omp parallel for num_threads(threads) schedule(static, 1) if (threads > 1)
    // Neighbouring slabs share their bound, so no slice is skipped or scanned twice: 10 slices on
    // 3 threads give 0-3, 3-6 and 6-10, upper bound excluded. The product is taken in 64 bits so
    // that it cannot overflow. Each thread fills its own map.
    for (int t = 0; t < threads; ++t)
        scanSlices(v, int(std::int64_t(v.d) * t / threads), int(std::int64_t(v.d) * (t + 1) / threads), parts[t]);
    Boxes all;
    for (const Boxes& p : parts)
        for (const auto& e : p) merge(all[e.first], e.second);
    std::vector<LabelBox> out;
    out.reserve(all.size());
    for (const auto& e : all) out.push_back(e.second);
    // The hash map's order is arbitrary; sorting by the unique label makes the result independent
    // of it and of the thread count.
    std::sort(out.begin(), out.end(), [](const LabelBox& a, const LabelBox& b) { return a.label < b.label; });
    return out;
}

void cropLabel(const LabelVolume& v, const LabelBox& b, int border, Volume<unsigned char>& out) {
    const int w = b.hi[0] - b.lo[0] + 1 + 2 * border, h = b.hi[1] - b.lo[1] + 1 + 2 * border,
              d = b.hi[2] - b.lo[2] + 1 + 2 * border;
    // The crop is reused from label to label, so the old slices go first. The loops below write
    // the box but not the border, whose zeros have to come from makeVolume.
    out.slices.clear();
    out.makeVolume(w, h, d);
    for (int z = b.lo[2]; z <= b.hi[2]; ++z)
        for (int y = b.lo[1]; y <= b.hi[1]; ++y) {
            const std::uint32_t* src = v.labels.data() + v.index(0, y, z);
            unsigned char* dst = out[z - b.lo[2] + border][y - b.lo[1] + border] + border;
            for (int x = b.lo[0]; x <= b.hi[0]; ++x) dst[x - b.lo[0]] = src[x] == b.label ? 255 : 0;
        }
}

LabelRun skeletonizeLabels(const LabelVolume& v, int border, int threads, const CropSkeletonizer& run,
                           const LabelProgress& progress) {
    // Declared before the setting is changed to 1, so it saves the caller's value and puts it back
    // however the function is left.
    WorkerThreadsGuard guard;
    setWorkerThreads(1);
    threads = std::max(1, threads);
    LabelRun r;
    const std::vector<LabelBox> boxes = labelBoxes(v, threads);
    // Largest boxes first: the long jobs start early and the short ones fill in.
    std::vector<std::size_t> order(boxes.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Only the order of work is sorted, not the boxes. Boxes of equal size stay in ascending label
    // order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return boxes[a].boxVoxels(border) > boxes[b].boxVoxels(border);
    });
    // Both result vectors get their full size before the parallel loop. Each label then owns
    // element k, and no reallocation can move an element while another thread writes to it.
    r.labels.resize(boxes.size());
    std::vector<std::vector<SkeletonVoxel>> voxels(boxes.size());
    const long long n = static_cast<long long>(order.size());
    std::mutex progressLock;
    long long done = 0;
#pragma omp parallel num_threads(threads) if (threads > 1)
    {
        // One skeletonizer and one crop per thread, reused for the labels that thread takes.
        collapseSkel3d sk;
        Volume<unsigned char> crop;
#pragma omp for schedule(dynamic, 1)
        for (long long i = 0; i < n; ++i) {
            const std::size_t k = order[static_cast<std::size_t>(i)];
            r.labels[k] = oneLabel(v, boxes[k], border, run, sk, crop, voxels[k]);
            if (progress) {
                // Covers the counter and the callback together, so the calls come one at a time
                // with done rising from 1 to n.
                std::lock_guard<std::mutex> lock(progressLock);
                progress(++done, n);
            }
        }
    }
    std::size_t total = 0;
    for (const auto& l : voxels) total += l.size();
    r.skeleton.reserve(total);
    for (auto& l : voxels) {
        r.skeleton.insert(r.skeleton.end(), l.begin(), l.end());
        // Swapping with an empty vector frees the memory at once, so the per-label lists shrink
        // while the joined list fills.
        std::vector<SkeletonVoxel>().swap(l);
    }
    // The lists were joined label by label, while labels can alternate along a row. A voxel has
    // one label, so no index occurs twice and the order is unique.
    std::sort(r.skeleton.begin(), r.skeleton.end(),
              [](const SkeletonVoxel& a, const SkeletonVoxel& b) { return a.index < b.index; });
    return r;
}

// Fills one row from the sorted list: a floating-point T receives the importance, an integer T the
// label. uint16_t keeps only the low 16 bits, so it suits labels up to 65535.
template <class T>
void skeletonRow(const LabelRun& r, const LabelVolume& v, int y, int z, T* row) {
    std::fill(row, row + v.w, T(0));
    const std::size_t start = v.index(0, y, z);
    // The first skeleton voxel at or after the row's start. With rows of 100 voxels and start =
    // 500, the loop then takes the indices 500 to 599 and writes them at 0 to 99.
    auto it = std::lower_bound(r.skeleton.begin(), r.skeleton.end(), start,
                               [](const SkeletonVoxel& s, std::size_t i) { return s.index < i; });
    for (; it != r.skeleton.end() && it->index < start + std::size_t(v.w); ++it)
        if constexpr (std::is_floating_point<T>::value)
            row[it->index - start] = it->importance;
        else
            row[it->index - start] = static_cast<T>(it->label);
}

// The template's body is in this source file, so the types callers may use have to be instantiated
// here.
template void skeletonRow<std::uint16_t>(const LabelRun&, const LabelVolume&, int, int, std::uint16_t*);
template void skeletonRow<std::uint32_t>(const LabelRun&, const LabelVolume&, int, int, std::uint32_t*);
template void skeletonRow<float>(const LabelRun&, const LabelVolume&, int, int, float*);

}  // namespace fluxskel

// The container operations of Volume<T>, and the one instantiation of
// Volume<T> for every element type (the members of volume/VolumeOps.cpp,
// VolumeFiles.cpp and VolumePoints.cpp are instantiated there).
#include "volume/Volume.h"

#include <algorithm>
#include <cstdio>

#include "process/hugepages.h"
#include "process/worker_threads.h"

namespace {

// d w x h slices appended to `slices`, allocated in order (so that they lie
// in the heap as before), their elements not written.
template <class T>
void appendUnfilledSlices(std::vector<Image<T>>& slices, int w, int h, int d) {
    slices.reserve(slices.size() + (d > 0 ? static_cast<std::size_t>(d) : 0));
    for (int i = 0; i < d; ++i) slices.emplace_back(w, h, "", typename Image<T>::Unfilled());
}

// d zeroed w x h slices appended to `slices`, zeroed over the worker
// threads: zeroing is where the kernel first maps the pages, and a volume of
// a few hundred MiB took a sequential quarter second or more for it.
template <class T>
void appendZeroedSlices(std::vector<Image<T>>& slices, int w, int h, int d) {
    const std::size_t first = slices.size();
    appendUnfilledSlices(slices, w, h, d);
    const int threads = fluxskel::workerThreads();
#pragma omp parallel for num_threads(threads) schedule(static) if (threads > 1)
    for (int i = 0; i < d; ++i) slices[first + static_cast<std::size_t>(i)].clearImage();
}

}  // namespace

template <class T>
Volume<T>::Volume(int w, int h, int d) {
    appendZeroedSlices(slices, w, h, d);
}

template <class T>
Volume<T>::Volume(const Volume& other) : slices(other.slices) {}

template <class T>
Volume<T>& Volume<T>::operator=(const Volume& other) {
    if (&other == this) return *this;
    slices.clear();
    slices.reserve(other.slices.size());
    for (const Image<T>& s : other.slices) slices.emplace_back(s);
    return *this;
}

template <class T>
Volume<T>::~Volume() = default;

template <class T>
void Volume<T>::clearVolume(T v) {
    for (Image<T>& s : slices) s.clearImage(v);
}

template <class T>
void Volume<T>::clearVolume() {
    for (Image<T>& s : slices) s.clearImage();
}

template <class T>
void Volume<T>::getMinMax(T& mn, T& mx) {
    mn = mx = slices[0].pixels[0][0];
    const std::size_t n = static_cast<std::size_t>(getWidth()) * static_cast<std::size_t>(getHeight());
    for (Image<T>& s : slices) {
        const T* p = s.getPixels();
        for (std::size_t i = 0; i < n; ++i) {
            if (p[i] < mn) mn = p[i];
            if (p[i] > mx) mx = p[i];
        }
    }
}

template <class T>
void Volume<T>::scale(T s) {
    for (Image<T>& img : slices) {
        T* p = img.getPixels();
        const std::size_t n = static_cast<std::size_t>(img.getWidth()) * static_cast<std::size_t>(img.getHeight());
        for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<T>(s * p[i]);
    }
}

// The slices are copied over the worker threads: the copy of a loaded
// volume is part of every run's loading.
template <class T>
void Volume<T>::toVector(std::vector<T>& out) {
    const std::size_t slice = static_cast<std::size_t>(getWidth()) * static_cast<std::size_t>(getHeight());
    // A fresh buffer goes on huge pages before its first touch: the copy of a
    // large volume is written once and freed as a whole, and unmapping 2 MiB
    // pages is far cheaper than unmapping 4 KiB ones.
    if (out.capacity() < slice * slices.size()) {
        std::vector<T>().swap(out);
        out.reserve(slice * slices.size());
        fluxskel::adviseHugePages(out.data(), out.capacity() * sizeof(T));
    }
    out.resize(slice * slices.size());
    T* const dst = out.data();
    const int d = getDepth();
    const int threads = fluxskel::workerThreads();
#pragma omp parallel for num_threads(threads) schedule(static) if (threads > 1)
    for (int z = 0; z < d; ++z) {
        const T* src = slices[static_cast<std::size_t>(z)].getPixels();
        std::copy(src, src + slice, dst + slice * static_cast<std::size_t>(z));
    }
}

template <class T>
void Volume<T>::makeVolume(int w, int h, int d) {
    if (getDepth() == d) return;
    slices.clear();
    appendZeroedSlices(slices, w, h, d);
}

template <class T>
void Volume<T>::makeUnfilledVolume(int w, int h, int d) {
    slices.clear();
    appendUnfilledSlices(slices, w, h, d);
}

template <class T>
void Volume<T>::showSlices() {
    for (int z = 0; z < getDepth(); ++z) {
        slices[z].showImage();
        std::printf("slice: %d.\n", z);
        std::fflush(stdout);
        std::getchar();
    }
}

#define FLUXSKEL_INSTANTIATE_VOLUME(T) template class Volume<T>;
FLUXSKEL_VOLUME_ELEMENT_TYPES(FLUXSKEL_INSTANTIATE_VOLUME)
#undef FLUXSKEL_INSTANTIATE_VOLUME

// The samples of a standard grid file (VTK, NIfTI, TIFF stack, MetaImage,
// detached NRRD) on their way to the skeletonizer's object marks.
//
// The readers of those formats fill a SampleGrid: the samples as floats,
// x fastest, then y, then z, exactly as the file orders them (float holds
// every 8- and 16-bit value and every integer up to 2^24 exactly), and the
// grid's geometry. markObject() then makes the bytes the loading stage hands
// on: a Volume<unsigned char> with `border` empty voxels on each side, in
// which a voxel is object when its mark exceeds the object level 150.
#pragma once

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "volume/Volume.h"
#include "formats/nrrd.h"
#include "volume/grid_geometry.h"

namespace fluxskel {

/// An allocator that leaves the elements resize() adds uninitialised: the
/// readers size the samples and then write every one of them (or refuse the
/// file), so zeroing them first only wrote the memory twice (at 256^3 64 MiB,
/// about a third of a standard VTK file's loading).
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

struct SampleGrid {
    int size[3] = {0, 0, 0};  ///< x, y, z
    std::vector<float, UninitialisedAllocator<float>> samples;
    GridGeometry geometry;
    /// Byte samples of a VTK file: by default they are marked as the
    /// '#'-titled VTK reader stores bytes (0 stays 0, v becomes 2v-1 modulo
    /// 256), so that both VTK paths agree on what is object.
    bool vtkByteMapping = false;
};

/// What makes a voxel object.
struct ObjectRule {
    enum class Kind { Default, Level, Label };
    Kind kind = Kind::Default;
    double value = 0;  ///< the level V (object: sample > V) or the label L (sample == L)

    bool isDefault() const { return kind == Kind::Default; }
};

/// The mark of one sample: 255 object / 0 background under a Level or Label
/// rule; under the default rule 255 for a non-zero sample (the VTK byte
/// mapping when `vtkByteMapping`).
unsigned char objectMark(float sample, const ObjectRule& rule, bool vtkByteMapping);

/// Checks a grid size against the bounds of the skeletonizer (32767 voxels
/// per axis and 2^31-1 in all, border included). On failure `error` holds the
/// reason as one sentence.
bool gridSizeFits(long long nx, long long ny, long long nz, int border, std::string& error);

/// Makes `vol` from `grid` (which must have passed gridSizeFits and hold
/// nx*ny*nz samples): voxel (border+x, border+y, border+z) is the mark of
/// sample (x, y, z); the border is 0.
void markObject(const SampleGrid& grid, const ObjectRule& rule, int border, Volume<unsigned char>& vol);

/// Marks a loaded bordered volume that the AVS or '#'-titled VTK reader made
/// through its float instantiation: the voxels hold the file's bytes, or for
/// VTK (`vtkMapped`) their mapping 2v-1, which is undone first. The border
/// stays 0.
void markObject(const Volume<float>& values, const ObjectRule& rule, bool vtkMapped, Volume<unsigned char>& vol);

/// Re-marks the 0/255 volume of the binary field reader under `rule`.
void markObject(Volume<unsigned char>& marks, const ObjectRule& rule);

}  // namespace fluxskel

// A NumPy array as the skeletonizer's input volume.
//
// The array is 3-D in NumPy's axis order (z, y, x): element [z, y, x] is
// voxel (x, y, z), whatever its strides. Its values become the readers'
// bytes: object 255, background 0, with the readers' border of empty voxels
// on every side, as the NRRD reader makes them. The object rule is the
// readers' (formats/sample_grid.h):
//  - default: every non-zero value is object (true of a bool array; NaN
//    too, -0.0 not), as in an NRRD model;
//  - Level V (grey volumes): values above V; Label L: values equal to L.
#pragma once

#include <cstddef>
#include <string>

#include "volume/Volume.h"
#include "formats/sample_grid.h"

namespace fluxskel {
namespace python {

/// The memory of a NumPy array, as its buffer protocol describes it.
struct ArrayView {
    const void* data = nullptr;
    int ndim = 0;
    long long shape[3] = {0, 0, 0};     ///< z, y, x (when ndim is 3)
    long long strides[3] = {0, 0, 0};   ///< in bytes
    char kind = 0;                      ///< NumPy's dtype kind: 'b', 'i', 'u', 'f', ...
    int itemsize = 0;                   ///< bytes of one element
    bool nativeOrder = true;            ///< false for byte-swapped dtypes
    std::string dtypeName;              ///< for messages, e.g. "complex64"
};

/// Why the array cannot be skeletonized ("" when it can): not 3-D, an empty
/// axis, an axis or a voxel count beyond the index types with the border,
/// or a dtype other than bool, integer or float of 4 or 8 bytes.
std::string refusal(const ArrayView& a);

/// The bordered byte volume of the array into `out` (a precondition:
/// refusal(a) is empty). Reads the array only; may run without Python's
/// lock while the caller holds a reference to the array.
void borderedVolume(const ArrayView& a, const ObjectRule& rule, Volume<unsigned char>& out);

}  // namespace python
}  // namespace fluxskel

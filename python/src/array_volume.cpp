// A NumPy array as the skeletonizer's input volume.
#include "python/src/array_volume.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "process/fatal.h"
#include "pipeline/loadModel.h"

namespace fluxskel {
namespace python {

namespace {

// The readers' limits: 32767 voxels per axis and 2^31-1 in all, with the
// border, so that every index of the skeletonizer fits its type.
constexpr long long kMaxAxis = 32767;
constexpr long long kMaxVoxels = INT_MAX;
constexpr long long kBorder = 2 * kReaderBorder;

// Indexed like ArrayView::shape, so that a message names the axis the caller sees.
const char* const kAxisNames[3] = {"z", "y", "x"};

bool supportedType(const ArrayView& a) {
    switch (a.kind) {
        case 'b':
            return a.itemsize == 1;
        case 'i':
        case 'u':
            return a.itemsize == 1 || a.itemsize == 2 || a.itemsize == 4 || a.itemsize == 8;
        // A 2-byte half float and a long double wider than 8 bytes are refused here.
        case 'f':
            return a.itemsize == 4 || a.itemsize == 8;
        default:
            return false;
    }
}

// Element x of a row, any alignment.
// A bool is taken by its truth value: NumPy lets any byte stand in a bool
// array (a view of other bytes), and a bool read from a byte other than 0 or
// 1 is undefined.
template <class T>
T element(const unsigned char* row, long long x, long long stride) {
    if constexpr (std::is_same_v<T, bool>) {
        return row[x * stride] != 0;
    } else {
        // Copying the bytes is valid at any address, where reading through a T pointer would need
        // an aligned one.
        T v;
        std::memcpy(&v, row + x * stride, sizeof v);
        return v;
    }
}

// Non-zero: object, as in an NRRD model; NaN is not zero.
template <class T>
bool nonZero(T x) {
    if constexpr (std::is_floating_point_v<T>) return x != T(0) || std::isnan(x);
    else return x != T(0);
}

template <class T, class IsObject>
void fill(const ArrayView& a, IsObject isObject, Volume<unsigned char>& v) {
    // The base is the address of element [0, 0, 0], so a negative stride, as of a reversed view,
    // steps back from it correctly.
    const unsigned char* base = static_cast<const unsigned char*>(a.data);
    const int p = kReaderBorder;
    for (long long z = 0; z < a.shape[0]; ++z)
        for (long long y = 0; y < a.shape[1]; ++y) {
            const unsigned char* row = base + z * a.strides[0] + y * a.strides[1];
            // Only the interior is written, shifted by the border on each axis; the border voxels
            // keep what the constructor of the volume gave them.
            unsigned char* dst = v[int(z) + p][int(y) + p] + p;
            for (long long x = 0; x < a.shape[2]; ++x)
                dst[x] = isObject(element<T>(row, x, a.strides[2])) ? 255 : 0;
        }
}

template <class T>
void fillWithRule(const ArrayView& a, const ObjectRule& rule, Volume<unsigned char>& v) {
    // Level and Label compare as double whatever the element type, so a level of 4.5 splits an
    // integer array between 4 and 5. A NaN sample fails both comparisons and becomes background,
    // unlike under the default rule.
    const double value = rule.value;
    switch (rule.kind) {
        case ObjectRule::Kind::Level:
            fill<T>(a, [value](T x) { return double(x) > value; }, v);
            break;
        case ObjectRule::Kind::Label:
            fill<T>(a, [value](T x) { return double(x) == value; }, v);
            break;
        case ObjectRule::Kind::Default:
            fill<T>(a, nonZero<T>, v);
            break;
    }
}

}  // namespace

std::string refusal(const ArrayView& a) {
    // The dimension count comes first because the shape entries stand for z, y and x only when it
    // is 3.
    if (a.ndim != 3)
        return "the volume must be a 3-D array (z, y, x); this one has " + std::to_string(a.ndim) + " dimension" +
               (a.ndim == 1 ? "" : "s");
    for (int i = 0; i < 3; ++i)
        if (a.shape[i] < 1) return std::string("the volume is empty: axis ") + kAxisNames[i] + " has no voxel";
    for (int i = 0; i < 3; ++i)
        if (a.shape[i] + kBorder > kMaxAxis)
            return std::string("axis ") + kAxisNames[i] + " has " + std::to_string(a.shape[i]) +
                   " voxels; at most " + std::to_string(kMaxAxis - kBorder) + " fit";
    // The axis check above keeps each factor at or below 32767, so the product stays under 2^45
    // and cannot overflow a long long. The order of the two checks matters for that.
    const long long voxels = (a.shape[0] + kBorder) * (a.shape[1] + kBorder) * (a.shape[2] + kBorder);
    // An array of 1300 voxels on each axis passes the axis check but has 2,197,000,000 voxels even
    // without its border, more than 2,147,483,647, and is refused here.
    if (voxels > kMaxVoxels)
        return "the volume has " + std::to_string(a.shape[0] * a.shape[1] * a.shape[2]) +
               " voxels; with the border at most 2^31-1 fit";
    if (!supportedType(a))
        return "dtype " + a.dtypeName + " is not supported: use bool, an integer type, float32 or float64";
    // Elements are copied byte for byte when read, so a swapped array would give wrong values.
    if (!a.nativeOrder) return "dtype " + a.dtypeName + " is byte-swapped: convert it to the native byte order";
    return "";
}

void borderedVolume(const ArrayView& a, const ObjectRule& rule, Volume<unsigned char>& out) {
    // The int conversions and the type switch below rely on this check: the sizes fit, and no
    // unsupported type can reach the default case.
    FLUXSKEL_CHECK(refusal(a).empty(), "array_volume", "borderedVolume", "refusal(a).empty()");
    // The shape is in z, y, x order and the volume takes x, y, z, hence the reversed indices.
    Volume<unsigned char> v(int(a.shape[2] + kBorder), int(a.shape[1] + kBorder), int(a.shape[0] + kBorder));
    const bool isSigned = a.kind == 'i';
    // Floats switch on their negated size, which keeps float32 (-4) apart from the 4-byte integers
    // (4). What remains for the default case is float64 (-8).
    switch (a.kind == 'f' ? -a.itemsize : a.itemsize) {
        case 1:
            if (a.kind == 'b') fillWithRule<bool>(a, rule, v);
            else if (isSigned) fillWithRule<std::int8_t>(a, rule, v);
            else fillWithRule<std::uint8_t>(a, rule, v);
            break;
        case 2:
            if (isSigned) fillWithRule<std::int16_t>(a, rule, v);
            else fillWithRule<std::uint16_t>(a, rule, v);
            break;
        case 4:
            if (isSigned) fillWithRule<std::int32_t>(a, rule, v);
            else fillWithRule<std::uint32_t>(a, rule, v);
            break;
        case 8:
            if (isSigned) fillWithRule<std::int64_t>(a, rule, v);
            else fillWithRule<std::uint64_t>(a, rule, v);
            break;
        case -4:
            fillWithRule<float>(a, rule, v);
            break;
        default:
            fillWithRule<double>(a, rule, v);
            break;
    }
    // The result is handed over only once it is complete, so an exception before this point leaves
    // the caller's volume as it was. The old slices go away with v.
    out.slices.swap(v.slices);
}

}  // namespace python
}  // namespace fluxskel

/*
 * Decides before a reader starts whether a model file can be loaded, and after it whether its seed
 * vectors are short enough. checkModelBeforeReading goes from cheap to specific: the kind of file,
 * then the header's dimensions, its sample type on request and last the memory. The later steps
 * work on the header fetched by peekModelHeader. A case the checks cannot judge counts as passed,
 * which leaves the message to the reader.
 */
#include "pipeline/load_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "process/memory_budget.h"
#include "process/printable.h"
#include "formats/model_header.h"

namespace fluxskel {
namespace {

// The readers' own limits: beyond them they refuse at once, with their own
// message, before allocating; the memory check leaves those files to them.
constexpr long long kMaxAxis = 32767;
constexpr long long kMaxVoxels = 0x7fffffffLL;

// Called only for something that is not a regular file; the last line covers the kinds not named.
const char* fileKind(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// A 64-bit extent that the reader would cut to its low 32 bits.
bool narrows(long long v) { return v != static_cast<long long>(static_cast<std::int32_t>(v)); }

// Applies to the three formats listed; the others pass. The names and order in sizes decide which
// field the message blames when several are too large.
bool checkDimensions(const std::string& shown, ModelFormat format, const ModelHeader& h, std::string& error) {
    struct Size {
        const char* name;
        long long value;
    };
    // In the order of the header's fields, by the header's names.
    std::array<Size, 3> sizes;
    const char* whose = nullptr;
    switch (format) {
        case ModelFormat::BinaryField:
            whose = "the binary field's ";
            sizes = {{{"depth", h.depth}, {"height", h.height}, {"width", h.width}}};
            break;
        case ModelFormat::AVSField:
            whose = "the AVS field's ";
            sizes = {{{"dim1", h.width}, {"dim2", h.height}, {"dim3", h.depth}}};
            break;
        case ModelFormat::VTKField:
            whose = "the VTK file's DIMENSIONS ";
            sizes = {{{"depth", h.depth}, {"width", h.width}, {"height", h.height}}};
            break;
        default:
            return true;
    }
    // 4294967300 is 2^32 + 4 and would be cut to 4, a plausible but wrong size; it is refused
    // instead.
    for (const Size& s : sizes)
        if (narrows(s.value)) {
            error = shown + ": " + whose + s.name + " " + std::to_string(s.value) + " does not fit 32 bits";
            return false;
        }
    return true;
}

bool checkSampleType(const std::string& shown, ModelFormat format, const ModelHeader& h, std::string& error) {
    if (h.samplesAreBytes) return true;
    // The type is text from the file, so it is made printable before it goes into a message.
    const std::string type = printable(h.sampleType);
    if (format == ModelFormat::AVSField)
        error = shown + " holds AVS field data=" + type + " samples; only byte samples can be read";
    else
        error = shown + " holds VTK scalars of type " + type + "; only unsigned_char and char can be read";
    return false;
}

// Returns true also when there is nothing to judge: a size the readers refuse themselves, or no
// cost given.
bool checkMemory(const ModelHeader& h, const VoxelCost& cost, const LoadChecks& checks, std::string& error) {
    const long long b = 2LL * kReaderBorder;
    const long long w = h.width + b, hh = h.height + b, d = h.depth + b;
    // The axis tests run before the product, which then stays far below the 64-bit limit. A width
    // of 508 counts as 512 here, and a 508-voxel cube as 134217728 voxels.
    if (h.width < 1 || h.height < 1 || h.depth < 1 || w > kMaxAxis || hh > kMaxAxis || d > kMaxAxis ||
        w * hh * d > kMaxVoxels)
        return true;
    // Comes before the cost test, so the caller learns the bordered grid even when no cost per
    // voxel is set and the memory is not checked.
    if (checks.onGrid) checks.onGrid(w, hh, d, cost.resident);
    if (cost.resident <= 0) return true;
    char what[160];
    std::snprintf(what, sizeof what, "skeletonizing %lld x %lld x %lld voxels (with the border) at ", w, hh, d);
    const std::string refusal = memoryRefusal(double(w * hh * d), cost, machineMemory(), what, "");
    if (refusal.empty()) return true;
    error = "not enough memory: " + refusal;
    return false;
}

}  // namespace

bool checkModelBeforeReading(const std::string& path, ModelFormat format, const LoadChecks& checks,
                             LoadFailure& failure, std::string& error) {
    // Set up front for the refusals below; only the memory check replaces it. It holds this value
    // on success too, so callers must go by the returned bool.
    failure = LoadFailure::NotLoaded;
    const std::string shown = printable(path);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        // A link whose target is missing opens as a missing file: the
        // readers would speak of the file's contents.
        char target[4096];
        // stat follows links and so fails on a dangling one, while lstat looks at the link itself.
        // readlink writes no terminator, so one byte is kept free for it.
        const ssize_t n = lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)
                              ? readlink(path.c_str(), target, sizeof target - 1)
                              : -1;
        if (n < 0) return true;  // a path that cannot be opened is left to the reader, which says so
        target[n] = '\0';
        error = shown + " is a link to " + printable(target) + ", which does not exist";
        return false;
    }
    // st describes the target of a link, so a link to a regular file passes. This has to precede
    // peekModelHeader, since opening a named pipe can block until a writer appears.
    if (!S_ISREG(st.st_mode)) {
        error = shown + " is " + fileKind(st.st_mode) + ", not a model file";
        return false;
    }
    ModelHeader h;
    // A header that cannot be read ahead is no refusal; the reader then meets the file itself.
    if (!peekModelHeader(path.c_str(), format, h)) return true;
    // The dimensions are judged before the memory, so an oversized field is reported by its name
    // and not as a lack of memory.
    if (!checkDimensions(shown, format, h, error)) return false;
    if (checks.refuseNonByteSamples && !checkSampleType(shown, format, h, error)) return false;
    const bool binaryField = format == ModelFormat::BinaryField;
    // A binary field uses its own seeded figures when they are set, that is above zero; otherwise
    // the general ones apply. The same choice is made for the corrected flux below.
    const VoxelCost& plain = binaryField && checks.seededBytesPerVoxel.resident > 0 ? checks.seededBytesPerVoxel
                                                                                    : checks.bytesPerVoxel;
    const VoxelCost& other = binaryField && checks.seededCorrectedBytesPerVoxel.resident > 0
                                 ? checks.seededCorrectedBytesPerVoxel
                                 : checks.correctedBytesPerVoxel;
    // On a refusal checkMemory has already written the reason, so only the kind of failure is left
    // to set.
    if (checkMemory(h, checks.corrected ? other : plain, checks, error)) return true;
    failure = LoadFailure::NoMemory;
    return false;
}

bool checkSeedVectors(const std::string& path, int n, const float* vectors, std::string& error) {
    for (int s = 0; s < n; ++s) {
        // Records lie in the order z, y, x. The components are widened to double because the
        // square of a large float, such as 1e37, overflows float but not double.
        const double z = vectors[3 * s], y = vectors[3 * s + 1], x = vectors[3 * s + 2];
        const double length = std::sqrt(z * z + y * y + x * x);
        // The limit is about 1.3e37, so a vector (0, 0, 2e37) is refused while one of length 1e37
        // passes.
        if (!std::isfinite(length) || length <= kMaxSeedLength) continue;  // not finite: init's check
        char why[256];
        std::snprintf(why, sizeof why,
                      ": seed %d has the vector (z, y, x) = (%g, %g, %g) of length %g; a seed vector longer "
                      "than %g would overflow the flux",
                      s, z, y, x, length, kMaxSeedLength);
        error = printable(path) + why;
        return false;
    }
    return true;
}

}  // namespace fluxskel

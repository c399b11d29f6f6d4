/*
 * Loads a model file into a LoadedModel and turns every refusal into a LoadFailure with its text.
 * loadModel installs a message capture and calls readModel, which picks the format from the name,
 * checks the file, runs the reader, checks what it produced and only then derives the sizes, the
 * clipping distance and the flat copy. Messages are reported rather than returned, so the capture
 * has to be in place before readModel starts.
 */
#include "pipeline/loadModel.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "formats/model_readers.h"
#include "pipeline/load_checks.h"
#include "process/message_sink.h"
#include "process/printable.h"

namespace fluxskel {

ModelFormat modelFormat(const char* path) {
    // The file's own name: a folder such as "proj.fld.d/" says nothing of
    // the files inside it.
    if (const char* slash = std::strrchr(path, '/')) path = slash + 1;
    // The first match wins and letter case counts: "a.dat.nrrd" is read as a binary field, and
    // "a.TIF" is unknown.
    if (std::strstr(path, ".fld")) return ModelFormat::AVSField;
    if (std::strstr(path, ".vtk")) return ModelFormat::VTKField;
    if (std::strstr(path, ".dat")) return ModelFormat::BinaryField;
    if (std::strstr(path, ".nrrd")) return ModelFormat::NRRD;
    if (std::strstr(path, ".nhdr")) return ModelFormat::DetachedNRRD;
    if (std::strstr(path, ".nii")) return ModelFormat::NIfTI;
    if (std::strstr(path, ".tif")) return ModelFormat::TIFFStack;
    if (std::strstr(path, ".mha") || std::strstr(path, ".mhd")) return ModelFormat::MetaImage;
    return ModelFormat::Unknown;
}

// Swapping with empty temporaries returns the memory, which clear() need not do for a vector. The
// sizes, seeds and geometry stay usable.
void LoadedModel::releaseInput() {
    Volume<unsigned char>().slices.swap(volume.slices);
    std::vector<unsigned char>().swap(flat);
}

namespace {

// Stops at the first voxel above the level, so the full scan is paid only by a volume without
// object.
bool anyObjectVoxel(const Volume<unsigned char>& v) {
    for (int z = 0; z < v.getDepth(); ++z)
        for (int y = 0; y < v.getHeight(); ++y) {
            const unsigned char* row = v[z][y];
            for (int x = 0; x < v.getWidth(); ++x)
                if (row[x] > kObjectLevel) return true;
        }
    return false;
}

// A label or level that selects nothing would run to an empty skeleton.
std::string noObjectReason(const std::string& path, const ObjectRule& rule) {
    char text[120];
    if (rule.kind == ObjectRule::Kind::Label)
        std::snprintf(text, sizeof text, ": no voxel has the label %.17g", rule.value);
    else
        std::snprintf(text, sizeof text, ": no voxel is above the level %.17g", rule.value);
    return printable(path) + text;
}

// The load, its lines reported to the thread's sink.
LoadFailure readModel(const std::string& path, const LoadOptions& options, LoadedModel& out) {
    out.path = path;
    const ModelFormat format = modelFormat(path.c_str());
    if (format == ModelFormat::Unknown) {
        reportOut("Unknown file format.\n");
        return LoadFailure::UnknownFormat;
    }
    LoadFailure failure = LoadFailure::None;
    std::string why;
    if (!checkModelBeforeReading(path, format, options.checks, failure, why)) {
        reportErr("%s: %s.\n", options.program.c_str(), why.c_str());
        return failure;
    }
    readModelFile(format, kReaderBorder, options, out);
    // Without seeds the loop inside does not run, so a null seedvec is never read.
    if (!checkSeedVectors(path, out.nseeds, out.seedvec.get(), why)) {
        reportErr("%s: %s.\n", options.program.c_str(), why.c_str());
        return LoadFailure::NotLoaded;
    }
    if (out.volume.getDepth() == 0) {
        reportOut("No volume could be loaded from %s.\n", printable(path).c_str());
        return LoadFailure::NotLoaded;
    }
    // Only a rule the caller chose is held to this; with the default rule, a volume without object
    // voxels still loads.
    if (!options.object.isDefault() && !anyObjectVoxel(out.volume)) {
        reportErr("%s: %s.\n", options.program.c_str(), noObjectReason(path, options.object).c_str());
        return LoadFailure::NotLoaded;
    }
    out.width = out.volume.getWidth();
    out.height = out.volume.getHeight();
    out.depth = out.volume.getDepth();
    // In 64 bits: the squares of the largest volumes overflow 32-bit integers.
    const long long sum = (long long)out.width * out.width + (long long)out.height * out.height +
                          (long long)out.depth * out.depth;
    // A bordered grid of 100 x 100 x 50 has the diagonal sqrt(22500) = 150, which gives 225.
    out.maxDepth = static_cast<float>(1.5 * std::sqrt(static_cast<double>(sum)));
    out.volume.toVector(out.flat);
    return LoadFailure::None;
}

}  // namespace

bool loadModel(const std::string& path, const LoadOptions& options, LoadedModel& out, LoadFailure& failure,
               std::string& error) {
    // Captures the lines for the error text and also passes them on as options.echo asks. The
    // scope below directs this thread's messages to it until the function returns.
    MessageCapture lines(options.echo);
    ScopedMessageSink scope(lines);
    failure = readModel(path, options, out);
    // Lines reported during a successful load, such as a reader's remarks, do not count as an
    // error, so the text is then empty.
    error = failure == LoadFailure::None ? std::string() : lines.out() + lines.err();
    return failure == LoadFailure::None;
}

}  // namespace fluxskel

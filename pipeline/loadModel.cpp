#include "pipeline/loadModel.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "process/printable.h"
#include "pipeline/load_checks.h"
#include "formats/model_readers.h"
#include "formats/nrrd.h"

namespace fluxskel {

ModelFormat modelFormat(const char* path) {
    // The file's own name: a folder such as "proj.fld.d/" says nothing of
    // the files inside it.
    if (const char* slash = std::strrchr(path, '/')) path = slash + 1;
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

void LoadedModel::releaseInput() {
    Volume<unsigned char>().slices.swap(volume.slices);
    std::vector<unsigned char>().swap(flat);
}

void printUsage(const char* program) {
    std::printf("\nUsage: %s threshold method model.vtk\n", program);
    std::printf("%s\n", "\twith threshold: negative value to threshold flux (e.g. in range [-1e+3f, -1e-3f])");
    std::printf("%s\n", "\t        method: 0-original H-J or 1-curvature-corrected\n");
}

int checkCommandLine(int argc, char** argv) {
    if (argc != 4) {
        printUsage(argv[0]);
        return kExitUsage;
    }
    // A typo must not run as 0 (strtod and strtol read it so).
    const bool threshold = isNumberArgument(argv[1]);
    if (!threshold || !isIntegerArgument(argv[2])) {
        std::printf("%s: the %s '%s' is not a %s.\n", argv[0], threshold ? "method" : "threshold",
                    threshold ? argv[2] : argv[1], threshold ? "whole number" : "number");
        printUsage(argv[0]);
        return kExitUsage;
    }
    if (modelFormat(argv[3]) == ModelFormat::Unknown) {
        std::printf("Unknown file format.\n");
        return kExitUnknownFormat;
    }
    return 0;
}

int loadModel(int argc, char** argv, LoadedModel& out) { return loadModel(argc, argv, LoadOptions(), out); }

int loadModel(int argc, char** argv, const LoadOptions& options, LoadedModel& out) {
    if (const int status = checkCommandLine(argc, argv)) return status;
    out.threshold = static_cast<float>(std::strtod(argv[1], nullptr));
    out.corrected = std::strtol(argv[2], nullptr, 10) != 0;
    out.path = argv[3];
    const char* program = programName(argv[0]);
    const ModelFormat format = modelFormat(out.path);
    if (const int status = checkModelBeforeReading(program, out.path, format, out.corrected, options.checks))
        return status;
    readModelFile(format, kReaderBorder, options, out);
    if (const int status = checkSeedVectors(program, out.path, out.nseeds, out.seedvec.get())) return status;
    if (out.volume.getDepth() == 0) {
        std::printf("No volume could be loaded from %s.\n", printable(out.path).c_str());
        return kExitNotLoaded;
    }
    out.width = out.volume.getWidth();
    out.height = out.volume.getHeight();
    out.depth = out.volume.getDepth();
    // In 64 bits: the squares of the largest volumes overflow 32-bit integers.
    const long long sum = (long long)out.width * out.width + (long long)out.height * out.height +
                          (long long)out.depth * out.depth;
    out.maxDepth = static_cast<float>(1.5 * std::sqrt(static_cast<double>(sum)));
    out.volume.toVector(out.flat);
    std::fflush(stdout);
    return 0;
}

}  // namespace fluxskel

/*
 * Turns the command line into a loaded model. The arguments are checked first, then the model
 * before its reader runs, and only then does the reader chosen by the path fill the volume. The
 * dimensions, clipping distance and flat copy are derived from that volume, so they are set only
 * on success. Each refusal returns a non-zero exit status.
 */
#include "volume/loadModel.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "process/printable.h"
#include "volume/load_checks.h"
#include "volume/nrrd.h"

namespace fluxskel {

ModelFormat modelFormat(const char* path) {
    // The whole path is searched, directories included, and the first match wins:
    // "scan.dat/head.nrrd" selects BinaryField, because ".dat" is tested before ".nrrd".
    if (std::strstr(path, ".fld")) return ModelFormat::AVSField;
    if (std::strstr(path, ".vtk")) return ModelFormat::VTKField;
    if (std::strstr(path, ".dat")) return ModelFormat::BinaryField;
    if (std::strstr(path, ".nrrd")) return ModelFormat::NRRD;
    return ModelFormat::Unknown;
}

void LoadedModel::releaseInput() {
    Volume<unsigned char>().slices.swap(volume.slices);
    // Swapping with an empty temporary hands it the buffer, which is freed at the end of the
    // statement; clear() would keep the capacity. The dimensions and maxDepth keep their values.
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
    if (modelFormat(argv[3]) == ModelFormat::Unknown) {
        std::printf("Unknown file format.\n");
        return kExitUnknownFormat;
    }
    return 0;
}

int loadModel(int argc, char** argv, LoadedModel& out, const LoadChecks& checks) {
    if (const int status = checkCommandLine(argc, argv)) return status;
    out.threshold = static_cast<float>(std::strtod(argv[1], nullptr));
    out.corrected = std::strtol(argv[2], nullptr, 10) != 0;
    // Only the pointer is kept, so the argument string must outlive `out`.
    out.path = argv[3];
    const char* program = programName(argv[0]);
    if (const int status = checkModelBeforeReading(program, out.path, modelFormat(out.path), out.corrected, checks)) return status;

    switch (modelFormat(out.path)) {
        case ModelFormat::AVSField:
            out.volume.readAVSField(out.path, kReaderBorder);
            break;
        case ModelFormat::VTKField:
            out.volume.readVTKField(out.path, kReaderBorder);
            break;
        case ModelFormat::BinaryField: {
            int* pos = nullptr;
            float* vec = nullptr;
            out.volume.readBinaryField(out.path, kReaderBorder, out.nseeds, pos, vec);
            // `out` owns both arrays before the seed check, so the early return below does not
            // leak them.
            out.seedpos.reset(pos);
            out.seedvec.reset(vec);
            if (const int status = checkSeedVectors(program, out.path, out.nseeds, vec)) return status;
            break;
        }
        case ModelFormat::NRRD:
            readNRRD(out.path, kReaderBorder, out.volume);  // a refusal leaves the volume empty
            break;
        // Not reached: checkCommandLine has already refused this format.
        case ModelFormat::Unknown:
            break;
    }
    // A depth of 0 is the common sign of a failed read, whichever reader ran.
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
    // A bordered grid of 260 voxels a side gives a sum of 202800, a diagonal of about 450.3 and a
    // distance of about 675.5.
    out.maxDepth = static_cast<float>(1.5 * std::sqrt(static_cast<double>(sum)));
    out.volume.toVector(out.flat);
    std::fflush(stdout);
    return 0;
}

}  // namespace fluxskel

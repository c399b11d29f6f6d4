// fluxskel-shapes: writes a sample shape as a .vtk, .fld or .dat volume, or
// a packed label volume of random tubes and blobs as an NRRD file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/shapes.h"

namespace {

constexpr int kReaderBorder = 2;  // seeds are given in the coordinates the loader produces

void usage(const char* prog) {
    std::printf("Usage: %s SHAPE SIZE OUTPUT [--seeds K]\n", prog);
    std::printf("       %s labels SIZE OUTPUT.nrrd [--count K] [--seed S]\n", prog);
    std::printf("       %s --list\n", prog);
    std::printf("Writes SHAPE in a SIZE^3 volume (bytes 0 and 255) to OUTPUT; the format follows\n");
    std::printf("OUTPUT's ending: .vtk (binary VTK structured points), .fld (AVS field) or .dat\n");
    std::printf("(binary field file; --seeds K adds K seeds with unit vectors).\n");
    std::printf("'labels' writes K (default 2000) random tubes and blobs packed in a SIZE^3 grid,\n");
    std::printf("touching one another, as uint16 labels 1 .. K (0 background).\n");
    std::printf("Shapes:");
    for (const std::string& n : shapes::names()) std::printf(" %s", n.c_str());
    std::printf("\n");
}

/// A whole number from lo to hi, or false.
bool wholeNumber(const char* text, long lo, long hi, long& out) {
    // The out value is set even when the function returns false, so callers must test the result
    // first. Comparing end with text rejects an empty argument, and the check for the terminator
    // rejects trailing characters such as "12x". A number too large for long saturates at
    // LONG_MAX, which the range test turns away as long as hi is below it.
    char* end = nullptr;
    out = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && out >= lo && out <= hi;
}

/// fluxskel-shapes labels SIZE OUTPUT.nrrd [--count K] [--seed S]
int writeLabels(int argc, char** argv) {
    long size = 0, count = 2000, seed = 1;
    // The argc test comes first because argv[2] is read here and argv[3] further down.
    bool ok = argc >= 4 && wholeNumber(argv[2], shapes::kMinSize, 2048, size);
    // Options come in pairs from argv[4] on: with "labels 64 a.nrrd --count 5", argc is 6 and the
    // single pass reads argv[4] and argv[5]. A last option without its value ends in the error
    // branch, and a repeated option keeps its later value.
    for (int i = 4; ok && i < argc; i += 2) {
        const bool hasValue = i + 1 < argc;
        if (hasValue && std::strcmp(argv[i], "--count") == 0)
            ok = wholeNumber(argv[i + 1], 1, 65535, count);
        else if (hasValue && std::strcmp(argv[i], "--seed") == 0)
            ok = wholeNumber(argv[i + 1], 0, 0xffffffffL, seed);
        else
            ok = false;
    }
    if (!ok) {
        std::fprintf(stderr, "fluxskel-shapes: labels needs SIZE (%d to 2048), OUTPUT and optionally --count K (1 to 65535) and --seed S.\n",
                     shapes::kMinSize);
        return 1;
    }
    // The ranges checked above make these casts lossless and keep the highest label, count, within
    // uint16.
    const fluxskel::LabelVolume v = shapes::makeLabels(int(size), int(count), unsigned(seed));
    if (!fluxskel::writeLabelNRRD(argv[3], v, "labels")) return 1;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const std::string& n : shapes::names()) std::printf("%s\n", n.c_str());
        return 0;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        usage(argv[0]);
        return 0;
    }
    // This must precede the argument count test below: labels may have up to eight arguments, and
    // would otherwise be taken for a shape name.
    if (argc >= 2 && std::strcmp(argv[1], "labels") == 0) return writeLabels(argc, argv);
    if (argc != 4 && !(argc == 6 && std::strcmp(argv[4], "--seeds") == 0)) {
        usage(argv[0]);
        return 1;
    }
    const std::string shape = argv[1];
    char* end = nullptr;
    const long size = std::strtol(argv[2], &end, 10);
    // The range is tested on the long, before the cast to int in the call of make.
    if (*end != '\0' || size < shapes::kMinSize || size > 2048) {
        std::fprintf(stderr, "fluxskel-shapes: SIZE must be a whole number from %d to 2048.\n",
                     shapes::kMinSize);
        return 1;
    }
    const int seedCount = argc == 6 ? std::atoi(argv[5]) : 0;
    Volume<unsigned char> vol;
    if (!shapes::make(shape, int(size), vol)) {
        std::fprintf(stderr, "fluxskel-shapes: unknown shape '%s' (try --list).\n", shape.c_str());
        return 1;
    }
    // Seeds are picked from the finished volume, so this has to follow make; without --seeds the
    // count is 0.
    const std::vector<shapes::Seed> seeds = shapes::pickSeeds(vol, seedCount, kReaderBorder);
    // An unsupported ending shows up only here, once the volume is built, and shares its message
    // with a failed write.
    if (!shapes::writeByExtension(argv[3], vol, seeds)) {
        std::fprintf(stderr, "fluxskel-shapes: cannot write '%s' (the ending must be .vtk, .fld or .dat).\n",
                     argv[3]);
        return 1;
    }
    return 0;
}

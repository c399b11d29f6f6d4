// fluxskel-shapes: writes a sample shape as a .vtk, .fld or .dat volume.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/shapes.h"

namespace {

constexpr int kReaderBorder = 2;  // seeds are given in the coordinates the loader produces

void usage(const char* prog) {
    std::printf("Usage: %s SHAPE SIZE OUTPUT [--seeds K]\n", prog);
    std::printf("       %s --list\n", prog);
    std::printf("Writes SHAPE in a SIZE^3 volume (bytes 0 and 255) to OUTPUT; the format follows\n");
    std::printf("OUTPUT's ending: .vtk (binary VTK structured points), .fld (AVS field) or .dat\n");
    std::printf("(binary field file; --seeds K adds K seeds with unit vectors).\n");
    std::printf("Shapes:");
    for (const std::string& n : shapes::names()) std::printf(" %s", n.c_str());
    std::printf("\n");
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
    if (argc != 4 && !(argc == 6 && std::strcmp(argv[4], "--seeds") == 0)) {
        usage(argv[0]);
        return 1;
    }
    const std::string shape = argv[1];
    char* end = nullptr;
    const long size = std::strtol(argv[2], &end, 10);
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
    const std::vector<shapes::Seed> seeds = shapes::pickSeeds(vol, seedCount, kReaderBorder);
    if (!shapes::writeByExtension(argv[3], vol, seeds)) {
        std::fprintf(stderr, "fluxskel-shapes: cannot write '%s' (the ending must be .vtk, .fld or .dat).\n",
                     argv[3]);
        return 1;
    }
    return 0;
}

// Command-line check before the window set-up, and window placement.
#include "viewer/startup.h"

#include <cstdio>
#include <cstring>

std::vector<std::string> argumentsWithoutGlutOptions(int argc, char** argv) {
    std::vector<std::string> out;
    if (argc > 0) out.emplace_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "-display") == 0 || std::strcmp(a, "-geometry") == 0) {
            ++i;  // the option's value
            continue;
        }
        if (std::strcmp(a, "-direct") == 0 || std::strcmp(a, "-indirect") == 0 ||
            std::strcmp(a, "-iconic") == 0 || std::strcmp(a, "-gldebug") == 0 ||
            std::strcmp(a, "-sync") == 0)
            continue;
        out.emplace_back(a);
    }
    return out;
}

int refuseCommandLine(int argc, char** argv) {
    const std::vector<std::string> args = argumentsWithoutGlutOptions(argc, argv);
    if (args.size() != 4) {
        std::printf("\nUsage: %s threshold method model.vtk\n", argc > 0 ? argv[0] : "fluxskel");
        std::puts("\twith threshold: negative value to threshold flux (e.g. in range [-1e+3f, -1e-3f])");
        std::puts("\t        method: 0-original H-J or 1-curvature-corrected\n");
        return 1;
    }
    const std::string& model = args[3];
    if (model.find(".fld") == std::string::npos && model.find(".vtk") == std::string::npos &&
        model.find(".dat") == std::string::npos) {
        std::puts("Unknown file format.");
        return 255;
    }
    return 0;
}

void keepWindowOnScreen(int sw, int sh, int w, int h, int& x, int& y) {
    if (sw > 0 && x + w > sw) x = sw - w > 0 ? sw - w : 0;
    if (sh > 0 && y + h > sh) y = sh - h > 0 ? sh - h : 0;
}

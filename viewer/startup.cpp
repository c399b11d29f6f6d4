// Command-line check before the window set-up, and window placement.
#include "viewer/startup.h"

#include <cstring>

#include "pipeline/command_line.h"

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
    std::vector<std::string> args = argumentsWithoutGlutOptions(argc, argv);
    std::vector<char*> view;
    for (std::string& a : args) view.push_back(a.data());
    view.push_back(nullptr);
    return fluxskel::checkCommandLine(static_cast<int>(args.size()), view.data());
}

void keepWindowOnScreen(int sw, int sh, int w, int h, int& x, int& y) {
    if (sw > 0 && x + w > sw) x = sw - w > 0 ? sw - w : 0;
    if (sh > 0 && y + h > sh) y = sh - h > 0 ? sh - h : 0;
}

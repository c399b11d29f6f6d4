// Command-line check before the window set-up, and window placement.
#include "viewer/startup.h"

#include <cstdio>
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

const char* const kKeySummary =
    "Keys: t skeleton, i importance, d density, v velocity (each toggles; the first on is shown), "
    "s surface, l legend, + - importance threshold, ] [ prune more or less, f fit the view to the model, "
    "e export out.fld, q quit; "
    "mouse: drag turns, ctrl-drag zooms, shift-drag pans.";

const char* const kHelpText =
    "Computes the skeleton of a voxel model and shows it in a window.\n"
    "  threshold  negative flux threshold of the thinning (e.g. -1; about -1000 to -0.001)\n"
    "  method     0 the plain flux, any other whole number the curvature-corrected flux\n"
    "  model      a volume file: .fld, .vtk or .dat (the first found in the path)\n"
    "Views (each key toggles its view; the first of t, i, d, v that is on is shown):\n"
    "  t  skeleton (on at start)   i  importance (on at start, shown once t is off)\n"
    "  d  density                  v  velocity\n"
    "Layers and commands:\n"
    "  s  the object's surface     l  the legend of the importance and density views\n"
    "  +  importance threshold one step (1e-05) up   -  one step down (not below 1e-05)\n"
    "  ]  prune one level more (of 20)               [  one level less\n"
    "  f  fit the view to the model, turned as it is\n"
    "  e  write the importance to out.fld            q  quit\n"
    "Mouse: drag turns, ctrl-drag (or the middle button) zooms, shift-drag (or the\n"
    "right button) pans.\n";

int refuseCommandLine(int argc, char** argv) {
    std::vector<std::string> args = argumentsWithoutGlutOptions(argc, argv);
    std::vector<char*> view;
    for (std::string& a : args) view.push_back(a.data());
    view.push_back(nullptr);
    const int status = fluxskel::checkCommandLine(static_cast<int>(args.size()), view.data());
    if (status != 0 && args.size() == 2 && (args[1] == "--help" || args[1] == "-h")) {
        std::fflush(stdout);
        std::fputs(kHelpText, stderr);
    }
    return status;
}

void keepWindowOnScreen(int sw, int sh, int w, int h, int& x, int& y) {
    if (sw > 0 && x + w > sw) x = sw - w > 0 ? sw - w : 0;
    if (sh > 0 && y + h > sh) y = sh - h > 0 ? sh - h : 0;
}

// Command-line check before the window set-up, and window placement.
#include "viewer/startup.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pipeline/command_line.h"

// Settles the command line before a window exists, supplies the key and help texts, and places the
// window. takeViewerOptions edits argv in place and has to run before refuseCommandLine, whose
// check would otherwise count the viewer's options as arguments. refuseCommandLine works on a copy
// without GLUT's options, made here, so argv still holds them for GLUT. An option with a value
// that stands last simply ends the loop.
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

// Returns a string literal, so the caller frees nothing. The two texts differ only in what ] and [
// do.
const char* keySummary(bool curve) {
    return curve ? "Keys: t skeleton, i importance, d density, v velocity (each toggles; the first on is shown), "
                   "g graph (by length, by radius, off), s surface, l legend, + - importance threshold, "
                   "] [ branch strength up or down, f fit the view to the model, e export out.fld, q quit; "
                   "mouse: drag turns, ctrl-drag zooms, shift-drag pans."
                 : "Keys: t skeleton, i importance, d density, v velocity (each toggles; the first on is shown), "
                   "g graph (by length, by radius, off), s surface, l legend, + - importance threshold, "
                   "] [ prune more or less, f fit the view to the model, e export out.fld, q quit; "
                   "mouse: drag turns, ctrl-drag zooms, shift-drag pans.";
}

// The extern declaration in startup.h gives this constant external linkage; without that include
// it would be private to this file. The steps and limits are typed into the text, so they must be
// changed by hand along with the values they describe.
const char* const kHelpText =
    "Computes the skeleton of a voxel model and shows it in a window.\n"
    "  threshold  negative flux threshold of the thinning (e.g. -1; about -1000 to -0.001)\n"
    "  method     0 the plain flux, any other whole number the curvature-corrected flux\n"
    "  model      a volume file: .fld, .vtk or .dat (the first found in the path)\n"
    "Options (anywhere on the command line):\n"
    "  --curve       the curve skeleton: curve thinning, then the branch pruning that\n"
    "                keeps or removes end branches whole; ] and [ move its strength\n"
    "  --strength S  with --curve: the pruning's strength at start-up, 0 or more\n"
    "                (default 2; 0 keeps every branch)\n"
    "Views (each key toggles its view; the first of t, i, d, v that is on is shown):\n"
    "  t  skeleton (on at start)   i  importance (on at start, shown once t is off)\n"
    "  d  density                  v  velocity\n"
    "  g  the skeleton's graph over the others: branches as lines coloured by their\n"
    "     length, ends magenta and junctions black; again: by mean radius; again: off\n"
    "Layers and commands:\n"
    "  s  the object's surface     l  the legend of the importance, density and graph views\n"
    "  +  importance threshold one step (1e-05) up   -  one step down (not below 1e-05)\n"
    "  ]  prune one level more (of 20)               [  one level less\n"
    "     with --curve: branch strength one step (0.25) up, to 8 at most; [ down, to 0\n"
    "  f  fit the view to the model, turned as it is\n"
    "  e  write the importance to out.fld            q  quit\n"
    "Mouse: drag turns, ctrl-drag (or the middle button) zooms, shift-drag (or the\n"
    "right button) pans.\n";

namespace {

// The whole text as a finite number of 0 or more.
bool parseStrength(const char* text, double& out) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // Refuses text without a number, trailing characters ("2x"), "inf", "nan", an overflow such as
    // "1e999", and negatives. `out` is then left untouched.
    if (end == text || *end != '\0' || !std::isfinite(v) || v < 0) return false;
    out = v;
    return true;
}

}  // namespace

int takeViewerOptions(int& argc, char** argv, ViewerOptions& out) {
    bool strengthGiven = false;
    // argv is compacted in place: `kept` is the next slot to fill and never passes i, so no unread
    // argument is overwritten.
    int kept = argc > 0 ? 1 : 0;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // 11 is the length of "--strength=", used again below to step to the value.
        const bool inlineValue = std::strncmp(a, "--strength=", 11) == 0;
        if (std::strcmp(a, "--curve") == 0) {
            out.curve = true;
        } else if (inlineValue || std::strcmp(a, "--strength") == 0) {
            if (!inlineValue && i + 1 >= argc) {
                std::fprintf(stderr, "fluxskel: --strength needs a value (see --help).\n");
                return 1;
            }
            // The next argument is taken as the value whatever it looks like, so "--strength
            // --curve" fails as a bad number. When the option is repeated, the last value wins.
            const char* value = inlineValue ? a + 11 : argv[++i];
            if (!parseStrength(value, out.strength)) {
                std::fprintf(stderr, "fluxskel: --strength needs a number of 0 or more, not '%s'.\n", value);
                return 1;
            }
            strengthGiven = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    // Checked after the loop because --curve may come after --strength.
    if (strengthGiven && !out.curve) {
        std::fprintf(stderr, "fluxskel: --strength needs --curve (see --help).\n");
        return 1;
    }
    // Reached only on success; after an error argc keeps its old value although argv may be partly
    // compacted, so the caller should not go on with them. Five arguments including --curve leave
    // four, and argv[4] becomes the closing null.
    argc = kept;
    argv[kept] = nullptr;
    return 0;
}

int refuseCommandLine(int argc, char** argv) {
    std::vector<std::string> args = argumentsWithoutGlutOptions(argc, argv);
    std::vector<char*> view;
    // The pointers lead into the strings of `args`, which must not change or go away until the
    // check is done.
    for (std::string& a : args) view.push_back(a.data());
    view.push_back(nullptr);
    const int status = fluxskel::checkCommandLine(static_cast<int>(args.size()), view.data());
    // Two entries are the program name and one argument, counted after GLUT's options are gone.
    if (status != 0 && args.size() == 2 && (args[1] == "--help" || args[1] == "-h")) {
        // Standard output may be buffered; flushing it puts what was printed there ahead of the
        // help on standard error.
        std::fflush(stdout);
        std::fputs(kHelpText, stderr);
    }
    return status;
}

void keepWindowOnScreen(int sw, int sh, int w, int h, int& x, int& y) {
    // On a screen 1280 wide, a window of 800 at x = 600 would end at 1400, so x becomes 480. A
    // window wider than the screen goes to 0, which keeps its left edge visible.
    if (sw > 0 && x + w > sw) x = sw - w > 0 ? sw - w : 0;
    if (sh > 0 && y + h > sh) y = sh - h > 0 ? sh - h : 0;
}

// The snapshot options of fluxskel-batch; without the render library and
// without the drawing module, the stand-in that refuses them.
#include "tools/snapshot.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace fluxskel {

namespace {

// Accepts the text only if all of it is one number, and leaves `out` unchanged otherwise.
bool parseFloat(const char* text, float& out) {
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so an older value would be mistaken
    // for a failure.
    errno = 0;
    const double v = std::strtod(text, &end);
    // Refuses empty text, trailing characters as in "3x", and the "inf" and "nan" that strtod
    // itself accepts. The check is made on the float, since 1e39 fits a double but not a float.
    if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(float(v))) return false;
    out = float(v);
    return true;
}

bool parseSize(const char* text, int& out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    // The range is checked while the value is still a long, so the narrowing to int below cannot
    // lose anything.
    if (end == text || *end != '\0' || errno == ERANGE || v < 1 || v > kSnapshotMaxSize) return false;
    out = int(v);
    return true;
}

// Names must match exactly. A new view needs a row here and also its name in the message of --view
// and in the help text, which are written out separately.
bool parseView(const std::string& text, SnapshotView& out) {
    static const struct {
        const char* name;
        SnapshotView view;
    } views[] = {{"skeleton", SnapshotView::Skeleton},
                 {"importance", SnapshotView::Importance},
                 {"density", SnapshotView::Density},
                 {"velocity", SnapshotView::Velocity},
                 {"radius", SnapshotView::Radius},
                 {"graph", SnapshotView::Graph},
                 {"graph-radius", SnapshotView::GraphRadius}};
    for (const auto& v : views)
        if (text == v.name) {
            out = v.view;
            return true;
        }
    return false;
}

// Returns Bad so that a caller can report and leave in one statement.
OptionParse refuse(const char* option, const std::string& what) {
    std::fprintf(stderr, "fluxskel-batch: %s needs %s (see --help).\n", option, what.c_str());
    return OptionParse::Bad;
}

// Stores the values of the option `name` (two for --size and --turn).
OptionParse applyOption(const std::string& name, const char* const values[2], SnapshotRequest& r) {
    // The two file options set neither settingsGiven nor extrasGiven: they ask for a picture,
    // while the others only shape one.
    if (name == "--snapshot" || name == "--views") {
        std::string& path = name == "--snapshot" ? r.path : r.sheetPath;
        path = values[0];
        // An empty name can arrive through "--snapshot=" or an empty argument.
        if (path.empty()) return refuse(name.c_str(), "a file name");
        return OptionParse::Taken;
    }
    if (name == "--opacity") {
        // Marked apart from settingsGiven because checkSnapshotOptions words its complaint
        // differently for the two groups.
        r.extrasGiven = true;
        float a = 0;
        // The lower bound is exclusive and the upper inclusive: 0 is refused, 1 is accepted.
        if (!parseFloat(values[0], a) || !(a > 0.0f && a <= 1.0f))
            return refuse("--opacity", std::string("a number above 0 and at most 1, not '") + values[0] + "'");
        r.opacity = a;
        return OptionParse::Taken;
    }
    // Everything from here down is --view, --imp-thr, --size or --turn, the group that
    // settingsGiven stands for.
    r.settingsGiven = true;
    if (name == "--view") {
        if (!parseView(values[0], r.view))
            return refuse("--view",
                          std::string("skeleton, importance, density, velocity, radius, graph or graph-radius, not '") + values[0] + "'");
        return OptionParse::Taken;
    }
    if (name == "--imp-thr") {
        // Assigned on each use, so the last one wins: a number after "run" switches back to the
        // number. With "run" the stored imp_thr is left alone.
        r.impThrFromRun = std::strcmp(values[0], "run") == 0;
        if (!r.impThrFromRun && !parseFloat(values[0], r.imp_thr))
            return refuse("--imp-thr", std::string("a finite number or 'run', not '") + values[0] + "'");
        return OptionParse::Taken;
    }
    if (name == "--size") {
        // Both values are parsed into locals first, so a bad height does not leave a new width
        // behind. The angles below are handled the same way.
        int w = 0, h = 0;
        if (!parseSize(values[0], w) || !parseSize(values[1], h))
            return refuse("--size", "a width and a height from 1 to " + std::to_string(kSnapshotMaxSize) +
                                        " pixels, not '" + values[0] + " " + values[1] + "'");
        r.width = w;
        r.height = h;
        return OptionParse::Taken;
    }
    // No name test is needed: parseSnapshotOption passes on only the names it lists, and --turn is
    // the one left. A new option needs its branch above this point.
    float tx = 0, ty = 0;
    if (!parseFloat(values[0], tx) || !parseFloat(values[1], ty))
        return refuse("--turn", std::string("two angles in degrees, not '") + values[0] + " " + values[1] + "'");
    r.turn_x = tx;
    r.turn_y = ty;
    // Lets sheetViews tell an explicit "--turn 0 0" from no --turn at all.
    r.turnGiven = true;
    return OptionParse::Taken;
}

}  // namespace

// Expects argv[i] to be the option. When a value is taken from the following arguments, i moves to
// the last one used, so a caller that steps i by one lands on the next option. For NotMine, i and
// r are unchanged.
OptionParse parseSnapshotOption(int argc, char** argv, int& i, SnapshotRequest& r) {
    std::string name = argv[i];
    const char* inlineValue = nullptr;
    const std::size_t eq = name.find('=');
    // Splits at the first '=', so "--snapshot=a=b.png" gives the option --snapshot and the value
    // "a=b.png". The value points into argv, not into `name`, and survives the resize.
    if (name.compare(0, 2, "--") == 0 && eq != std::string::npos) {
        inlineValue = argv[i] + eq + 1;
        name.resize(eq);
    }
    if (name == "--surface" || name == "--legend" || name == "--fit") {
        // These three are plain switches; "--fit=1" is refused rather than having its value
        // ignored.
        if (inlineValue) return refuse(name.c_str(), "no value");
        (name == "--surface" ? r.surface : name == "--legend" ? r.legend : r.fit) = true;
        r.extrasGiven = true;
        return OptionParse::Taken;
    }
    const bool twoValues = name == "--size" || name == "--turn";
    // This list has to agree with the branches of applyOption, which does not report an unknown
    // name.
    if (name != "--snapshot" && name != "--views" && name != "--view" && name != "--imp-thr" &&
        name != "--opacity" && !twoValues)
        return OptionParse::NotMine;

    // The values: one (inline or the next argument) or two (the next two).
    const char* values[2] = {nullptr, nullptr};
    const int count = twoValues ? 2 : 1;
    if (inlineValue && twoValues) return refuse(name.c_str(), "two values after a space, not '='");
    if (inlineValue) {
        values[0] = inlineValue;
    } else {
        // The last value needed is argv[i + count], so that index must be below argc: with argc =
        // 5 and i = 3 one value fits and two do not. Values may begin with '-', which lets "--turn
        // -30 25" work.
        if (i + count >= argc) return refuse(name.c_str(), count == 2 ? "two values" : "a value");
        for (int k = 0; k < count; ++k) values[k] = argv[i + 1 + k];
        i += count;
    }
    return applyOption(name, values, r);
}

// Checks what a single option cannot show, so it belongs after all arguments are parsed. It prints
// at most one message and returns false when the request cannot be met.
bool checkSnapshotOptions(const SnapshotRequest& r) {
    if (!r.wanted()) {
        // Without a picture requested, only options that would have no effect are an error.
        if (!r.settingsGiven && !r.extrasGiven) return true;
        if (r.settingsGiven)
            std::fprintf(stderr, "fluxskel-batch: --view, --imp-thr, --size and --turn need --snapshot FILE.\n");
        else
            std::fprintf(stderr,
                         "fluxskel-batch: --surface, --opacity, --legend and --fit need --snapshot or --views FILE.\n");
        return false;
    }
    // The tile limit applies only when a contact sheet is requested. A snapshot requested along
    // with it shares width and height, and so is held to the same limit.
    if (!r.sheetPath.empty() && (r.width > kSheetMaxTile || r.height > kSheetMaxTile)) {
        std::fprintf(stderr, "fluxskel-batch: --views draws four pictures of --size: at most %d x %d each.\n",
                     kSheetMaxTile, kSheetMaxTile);
        return false;
    }
    // Asked only once a picture is wanted, so runs without one also work in a build that cannot
    // draw.
    const std::string unavailable = snapshotUnavailable();
    if (!unavailable.empty()) {
        std::fprintf(stderr, "fluxskel-batch: this build cannot make snapshots: %s.\n", unavailable.c_str());
        return false;
    }
    return true;
}

// One constant string. The defaults in it, such as 800 800, 1e-05, 30 25 and 0.3, are plain text,
// so a changed default has to be edited here as well.
const char* snapshotHelp() {
    return "      --snapshot FILE  also draw a view as the viewer's window shows it at start-up\n"
           "                     (no display needed) and write it to FILE as PNG\n"
           "      --view V       the view of the snapshot: skeleton (default), importance,\n"
           "                     density, velocity, or radius: the skeleton's voxels coloured\n"
           "                     by their distance to the boundary, shaded and faded with depth,\n"
           "                     graph: the skeleton's graph, branches as lines coloured by\n"
           "                     length, ends magenta, junctions black; graph-radius: the\n"
           "                     branches coloured by their mean radius\n"
           "      --imp-thr X    importance threshold of the importance and velocity views\n"
           "                     (default 1e-05, the viewer's start value); run: the importance\n"
           "                     view shows the run's skeleton (after --prune, --collapse,\n"
           "                     --curve), coloured by importance, faded with depth\n"
           "      --size W H     snapshot size in pixels (default 800 800, the window's size)\n"
           "      --turn DX DY   turn the model DY degrees about the screen's vertical axis,\n"
           "                     then DX degrees about its horizontal axis, before drawing\n"
           "      --views FILE   also write a contact sheet to FILE (PNG): the view from the\n"
           "                     front, the side, the top and turned (--turn, default 30 25),\n"
           "                     each of --size, captioned with the model, the view and the\n"
           "                     run: scheme, method, threshold, curves, pruning, spacing,\n"
           "                     survivors\n"
           "      --surface      draw the object's surface, translucent, around the view\n"
           "      --opacity A    opacity of the surface, above 0 and at most 1 (default 0.3)\n"
           "      --legend       draw the colour legend of the ramp views beside the model:\n"
           "                     the range of the values drawn and what is hidden\n"
           "      --fit          fit each picture to the model: its outline centred, filling\n"
           "                     90 % of the picture along one side\n";
}

// Each entry holds a caption and the turns about the horizontal and the vertical axis in degrees,
// the order of --turn. The first three are fixed; --turn changes only the last.
std::vector<SheetView> sheetViews(const SnapshotRequest& r) {
    const float tx = r.turnGiven ? r.turn_x : kSheetTurnX, ty = r.turnGiven ? r.turn_y : kSheetTurnY;
    return {{"front", 0.0f, 0.0f}, {"side", 0.0f, 90.0f}, {"top", 90.0f, 0.0f}, {"turned", tx, ty}};
}

#if !defined(FLUXSKEL_HAVE_SNAPSHOT) && !defined(FLUXSKEL_SNAPSHOT_MODULE)
// Compiled only when neither drawing macro is defined. The text is the reason that
// checkSnapshotOptions prints, and its not being empty is what makes that check refuse.
std::string snapshotUnavailable() {
    return "it was built without OSMesa or libpng (Debian: libosmesa6-dev, libpng-dev)";
}

// Keeps callers linking in a build without drawing: it reports and returns false without looking
// at its arguments.
bool writePictures(const SnapshotRequest&, const collapseSkel3d&, float, const SnapshotContext&) {
    std::fprintf(stderr, "fluxskel-batch: this build cannot make snapshots.\n");
    return false;
}
#endif

}  // namespace fluxskel

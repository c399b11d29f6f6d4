// The command-line check made before the window set-up, and window placement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/startup.h"

namespace {

// Checks what is decided before a window exists: whether the command line is accepted, which
// options are taken out of it, and where the window goes. Each test walks a table of cases. For
// the command line, a CommandLine turns the listed arguments into an argc and argv, the function
// under test runs with its output captured, and status and text are compared exactly. The
// placement test needs no display, as screen and window sizes are passed in as plain numbers.
const char* const kUsage =
    "\nUsage: ./fluxskel threshold method model.vtk\n"
    "\twith threshold: negative value to threshold flux (e.g. in range [-1e+3f, -1e-3f])\n"
    "\t        method: 0-original H-J or 1-curvature-corrected\n\n";

// "./fluxskel" and the arguments as main() gets them.
struct CommandLine {
    // Owns the characters that argv points into. A copied CommandLine would still point into the
    // strings of the original, so build a new one for each case.
    std::vector<std::string> storage;
    std::vector<char*> argv;
    explicit CommandLine(const std::vector<std::string>& args) : storage{"./fluxskel"} {
        // All strings go in before the first pointer is taken: growing the vector later could move
        // them and leave argv dangling.
        storage.insert(storage.end(), args.begin(), args.end());
        for (std::string& s : storage) argv.push_back(s.data());
        // As in main(), argv[argc] is null. argc() counts storage and so leaves this entry out:
        // two arguments give 3, while argv holds 4 pointers.
        argv.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(storage.size()); }
};

TEST(CommandLine, RefusedBeforeTheWindowWithTheLoadingTexts) {
    struct Case {
        std::vector<std::string> args;  // after the program name
        // 0 goes with no output, 1 with the usage text at the end, and 255 with the format message
        // alone.
        int status;
        std::string out;
    } cases[] = {
        {{}, 1, kUsage},
        {{"-1", "0"}, 1, kUsage},
        {{"-1", "0", "a.vtk", "extra"}, 1, kUsage},
        {{"-1", "0", "model.raw"}, 255, "Unknown file format.\n"},
        {{"-1", "0", "model"}, 255, "Unknown file format.\n"},
        // The format is found by substring anywhere in the file's own name.
        {{"-1", "0", "a.fld.vtk"}, 0, ""},
        {{"-1", "0", "a.vtk.dat"}, 0, ""},
        {{"-1", "0", "a.dat.bak"}, 0, ""},
        {{"-1", "0", "dir.fld/m.dat"}, 0, ""},
        {{"-1", "0", "dir.fld/m"}, 255, "Unknown file format.\n"},
        // A typo in the numbers is refused, not run as 0.
        {{"x", "0", "a.vtk"}, 1, std::string("./fluxskel: the threshold 'x' is not a number.\n") + kUsage},
        {{"-0,5", "0", "a.vtk"}, 1, std::string("./fluxskel: the threshold '-0,5' is not a number.\n") + kUsage},
        {{"-1", "y", "a.vtk"}, 1, std::string("./fluxskel: the method 'y' is not a whole number.\n") + kUsage},
        {{"-1", "1.5", "a.vtk"}, 1, std::string("./fluxskel: the method '1.5' is not a whole number.\n") + kUsage},
        // GLUT's own options do not count as arguments.
        {{"-display", ":5", "-1", "0", "a.vtk"}, 0, ""},
        {{"-iconic", "-1", "0", "a.vtk", "-sync"}, 0, ""},
        {{"-geometry", "10x10", "-1", "0"}, 1, kUsage},
    };
    for (const Case& c : cases) {
        CommandLine line(c.args);
        testing::internal::CaptureStdout();
        const int status = refuseCommandLine(line.argc(), line.argv.data());
        // The capture ends before the checks, since a failure reported while it runs would land in
        // the captured text.
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, c.status) << line.argc();
        EXPECT_EQ(out, c.out) << line.argc();
    }
}

TEST(CommandLine, ViewerOptionsTakenOutAnywhere) {
    struct Case {
        std::vector<std::string> args;  // after the program name
        int status;
        std::vector<std::string> left;
        // curve and strength are compared for refused lines too. With "--strength 1" but no
        // --curve, the value 1 is already stored when the line is refused.
        bool curve;
        double strength;
        std::string err;
    } cases[] = {
        {{"-1", "0", "a.vtk"}, 0, {"-1", "0", "a.vtk"}, false, 2, ""},
        {{"--curve", "-1", "0", "a.vtk"}, 0, {"-1", "0", "a.vtk"}, true, 2, ""},
        {{"-1", "--strength", "0", "0", "a.vtk", "--curve"}, 0, {"-1", "0", "a.vtk"}, true, 0, ""},
        {{"-1", "0", "--strength=1.5", "a.vtk", "--curve", "-sync"}, 0, {"-1", "0", "a.vtk", "-sync"}, true, 1.5, ""},
        {{"-1", "0", "a.vtk", "--strength", "1"}, 1, {}, false, 1, "fluxskel: --strength needs --curve (see --help).\n"},
        {{"--curve", "-1", "0", "a.vtk", "--strength"}, 1, {}, true, 2,
         "fluxskel: --strength needs a value (see --help).\n"},
        {{"--curve", "--strength", "-1", "0", "a.vtk"}, 1, {}, true, 2,
         "fluxskel: --strength needs a number of 0 or more, not '-1'.\n"},
        {{"--curve", "--strength=inf", "-1", "0", "a.vtk"}, 1, {}, true, 2,
         "fluxskel: --strength needs a number of 0 or more, not 'inf'.\n"},
        {{"--curve", "--strength=2x", "-1", "0", "a.vtk"}, 1, {}, true, 2,
         "fluxskel: --strength needs a number of 0 or more, not '2x'.\n"},
    };
    for (const Case& c : cases) {
        CommandLine line(c.args);
        int argc = line.argc();
        // Fresh for each case, so the defaults show wherever an option is absent: curve false,
        // strength 2.
        ViewerOptions o;
        testing::internal::CaptureStderr();
        const int status = takeViewerOptions(argc, line.argv.data(), o);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(status, c.status) << c.args.size();
        EXPECT_EQ(o.curve, c.curve);
        EXPECT_EQ(o.strength, c.strength);
        // What a refused line leaves in argv is not checked; left is empty in those cases.
        if (status != 0) continue;
        // Must hold before the loop, which indexes left by argc. The 1 is the program name: three
        // arguments left mean argc 4.
        ASSERT_EQ(argc, static_cast<int>(c.left.size()) + 1);
        for (int i = 1; i < argc; ++i) EXPECT_EQ(line.argv[i], c.left[i - 1]);
        // The shortened array has to end in null at its new argc, not just at the old one.
        EXPECT_EQ(line.argv[argc], nullptr);
    }
}

TEST(WindowPosition, KeptWhereItFitsElseMovedJustOnScreen) {
    struct Case {
        int sw, sh, x, y;
    } cases[] = {
        {2560, 1440, 1680, 0},  // fits as requested
        {2480, 800, 1680, 0},   // exactly fits
        {1920, 1080, 1120, 0},
        {1280, 1024, 480, 0},
        {700, 600, 0, 0},       // smaller than the window: top left corner
        {0, 0, 1680, 0},        // screen size unknown: as requested
    };
    for (const Case& c : cases) {
        // Passed by reference and changed in place, so both start again from the requested
        // position. On a 1920 wide screen, x becomes 1920 - 800 = 1120; on a 700 wide one the
        // difference is negative and 0 is used.
        int x = 1680, y = 0;
        keepWindowOnScreen(c.sw, c.sh, 800, 800, x, y);
        EXPECT_EQ(x, c.x) << c.sw << "x" << c.sh;
        EXPECT_EQ(y, c.y) << c.sw << "x" << c.sh;
    }
    // The vertical direction, with x already fitting: 1080 - 800 = 280.
    int x = 100, y = 500;
    keepWindowOnScreen(1920, 1080, 800, 800, x, y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 280);  // moved up just enough
}

}  // namespace

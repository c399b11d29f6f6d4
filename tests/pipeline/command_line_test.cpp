// The programs' command line `threshold method model`: the usage text, the
// refusals, the threshold and method into the run's options, and the
// loading with its lines printed.
#include "pipeline/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_util.h"
#include "tools/shapes.h"

namespace {

using fluxskel::ThresholdForms;

// Builds an argument list in main's shape. The pointers in argv aim into the strings of words, so
// they are taken only after words holds its final contents; adding a word later, or copying an
// Args, would leave argv pointing at other storage. The closing null entry follows the C
// convention and is left out of argc().
struct Args {
    std::vector<std::string> words;
    std::vector<char*> argv;
    explicit Args(std::vector<std::string> w) : words(std::move(w)) {
        for (std::string& s : words) argv.push_back(s.data());
        argv.push_back(nullptr);
    }
    int argc() const { return int(words.size()); }
};

// What one parse leaves behind: the exit status (0 when the line is accepted), the options and
// model path it filled in, and the text it printed.
struct Parsed {
    int status;
    fluxskel::pipeline::RunOptions run;
    std::string path, out;
};

// Standard output is captured around the call alone, so out holds just the parser's own text,
// which the tests compare byte for byte. The forms argument decides whether a quantile such as
// q0.02 counts as a threshold.
Parsed parse(std::vector<std::string> words, ThresholdForms forms = ThresholdForms::Number) {
    Args args(std::move(words));
    Parsed p;
    testing::internal::CaptureStdout();
    p.status = fluxskel::parseCommandLine(args.argc(), args.argv.data(), forms, p.run, p.path);
    p.out = testing::internal::GetCapturedStdout();
    return p;
}

// The name in the first line comes from the argument list, so the tests that expect this text pass
// "prog" as word 0.
const std::string kUsage =
    "\nUsage: prog threshold method model.vtk\n"
    "\twith threshold: negative value to threshold flux (e.g. in range [-1e+3f, -1e-3f])\n"
    "\t        method: 0-original H-J or 1-curvature-corrected\n\n";
// Follows kUsage when the caller accepts quantiles; with ThresholdForms::Number it must be absent.
const std::string kBatchUsage =
    "prog [options] threshold method model: the threshold may also be a quantile of the flux, such as q0.02; "
    "prog --help lists the options.\n";

// Four words, the program's name included, are a full command line; the two cases have three and
// five.
TEST(CommandLine, WrongArgumentCountPrintsUsage) {
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"prog", "-1", "0"}, std::vector<std::string>{"prog", "-1", "0", "a.vtk", "x"}}) {
        const Parsed p = parse(words);
        EXPECT_EQ(p.status, fluxskel::kExitUsage);
        EXPECT_EQ(p.out, kUsage);
    }
}

// The name alone decides this: ".raw" belongs to no reader, and the status is the literal 255 with
// no usage text after the message.
TEST(CommandLine, UnknownFormatIs255) {
    const Parsed p = parse({"prog", "-1", "0", "model.raw"});
    EXPECT_EQ(p.status, 255);
    EXPECT_EQ(p.out, "Unknown file format.\n");
}

// Each row has one bad argument, so the message shows which check refused it. "-1e39" is a valid
// double but lies beyond float's range of about 3.4e38, hence "not a finite number". In the last
// row the quantile is accepted and the method is what fails.
TEST(CommandLine, ArgumentTyposAreRefusedWithTheUsageText) {
    struct Case {
        const char *threshold, *method, *why;
        ThresholdForms forms;
    } cases[] = {
        {"abc", "0", "prog: the threshold 'abc' is not a number.\n", ThresholdForms::Number},
        {"-0,5", "0", "prog: the threshold '-0,5' is not a number.\n", ThresholdForms::Number},
        {"", "0", "prog: the threshold '' is not a number.\n", ThresholdForms::Number},
        {"nan", "0", "prog: the threshold 'nan' is not a finite number.\n", ThresholdForms::Number},
        {"-inf", "0", "prog: the threshold '-inf' is not a finite number.\n", ThresholdForms::NumberOrQuantile},
        {"-1e39", "0", "prog: the threshold '-1e39' is not a finite number.\n", ThresholdForms::Number},
        {"-1", "x", "prog: the method 'x' is not a whole number.\n", ThresholdForms::Number},
        {"-1", "1.0", "prog: the method '1.0' is not a whole number.\n", ThresholdForms::Number},
        // The viewer takes no quantile; the batch none that is malformed.
        {"q0.02", "0", "prog: the threshold 'q0.02' is not a number.\n", ThresholdForms::Number},
        {"q2", "0", "prog: the threshold 'q2' is not a number.\n", ThresholdForms::NumberOrQuantile},
        {"q0.02", "x", "prog: the method 'x' is not a whole number.\n", ThresholdForms::NumberOrQuantile},
    };
    for (const Case& c : cases) {
        const Parsed p = parse({"prog", c.threshold, c.method, "model.vtk"}, c.forms);  // not opened
        EXPECT_EQ(p.status, fluxskel::kExitUsage) << c.threshold;
        // fluxskel-batch's usage adds where its options are told.
        const std::string batchLine = c.forms == ThresholdForms::NumberOrQuantile ? kBatchUsage : "";
        // The order is fixed: the reason, the usage text, then the quantile line if there is one.
        EXPECT_EQ(p.out, c.why + kUsage + batchLine);
    }
}

// A plain number goes to threshold and leaves thresholdShare at -1, the mark for no quantile;
// q0.02 sets the share to 0.02 and leaves threshold at 0. Any non-zero method means corrected, so
// "2" and "-1" count as "1" does. The share is compared exactly with a double, so rounding it
// through float would fail.
TEST(CommandLine, ThresholdAndMethodGoToTheRunOptions) {
    struct Case {
        const char *threshold, *method;
        float expectThreshold;
        double share;
        bool corrected;
    } cases[] = {
        {"-2.5", "0", -2.5f, -1, false}, {"0", "2", 0.0f, -1, true},   {"-1e3", "-1", -1000.0f, -1, true},
        {"-1", "0", -1.0f, -1, false},   {"q0.02", "1", 0.0f, 0.02, true},
    };
    for (const Case& c : cases) {
        const Parsed p = parse({"prog", c.threshold, c.method, "dir/m.vtk"}, ThresholdForms::NumberOrQuantile);
        // Stops here on a refusal, as the options below mean something only after status 0.
        ASSERT_EQ(p.status, 0) << c.threshold;
        EXPECT_EQ(p.out, "");
        EXPECT_EQ(p.run.threshold, c.expectThreshold) << c.threshold;
        EXPECT_EQ(p.run.thresholdShare, c.share) << c.threshold;
        EXPECT_EQ(p.run.corrected, c.corrected) << c.threshold;
        EXPECT_EQ(p.path, "dir/m.vtk");
    }
}

// The programs' loading prints the readers' lines as they come and
// answers a failure with its exit status.
TEST(CommandLine, LoadingPrintsTheLinesAndGivesTheStatus) {
    testutil::TempDir dir;
    Volume<unsigned char> shape;
    ASSERT_TRUE(shapes::make("box", 12, shape));
    const std::string good = dir.file("m.fld"), missing = dir.file("missing.nrrd");
    ASSERT_TRUE(shapes::writeByExtension(good, shape, {}));
    // For the missing file the reader's own line comes first and the load's closing line second,
    // both on standard output.
    struct Case {
        std::string path;
        int status;
        std::string out;
    } cases[] = {
        {good, 0, "readAVSField: loading volume of dimensions: 12 12 12.\n"},
        {missing, fluxskel::kExitNotLoaded,
         "readNRRD: cannot open file " + missing + ".\nNo volume could be loaded from " + missing + ".\n"},
    };
    for (const Case& c : cases) {
        Args args({"/bin/prog", "-1", "1", c.path});
        fluxskel::pipeline::Model model;
        fluxskel::pipeline::RunOptions run;
        testing::internal::CaptureStdout();
        const int status = fluxskel::loadCommandLine(args.argc(), args.argv.data(), ThresholdForms::Number,
                                                     fluxskel::LoadOptions(), model, run);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        EXPECT_EQ(status, c.status);
        // Holds for the missing file too: the method is stored in the options before the load can
        // fail.
        EXPECT_TRUE(run.corrected);
    }
}

// Compares the characters, not the pointers; a name without a slash comes back whole.
TEST(CommandLine, ProgramNameIsTheLastPathPart) {
    EXPECT_STREQ(fluxskel::programName("/usr/bin/fluxskel-batch"), "fluxskel-batch");
    EXPECT_STREQ(fluxskel::programName("fluxskel"), "fluxskel");
}

}  // namespace

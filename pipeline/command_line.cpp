/*
 * Turns the three arguments threshold, method and model path into run options and a loaded model.
 * loadCommandLine drives the sequence: parseCommandLine has checkCommandLine vet the strings first
 * and only then converts them, so the conversions carry no error handling of their own. Status 0
 * means go on; any other status is the exit code to end with.
 */
#include "pipeline/command_line.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "process/message_sink.h"
#include "skeleton/flux_stats.h"

namespace fluxskel {

void printUsage(const char* program) {
    std::printf("\nUsage: %s threshold method model.vtk\n", program);
    std::printf("%s\n", "\twith threshold: negative value to threshold flux (e.g. in range [-1e+3f, -1e-3f])");
    std::printf("%s\n", "\t        method: 0-original H-J or 1-curvature-corrected\n");
}

// The result points into argv0 and lives no longer than it; "/usr/bin/tool" gives "tool".
const char* programName(const char* argv0) {
    const char* slash = std::strrchr(argv0, '/');
    return slash ? slash + 1 : argv0;
}

namespace {

bool isQuantile(const char* text, ThresholdForms forms, double& share) {
    return forms == ThresholdForms::NumberOrQuantile && text[0] == 'q' && parseQuantile(text, share);
}

}  // namespace

namespace {

// The usage text; fluxskel-batch adds where the rest is told: its options
// and the quantile threshold.
void printUsageAndOptions(const char* program, ThresholdForms forms) {
    printUsage(program);
    if (forms == ThresholdForms::NumberOrQuantile)
        std::printf("%s [options] threshold method model: the threshold may also be a quantile of the flux, "
                    "such as q0.02; %s --help lists the options.\n",
                    program, program);
}

}  // namespace

int checkCommandLine(int argc, char** argv, ThresholdForms forms) {
    if (argc != 4) {
        printUsageAndOptions(argv[0], forms);
        return kExitUsage;
    }
    // A typo must not run as 0 (strtod and strtol read it so).
    double share = 0;
    // Kept apart from finite so that the message below can tell text that is no number from a
    // number out of range.
    const bool number = isNumberArgument(argv[1]);
    // nan and inf, or a number beyond float, would compare with no flux.
    const bool finite = number && std::isfinite(static_cast<float>(std::strtod(argv[1], nullptr)));
    const bool threshold = finite || isQuantile(argv[1], forms, share);
    if (!threshold || !isIntegerArgument(argv[2])) {
        // If both arguments are wrong, only the threshold is named.
        std::printf("%s: the %s '%s' is not a %s.\n", argv[0], threshold ? "method" : "threshold",
                    threshold ? argv[2] : argv[1], threshold ? "whole number" : number ? "finite number" : "number");
        printUsageAndOptions(argv[0], forms);
        return kExitUsage;
    }
    if (modelFormat(argv[3]) == ModelFormat::Unknown) {
        std::printf("Unknown file format.\n");
        return kExitUnknownFormat;
    }
    return 0;
}

int parseCommandLine(int argc, char** argv, ThresholdForms forms, pipeline::RunOptions& run, std::string& path) {
    if (const int status = checkCommandLine(argc, argv, forms)) return status;
    double share = 0;
    // The quantile form must be tried first, because strtod would read "q0.02" as 0. A plain
    // number leaves the caller's thresholdShare as it was.
    if (isQuantile(argv[1], forms, share)) {
        run.threshold = 0;
        run.thresholdShare = share;
    } else {
        run.threshold = static_cast<float>(std::strtod(argv[1], nullptr));
    }
    // Any nonzero integer selects the correction, so 2 and -1 act like 1.
    run.corrected = std::strtol(argv[2], nullptr, 10) != 0;
    path = argv[3];
    return 0;
}

int exitStatus(LoadFailure failure) {
    switch (failure) {
        case LoadFailure::None: return 0;
        case LoadFailure::UnknownFormat: return kExitUnknownFormat;
        case LoadFailure::NoMemory: return kExitNoMemory;
        case LoadFailure::NotLoaded: break;
    }
    // Reached by NotLoaded and by any value without a case above.
    return kExitNotLoaded;
}

int loadCommandLine(int argc, char** argv, ThresholdForms forms, const LoadOptions& options, pipeline::Model& out,
                    pipeline::RunOptions& run) {
    std::string path;
    if (const int status = parseCommandLine(argc, argv, forms, run, path)) return status;
    // The caller's options stay unchanged; program, echo and checks.corrected are overwritten in
    // the copy.
    LoadOptions load = options;
    load.program = programName(argv[0]);
    load.echo = &standardStreams();
    // Needs run already filled by parseCommandLine.
    load.checks.corrected = run.corrected;
    LoadFailure failure = LoadFailure::None;
    std::string error;
    // load must set failure whenever it returns false: exitStatus maps None to 0, which would pass
    // for success.
    if (!pipeline::load(path, load, out, failure, error)) return exitStatus(failure);
    std::fflush(stdout);
    return 0;
}

}  // namespace fluxskel

// The command line of fluxskel-batch: options before or after the three
// arguments `threshold method model`, "--" ending the options.
#pragma once

#include <string>
#include <vector>

#include "pipeline/load_options.h"
#include "pipeline/pipeline.h"
#include "tools/snapshot.h"

namespace fluxskel {
namespace batch {

/// Exit statuses of fluxskel-batch beside the loading stage's.
constexpr int kExitWriteFailed = 3;
constexpr int kExitCollapseBound = 4;

struct Options {
    std::string outDir = ".";   ///< -o, --out
    std::string json;           ///< --json FILE; empty: none
    bool dump = false;          ///< --dump
    bool quiet = false;         ///< -q, --quiet
    bool help = false;          ///< -h, --help
    bool verbose = false;       ///< --verbose: the collapse's lines of every call
    SnapshotRequest snapshot;   ///< --snapshot and its settings
    /// The run: --collapse STEP, --threads N (0: the cores available),
    /// --spacing (also in load), --curve, --prune VALUE, a threshold "qS",
    /// --labels (perLabel). The threshold and method are the loading
    /// stage's.
    pipeline::RunOptions run;
    std::vector<std::string> graphs;  ///< --graph FILE, repeatable
    LoadOptions load;                 ///< --level, --label, --spacing
    std::vector<char*> positional;  ///< argv[0] first, then the arguments
};

/// Parses argv into `o`. Returns 0, or the exit status (kExitUsage) after
/// printing why on standard error.
int parseOptions(int argc, char** argv, Options& o);

/// The text of --help on standard output.
void printHelp(const char* program);

/// The cores this process may run on.
int coresAvailable();

/// The run's worker threads: --threads, else the cores available.
int runThreads(const Options& o);

}  // namespace batch
}  // namespace fluxskel

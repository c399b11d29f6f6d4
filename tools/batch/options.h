// The command line of fluxskel-batch: options before or after the three
// arguments `threshold method model`, "--" ending the options.
#pragma once

#include <string>
#include <vector>

#include "volume/grid_geometry.h"
#include "tools/snapshot.h"
#include "pipeline/load_options.h"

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
    bool collapse = false;      ///< --collapse STEP given
    float step = 0;             ///< its step in voxels (> 0)
    SnapshotRequest snapshot;   ///< --snapshot and its settings
    int threads = 0;            ///< --threads N; 0: the cores available
    GridSpacing spacing;        ///< the run's spacing: --spacing SX SY SZ (in load), default 1 1 1
    bool labels = false;        ///< --labels: the model is a label volume
    bool verbose = false;       ///< --verbose: the collapse's lines of every call
    bool curve = false;         ///< --curve: curve end points
    bool prune = false;         ///< --prune VALUE given
    float pruneValue = 0;       ///< its importance
    double strength = -1;       ///< --strength S (--curve's branch pruning); below 0: the default
    double thresholdShare = -1; ///< the threshold given as a quantile "qS": S; else -1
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

}  // namespace batch
}  // namespace fluxskel

// The command line of fluxskel-batch.
#include "tools/batch/options.h"

#include <sched.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "graph/graph_files.h"
#include "pipeline/command_line.h"
#include "process/printable.h"
#include "process/worker_threads.h"
#include "skeleton/flux_stats.h"

namespace fluxskel {
namespace batch {

namespace {

/// A negative number (the threshold, or a method such as -1) is an argument,
/// not an option: "-5", "-.5", "-1e3", "-inf".
bool isNumberLike(const char* a) {
    if (a[0] != '-') return false;
    // A digit or a point after the minus is enough here; the rest of the text is not looked at.
    if (std::isdigit(static_cast<unsigned char>(a[1])) || a[1] == '.') return true;
    char* end = nullptr;
    std::strtod(a, &end);
    // Catches the words strtod knows, such as "-inf", and only when they fill the whole argument.
    // "-o" fails because nothing converts and end stays at a.
    return end != a && *end == '\0';
}

// One option with its value: "--name=value" or "--name value".
struct OptionValue {
    int argc;
    char** argv;
    // A reference to the caller's loop index: when need() takes the next argument, the loop in
    // parseOptions skips it.
    int& i;
    std::string name, value;
    bool hasValue = false;

    OptionValue(int c, char** v, int& index) : argc(c), argv(v), i(index), name(v[index]) {
        const std::size_t eq = name.find('=');
        // Only names with two dashes are split, at the first '=': "--json=a=b" gives the name
        // "--json" and the value "a=b", while "-o=x" stays one name. "--json=" counts as having a
        // value, an empty one.
        if (name.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
    }
    /// Takes the value from the next argument when it is not in this one.
    bool need() {
        if (hasValue) return true;
        if (i + 1 >= argc) {
            std::fprintf(stderr, "fluxskel-batch: option %s needs a value (see --help).\n", name.c_str());
            return false;
        }
        // The next argument is taken whatever it looks like, so "--prune -5" reads -5 as the value
        // although it starts with a dash.
        value = argv[++i];
        return true;
    }
};

bool parseThreads(const std::string& value, Options& o) {
    char* end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 10);
    // The empty text needs its own test, since strtol stops at its terminator just as after a full
    // number. "4x" leaves end at the x, and a number too large for long comes back as the largest
    // long, which the upper limit refuses.
    if (value.empty() || *end != '\0' || n < 1 || n > kMaxWorkerThreads) {
        std::fprintf(stderr, "fluxskel-batch: --threads needs a count from 1 to %d, not '%s'.\n", kMaxWorkerThreads,
                     value.c_str());
        return false;
    }
    o.run.threads = int(n);
    return true;
}

// The whole value as a number that is finite in float; false otherwise.
bool finiteFloat(const std::string& value, float& out) {
    char* end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    // Finiteness is tested after the conversion to float: "1e39" is finite as a double but not as
    // a float, and is refused like "inf" and "nan". On failure out keeps its old value.
    if (value.empty() || *end != '\0' || !std::isfinite(float(v))) return false;
    out = float(v);
    return true;
}

bool parseCollapse(const std::string& value, Options& o) {
    float step = 0;
    // Tests the float, not the text: "1e-50" rounds to 0 in float and is refused as not positive.
    if (!finiteFloat(value, step) || !(step > 0)) {
        std::fprintf(stderr, "fluxskel-batch: --collapse needs a positive step in voxels, not '%s'.\n",
                     value.c_str());
        return false;
    }
    o.run.collapseStep = step;
    return true;
}

bool parseStrength(const std::string& value, Options& o) {
    float s = 0;
    // Unlike the collapse step, 0 is allowed here; it has a meaning of its own, given in the help
    // text.
    if (!finiteFloat(value, s) || s < 0) {
        std::fprintf(stderr, "fluxskel-batch: --strength needs a number of 0 or more, not '%s'.\n", value.c_str());
        return false;
    }
    o.run.branchStrength = s;
    return true;
}

bool parsePrune(const std::string& value, Options& o) {
    if (!finiteFloat(value, o.run.pruneValue)) {
        std::fprintf(stderr, "fluxskel-batch: --prune needs an importance, a finite number, not '%s'.\n",
                     value.c_str());
        return false;
    }
    // Any finite importance is a legal value, 0 and negative ones included, so pruneValue alone
    // cannot tell whether pruning was asked for; this flag does.
    o.run.prune = true;
    return true;
}

// A threshold written "qS" is the quantile at share S of the object's flux
// (the command line's parser, pipeline/command_line.h, takes it so too).
bool parseThresholdQuantile(Options& o) {
    // A missing threshold passes here, as this function judges only the form of one that exists.
    // Index 1 is right because parseOptions puts the program name at 0. An empty threshold is no
    // quantile either: its first character is the terminator.
    if (o.positional.size() < 2 || o.positional[1][0] != 'q') return true;
    if (parseQuantile(o.positional[1], o.run.thresholdShare)) return true;
    std::fprintf(stderr, "fluxskel-batch: a threshold given as a quantile is q and a share from 0 to 1, "
                         "such as q0.02, not '%s'.\n", o.positional[1]);
    return false;
}

// A folder ("DIR/") or a pattern with {label}: the label mode's files per
// label, checked once the options are read.
bool perLabelGraph(const std::string& value) {
    // GraphTarget::of in labels.cpp splits paths by the same two signs, a final slash and the
    // field {label}; a change to either must be made in both places.
    return (!value.empty() && value.back() == '/') || value.find("{label}") != std::string::npos;
}

bool parseGraph(const std::string& value, Options& o) {
    // A folder or a pattern passes even when its extension names no format. In the label mode
    // graphRefusal then checks the format again, and without --labels parseOptions refuses such
    // paths.
    if (graphFormatOf(value) == GraphFormat::Unknown && !perLabelGraph(value)) {
        std::fprintf(stderr, "fluxskel-batch: --graph needs a file ending in .swc, .vtp, .json or .csv, not '%s'.\n",
                     value.c_str());
        return false;
    }
    o.graphs.push_back(value);
    return true;
}

// The options with a value; false after printing why one is refused.
bool parseValued(OptionValue& a, Options& o) {
    // Runs before the names are compared, so each branch below can rely on a.value being filled,
    // though it may be empty.
    if (!a.need()) return false;
    if (a.name == "-o" || a.name == "--out") {
        if (a.value.empty()) {
            std::fprintf(stderr, "fluxskel-batch: the output folder must not be empty.\n");
            return false;
        }
        o.outDir = a.value;
        return true;
    }
    if (a.name == "--json") {
        o.json = a.value;
        return true;
    }
    if (a.name == "--threads") return parseThreads(a.value, o);
    if (a.name == "--prune") return parsePrune(a.value, o);
    if (a.name == "--strength") return parseStrength(a.value, o);
    if (a.name == "--graph") return parseGraph(a.value, o);
    // The remaining name is --collapse. A name added to isValued needs its own branch above, or
    // its value would be parsed as a collapse step.
    return parseCollapse(a.value, o);
}

// Must list exactly the names parseValued handles; a name not listed here never gets its value
// taken.
bool isValued(const std::string& name) {
    return name == "-o" || name == "--out" || name == "--json" || name == "--threads" || name == "--collapse" ||
           name == "--prune" || name == "--strength" || name == "--graph";
}

// argv[i] when it is one of the batch's own options ("--" among them);
// advances i past its values.
OptionParse takeBatchOption(int argc, char** argv, int& i, Options& o, bool& optionsEnded) {
    // Building this does not move i; only need() does. So when the name is not one of the batch's,
    // i still points at the option for the next parser.
    OptionValue a(argc, argv, i);
    if (a.name == "--") optionsEnded = true;
    else if (a.name == "-h" || a.name == "--help") o.help = true;
    else if (a.name == "-q" || a.name == "--quiet") o.quiet = true;
    else if (a.name == "--dump") o.dump = true;
    else if (a.name == "--verbose") o.verbose = true;
    else if (a.name == "--curve") o.run.thinning.curve = true;
    else if (a.name == "--parallel-thinning") o.run.thinning.parallel = true;
    else if (a.name == "--labels") o.run.perLabel = true;
    else if (isValued(a.name)) return parseValued(a, o) ? OptionParse::Taken : OptionParse::Bad;
    else return OptionParse::NotMine;
    // Reached by the options without a value, with i still on the option itself; the loop in
    // parseOptions moves on from there.
    return OptionParse::Taken;
}

// argv[i], an option: the batch's, the loading's or the pictures'.
// Advances i past its values. Returns 0 or the exit status.
int parseOption(int argc, char** argv, int& i, Options& o, bool& optionsEnded) {
    // The three parsers are asked in turn, and the first that knows the option settles it. Bad
    // stops the chain at once, so a known option with a wrong value is not offered to the next
    // parser or reported as unknown.
    OptionParse r = takeBatchOption(argc, argv, i, o, optionsEnded);
    if (r == OptionParse::NotMine) {
        r = takeLoadOption(argc, argv, i, o.load);
        if (r == OptionParse::NotMine) r = parseSnapshotOption(argc, argv, i, o.snapshot);
    }
    if (r == OptionParse::Taken) return 0;
    if (r == OptionParse::NotMine) std::fprintf(stderr, "fluxskel-batch: unknown option '%s' (see --help).\n", argv[i]);
    return kExitUsage;
}

}  // namespace

int parseOptions(int argc, char** argv, Options& o) {
    // Keeps the layout of argv, so that the positional list can go to the shared command line
    // check with the threshold at 1, the method at 2 and the model at 3.
    o.positional.push_back(argv[0]);
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        char* a = argv[i];
        // A lone "-" is an argument, as are negative numbers, and after "--" everything is. The
        // "--" itself still goes to parseOption, which sets the flag and adds nothing to the list.
        if (optionsEnded || a[0] != '-' || a[1] == '\0' || isNumberLike(a)) {
            o.positional.push_back(a);
            continue;
        }
        if (const int status = parseOption(argc, argv, i, o, optionsEnded)) return status;
    }
    // --spacing is the grid's and the run's: the outputs' geometry and the
    // physical units of distance, velocity and flux.
    if (o.load.overrideSpacing) {
        o.run.spacing = GridSpacing{o.load.spacing[0], o.load.spacing[1], o.load.spacing[2]};
        o.run.spacingSource = pipeline::SpacingSource::Option;
    }
    // Checked only after the loop, because --labels may follow --graph on the command line.
    for (const std::string& g : o.graphs)
        if (!o.run.perLabel && perLabelGraph(g)) {
            std::fprintf(stderr, "fluxskel-batch: --graph %s writes a file per label: it needs --labels.\n",
                         printable(g).c_str());
            return kExitUsage;
        }
    // Both checks need the complete options. The second runs only if the first passes, so at most
    // one of them refuses the command line. How many arguments were given is not checked here.
    return checkSnapshotOptions(o.snapshot) && parseThresholdQuantile(o) ? 0 : kExitUsage;
}

// The text is one printf format with three %s fields, filled in order by the program name, the
// loading options and the snapshot options. A new field needs its argument in the same position,
// and a literal percent sign must be doubled.
void printHelp(const char* program) {
    std::printf(
        "Usage: %s [options] threshold method model\n"
        "Computes the skeleton of a voxel model without a window and writes the results to files.\n"
        "  threshold  negative flux threshold of the end points (e.g. in range [-1e+3, -1e-3]),\n"
        "             or qS: the flux below which the share S of the object lies (e.g. q0.02)\n"
        "  method     0 the plain flux, any other whole number the curvature-corrected flux\n"
        "  model      a volume file; the reader is chosen by the first of \".fld\", \".vtk\",\n"
        "             \".dat\", \".nrrd\", \".nhdr\", \".nii\", \".tif\", \".mha\", \".mhd\" found in the path\n"
        "Options (before or after the arguments; \"--\" ends the options):\n"
        "  -o, --out DIR      write the results into DIR (made if missing; default: .)\n"
        "      --dump         also write distance, flux, logdensity, velocity and feature volumes\n"
        "      --collapse STEP  thin with the collapse iteration, the front advancing STEP voxels a call\n"
        "      --curve        keep the ends of curves, not of surfaces: a curve skeleton whose\n"
        "                     insignificant end branches are removed whole (with --prune, also\n"
        "                     the pruned skeleton thinned to curves)\n"
        "      --strength S   with --curve: how strongly end branches are pruned, scale-free\n"
        "                     (default 2; 0 keeps every branch of the curve thinning)\n"
        "      --prune VALUE  remove the simple voxels whose importance is below VALUE, lowest first,\n"
        "                     keeping the topology (after --collapse from the whole object); with\n"
        "                     --curve whole end branches whose importance is all below VALUE\n"
        "      --verbose      also print the collapse's statistics line of every call\n"
        "      --json FILE    also write the summary as JSON to FILE\n"
        "      --graph FILE   also write the skeleton as a graph of nodes and branches; the format\n"
        "                     by the extension: .swc, .vtp, .json or .csv (repeatable)\n"
        "      --threads N    threads of the transforms and the flux loops (default: the cores\n"
        "                     available; the results do not depend on it)\n"
        "      --parallel-thinning  thin on the --threads threads too: in buckets of flux values,\n"
        "                     each removed in subfields at once; the same topology and the same\n"
        "                     results at every thread count, but not the sequential thinning's\n"
        "%s"
        "      --labels       the model is an NRRD label volume: every non-zero label is\n"
        "                     skeletonized on its own, --threads labels at a time; writes\n"
        "                     skeleton.nrrd (the label at each skeleton voxel), importance.nrrd\n"
        "                     and labels.tsv (voxels, survivors, topology and time per label);\n"
        "                     --graph DIR/ writes DIR/L.swc per label L, --graph 'g/{label}.json'\n"
        "                     a file per label in any graph format, a .vtp, .json or .csv all\n"
        "                     labels in one file\n"
        "  -q, --quiet        print only errors\n"
        "  -h, --help         print this text\n"
        "%s"
        "Outputs: importance.fld (as the viewer's 'e' key writes it, with the border of 2),\n"
        "skeleton.nrrd (uint8, 255 on the skeleton) and importance.nrrd (float32), both on the\n"
        "input grid; --dump adds distance.nrrd, flux.nrrd, logdensity.nrrd, velocity.nrrd\n"
        "(3 floats a voxel) and feature.nrrd (3 int16 coordinates a voxel); --collapse writes\n"
        "density.nrrd instead of flux.nrrd and logdensity.nrrd.\n"
        "Each output appears whole or not at all; one run at a time writes into a folder.\n"
        "Exit status: 0 done, 1 usage, 2 no volume loaded, 3 an output could not be written\n"
        "(or another run writes into the folder), 4 the collapse did not end, 5 not enough\n"
        "memory, 255 unknown model format.\n",
        program, loadOptionsHelp(), snapshotHelp());
}

/// The cores this process may run on.
int coresAvailable() {
    cpu_set_t set;
    // Counts the affinity mask, not the machine: a process bound to 4 of 64 cores gets 4 threads.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    // Used when the mask cannot be read. hardware_concurrency may return 0 for unknown, so the
    // result is raised to at least 1.
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

// A count of 0 or less stands for no --threads option, since parseThreads accepts nothing below 1.
int runThreads(const Options& o) { return o.run.threads > 0 ? o.run.threads : coresAvailable(); }

}  // namespace batch
}  // namespace fluxskel

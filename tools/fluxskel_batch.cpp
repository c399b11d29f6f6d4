// fluxskel-batch: the skeletonizer without a window, for servers and
// pipelines.
//
//   fluxskel-batch [options] threshold method model
//
// The three arguments, the loading stage, the readers, their messages and the
// exit statuses are those of fluxskel. Then, as in the viewer: the
// marching-cubes validity test, init and hj3d (or, with --collapse, the
// collapse iteration). The results go to files; a summary with a topology
// check goes to standard output, progress to standard error when it is a
// terminal.
//
// Outputs (in the directory of -o, default the working directory):
//  - importance.fld: the importance volume exactly as the viewer's 'e' key
//    writes it ("out.fld"), byte for byte. Like the viewer's export it keeps
//    the reader's border of 2 voxels on every side, and its first header line
//    names "out.fld": the file is written as out.fld in a private temporary
//    folder and then renamed.
//  - skeleton.nrrd (uint8: 255 at the voxels that survive thinning, else 0)
//    and importance.nrrd (float32). Every NRRD output is cropped to the input
//    grid: its voxel (i, j, k) is voxel (i, j, k) of the model file. For an
//    NRRD model the outputs carry its space, space directions and origin.
//  - with --dump: distance.nrrd, flux.nrrd (dens[0]), logdensity.nrrd
//    (dens[1]), velocity.nrrd (3 float components per voxel) and feature.nrrd
//    (the nearest background voxel of each voxel as 3 int16 coordinates of
//    the input grid; the border's voxels have coordinates -2, -1 or the
//    grid's size and above).
//  - with --collapse: density.nrrd (the current density buffer) instead of
//    flux.nrrd and logdensity.nrrd.
//
// The summary counts as "end points kept" the surviving voxels that are still
// simple: the thinning kept them only by the end-point rule (every other
// survivor would break the topology if removed).
//
// --collapse STEP
//  The collapse iteration transports density along the velocity field, which
//  only hj3d computes (the unit gradient of the distance). So the tool runs
//  init and hj3d, keeps the velocity, runs init again and puts the velocity
//  back before the first call. dens_norm is set to twice the number of object
//  voxels: a removed voxel's importance b / (0.5 * dens_norm) is then the
//  share of the object's mass (one unit per voxel) that it collected.
//  collapse_iteration(STEP) is called until it returns false once the front
//  has passed the deepest voxel (max_dst); before that, a call that removes
//  nothing (a step of 0.5 or less reaches no voxel in its first calls) does
//  not end the run. Every call that returns true removes a voxel, so the
//  number of calls cannot exceed the object voxels plus the front's steps
//  through the object; that bound stops a run that does not converge (exit
//  status 4).
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "isosurface/CIsoSurface.h"
#include "skeleton/collapseSkel3d.h"
#include "tools/label_batch.h"
#include "tools/snapshot.h"
#include "tools/topology.h"
#include "volume/fatal.h"
#include "volume/hugepages.h"
#include "volume/loadModel.h"
#include "volume/nrrd.h"
#include "volume/parallel.h"

namespace {

using fluxskel::kObjectLevel;
using fluxskel::kReaderBorder;

constexpr int kExitWriteFailed = 3;
constexpr int kExitCollapseBound = 4;

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// --- standard output capture ---------------------------------------------------
// The library prints to standard output (reader messages, the collapse
// statistics). With --quiet that text is dropped; with a live progress line
// it is printed between two redraws of the line, so that they do not mix.
class StdoutCapture {
public:
    StdoutCapture() {
        std::FILE* tmp = std::tmpfile();
        if (tmp) {
            file_ = tmp;
            saved_ = dup(STDOUT_FILENO);
        }
    }
    ~StdoutCapture() {
        stop();
        if (saved_ >= 0) close(saved_);
        if (file_) std::fclose(file_);
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    void start() {
        if (!file_ || saved_ < 0 || active_) return;
        std::fflush(stdout);
        if (ftruncate(fileno(file_), 0) != 0 || lseek(fileno(file_), 0, SEEK_SET) != 0) return;
        if (dup2(fileno(file_), STDOUT_FILENO) >= 0) active_ = true;
    }
    /// Ends the capture and returns what was printed meanwhile.
    std::string stop() {
        if (!active_) return std::string();
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        active_ = false;
        std::string text;
        const off_t size = lseek(fileno(file_), 0, SEEK_END);
        if (size > 0) {
            text.resize(std::size_t(size));
            if (pread(fileno(file_), &text[0], text.size(), 0) != ssize_t(size)) text.clear();
        }
        return text;
    }

private:
    std::FILE* file_ = nullptr;
    int saved_ = -1;
    bool active_ = false;
};

// --- progress on a terminal -------------------------------------------------------
// One line per stage on standard error, redrawn in place at most ten times a
// second with the elapsed time and a count, and closed with the stage's time.
// Disabled (no output at all) when standard error is not a terminal.
class Progress {
public:
    explicit Progress(bool enabled) : enabled_(enabled) {
        if (enabled_) ticker_ = std::thread([this] { run(); });
    }
    ~Progress() {
        if (!enabled_) return;
        {
            std::lock_guard<std::mutex> lock(m_);
            quit_ = true;
        }
        cv_.notify_all();
        ticker_.join();
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void begin(const std::string& stage) {
        std::lock_guard<std::mutex> lock(m_);
        stage_ = stage;
        detail_.clear();
        start_ = Clock::now();
        active_ = true;
        drawLocked();
    }
    void detail(const std::string& text) {
        std::lock_guard<std::mutex> lock(m_);
        detail_ = text;
        if (Clock::now() - lastDraw_ >= std::chrono::milliseconds(100)) drawLocked();
    }
    /// Prints text (captured standard output) above the live line.
    void print(const std::string& text) {
        if (text.empty()) return;
        std::lock_guard<std::mutex> lock(m_);
        if (drawn_) std::fputs("\r\033[K", stderr), std::fflush(stderr), drawn_ = false;
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
    void end(double secs) {
        std::lock_guard<std::mutex> lock(m_);
        if (!enabled_ || !active_) return;
        std::fprintf(stderr, "\r\033[K%s: %.3f s\n", stage_.c_str(), secs);
        std::fflush(stderr);
        active_ = false;
        drawn_ = false;
    }
    /// Takes the live line away (before a fatal diagnostic).
    void clear() {
        if (!enabled_) return;
        std::lock_guard<std::mutex> lock(m_);
        if (drawn_) std::fputs("\r\033[K", stderr);
        drawn_ = false;
        active_ = false;
    }
    bool enabled() const { return enabled_; }

private:
    void drawLocked() {
        if (!enabled_ || !active_) return;
        std::fprintf(stderr, "\r\033[K%s... %.1f s%s%s", stage_.c_str(), seconds(start_), detail_.empty() ? "" : ", ",
                     detail_.c_str());
        std::fflush(stderr);
        drawn_ = true;
        lastDraw_ = Clock::now();
    }
    void run() {
        std::unique_lock<std::mutex> lock(m_);
        while (!quit_) {
            cv_.wait_for(lock, std::chrono::milliseconds(100));
            if (!quit_ && active_ && Clock::now() - lastDraw_ >= std::chrono::milliseconds(100)) drawLocked();
        }
    }

    const bool enabled_;
    std::thread ticker_;
    std::mutex m_;
    std::condition_variable cv_;
    bool quit_ = false, active_ = false, drawn_ = false;
    std::string stage_, detail_;
    Clock::time_point start_, lastDraw_;
};

// The count of the thinning on the progress line: voxels removed of the object.
struct ThinningProgress {
    Progress* progress;
    long long objectVoxels;

    static void report(long long removed, void* context) {
        const ThinningProgress& t = *static_cast<const ThinningProgress*>(context);
        char text[96];
        const double share = t.objectVoxels > 0 ? 100.0 * double(removed) / double(t.objectVoxels) : 100.0;
        std::snprintf(text, sizeof text, "removed %lld of %lld object voxels (%.0f%%)", removed, t.objectVoxels,
                      share);
        t.progress->detail(text);
    }
};

// What the fatal handler must tidy before the diagnostic: the capture (its
// text is printed first) and the live progress line.
StdoutCapture* g_capture = nullptr;
Progress* g_progress = nullptr;
fluxskel::FatalHandler g_previousFatal = nullptr;

[[noreturn]] void batchFatal(const char* unit, const char* operation, const char* condition, const char* detail) {
    if (g_capture) {
        const std::string text = g_capture->stop();
        if (g_progress) g_progress->clear();
        std::fwrite(text.data(), 1, text.size(), stdout);
    } else if (g_progress) {
        g_progress->clear();
    }
    std::fflush(stdout);
    g_previousFatal(unit, operation, condition, detail);
    std::abort();
}

// --- options ----------------------------------------------------------------------
struct Options {
    std::string outDir = ".";
    std::string json;
    bool dump = false;
    bool quiet = false;
    bool help = false;
    bool collapse = false;
    float step = 0;
    fluxskel::SnapshotRequest snapshot;
    int threads = 0;  // 0: the cores available
    bool labels = false;
    fluxskel::GridSpacing spacing;
    std::vector<char*> positional;  // argv[0] first
};

void printHelp(const char* program) {
    std::printf(
        "Usage: %s [options] threshold method model\n"
        "Computes the skeleton of a voxel model without a window and writes the results to files.\n"
        "  threshold  negative flux threshold of the end points (e.g. in range [-1e+3, -1e-3])\n"
        "  method     0 the plain flux, any other value the curvature-corrected flux\n"
        "  model      a volume file; the reader is chosen by the first of \".fld\", \".vtk\",\n"
        "             \".dat\", \".nrrd\" found in the path\n"
        "Options (before or after the arguments; \"--\" ends the options):\n"
        "  -o, --out DIR      write the results into DIR (made if missing; default: .)\n"
        "      --dump         also write distance, flux, logdensity, velocity and feature volumes\n"
        "      --collapse STEP  thin with the collapse iteration, the front advancing STEP voxels a call\n"
        "      --json FILE    also write the summary as JSON to FILE\n"
        "      --threads N    threads of the transforms and the flux loops (default: the cores\n"
        "                     available; the results do not depend on it)\n"
        "      --spacing SX SY SZ  physical voxel size along x, y and z: distance, velocity and\n"
        "                     flux in physical units (plain flux, no --collapse; default 1 1 1)\n"
        "      --labels       the model is an NRRD label volume: every non-zero label is\n"
        "                     skeletonized on its own, --threads labels at a time; writes\n"
        "                     skeleton.nrrd (the label at each skeleton voxel), importance.nrrd\n"
        "                     and labels.tsv (voxels, survivors, topology and time per label)\n"
        "  -q, --quiet        print only errors\n"
        "  -h, --help         print this text\n"
        "%s"
        "Outputs: importance.fld (as the viewer's 'e' key writes it, with the border of 2),\n"
        "skeleton.nrrd (uint8, 255 on the skeleton) and importance.nrrd (float32), both on the\n"
        "input grid; --dump adds distance.nrrd, flux.nrrd, logdensity.nrrd, velocity.nrrd\n"
        "(3 floats a voxel) and feature.nrrd (3 int16 coordinates a voxel); --collapse writes\n"
        "density.nrrd instead of flux.nrrd and logdensity.nrrd.\n"
        "Exit status: 0 done, 1 usage, 2 no volume loaded, 3 an output could not be written,\n"
        "4 the collapse did not end, 255 unknown model format.\n",
        program, fluxskel::snapshotHelp());
}

/// A negative number (the threshold, or a method such as -1) is an argument,
/// not an option: "-5", "-.5", "-1e3", "-inf".
bool isNumberLike(const char* a) {
    if (a[0] != '-') return false;
    if (std::isdigit(static_cast<unsigned char>(a[1])) || a[1] == '.') return true;
    char* end = nullptr;
    std::strtod(a, &end);
    return end != a && *end == '\0';
}

/// The cores this process may run on.
int coresAvailable() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

/// --spacing SX SY SZ: three finite positive numbers after argv[i]; i
/// moves past them.
bool parseSpacing(int argc, char** argv, int& i, fluxskel::GridSpacing& out) {
    double v[3];
    for (int k = 0; k < 3; ++k) {
        char* end = nullptr;
        const char* text = i + 1 + k < argc ? argv[i + 1 + k] : "";
        v[k] = std::strtod(text, &end);
        if (*text == '\0' || *end != '\0' || !(v[k] > 0) || !std::isfinite(v[k])) {
            std::fprintf(stderr, "fluxskel-batch: --spacing needs three positive numbers SX SY SZ, not '%s'.\n", text);
            return false;
        }
    }
    out = fluxskel::GridSpacing{v[0], v[1], v[2]};
    i += 3;
    return true;
}

/// The combinations the options cannot run: the corrected method and the
/// collapse scheme step on the grid; labels are thinned by hj3d.
bool optionsFit(const Options& o, bool corrected) {
    const char* why = nullptr;
    if (!o.spacing.isUnit() && corrected)
        why = "--spacing other than 1 1 1 needs the plain flux (method 0), not the curvature-corrected one";
    else if (!o.spacing.isUnit() && o.collapse)
        why = "--spacing other than 1 1 1 cannot run the collapse scheme";
    else if (o.labels && o.collapse)
        why = "--labels cannot run the collapse scheme";
    else if (o.labels && (!o.snapshot.path.empty() || o.dump || !o.json.empty()))
        why = "--labels writes its skeleton, importance and table only (no snapshot, --dump or --json)";
    if (why != nullptr) std::fprintf(stderr, "fluxskel-batch: %s.\n", why);
    return why == nullptr;
}

/// Returns -1 when the options are fine, otherwise the exit status.
int parseOptions(int argc, char** argv, Options& o) {
    o.positional.push_back(argv[0]);
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        char* a = argv[i];
        if (optionsEnded || a[0] != '-' || a[1] == '\0' || isNumberLike(a)) {
            o.positional.push_back(a);
            continue;
        }
        std::string name = a, value;
        bool hasValue = false;
        const std::size_t eq = name.find('=');
        if (name.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        auto needValue = [&]() -> bool {
            if (hasValue) return true;
            if (i + 1 >= argc) {
                std::fprintf(stderr, "fluxskel-batch: option %s needs a value (see --help).\n", name.c_str());
                return false;
            }
            value = argv[++i];
            return true;
        };
        if (name == "--") {
            optionsEnded = true;
        } else if (name == "-h" || name == "--help") {
            o.help = true;
        } else if (name == "-q" || name == "--quiet") {
            o.quiet = true;
        } else if (name == "--dump") {
            o.dump = true;
        } else if (name == "-o" || name == "--out") {
            if (!needValue()) return fluxskel::kExitUsage;
            if (value.empty()) {
                std::fprintf(stderr, "fluxskel-batch: the output folder must not be empty.\n");
                return fluxskel::kExitUsage;
            }
            o.outDir = value;
        } else if (name == "--json") {
            if (!needValue()) return fluxskel::kExitUsage;
            o.json = value;
        } else if (name == "--threads") {
            if (!needValue()) return fluxskel::kExitUsage;
            char* end = nullptr;
            const long n = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || n < 1 || n > 1024) {
                std::fprintf(stderr, "fluxskel-batch: --threads needs a count from 1 to 1024, not '%s'.\n",
                             value.c_str());
                return fluxskel::kExitUsage;
            }
            o.threads = int(n);
        } else if (name == "--labels") {
            o.labels = true;
        } else if (name == "--spacing") {
            if (!parseSpacing(argc, argv, i, o.spacing)) return fluxskel::kExitUsage;
        } else if (name == "--collapse") {
            if (!needValue()) return fluxskel::kExitUsage;
            char* end = nullptr;
            const double step = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || !(step > 0) || !std::isfinite(float(step))) {
                std::fprintf(stderr, "fluxskel-batch: --collapse needs a positive step in voxels, not '%s'.\n",
                             value.c_str());
                return fluxskel::kExitUsage;
            }
            o.collapse = true;
            o.step = float(step);
        } else if (const int r = fluxskel::parseSnapshotOption(argc, argv, i, o.snapshot); r != 0) {
            if (r < 0) return fluxskel::kExitUsage;
        } else {
            std::fprintf(stderr, "fluxskel-batch: unknown option '%s' (see --help).\n", a);
            return fluxskel::kExitUsage;
        }
    }
    if (!fluxskel::checkSnapshotOptions(o.snapshot)) return fluxskel::kExitUsage;
    return -1;
}

// --- files ------------------------------------------------------------------------------
std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

/// Makes the folder and its missing parents.
bool makeFolder(const std::string& dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const std::size_t slash = dir.find_last_of('/', dir.size() > 1 ? dir.size() - 2 : 0);
    if (slash != std::string::npos && slash > 0 && !makeFolder(dir.substr(0, slash))) return false;
    return mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST;
}

/// Writes the importance as the viewer's export does, header line
/// "# AVS field file out.fld" included, then gives it its name.
bool exportImportanceFld(Volume<float>& imp, const std::string& dir, const std::string& target) {
    std::string tmpl = joinPath(dir, ".fluxskel-batch-XXXXXX");
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        std::fprintf(stderr, "fluxskel-batch: cannot make a temporary folder in %s: %s.\n", dir.c_str(),
                     std::strerror(errno));
        return false;
    }
    const std::string tmp = buf.data();
    const int here = open(".", O_RDONLY | O_DIRECTORY);
    bool ok = here >= 0 && chdir(tmp.c_str()) == 0;
    if (ok) {
        ok = imp.exportAVSField("out.fld");
        if (fchdir(here) != 0) {
            std::fprintf(stderr, "fluxskel-batch: cannot return to the working folder.\n");
            std::exit(kExitWriteFailed);
        }
    }
    if (here >= 0) close(here);
    const std::string written = joinPath(tmp, "out.fld");
    if (ok && std::rename(written.c_str(), target.c_str()) != 0) {
        std::fprintf(stderr, "fluxskel-batch: cannot write %s: %s.\n", target.c_str(), std::strerror(errno));
        ok = false;
    }
    std::remove(written.c_str());
    rmdir(tmp.c_str());
    return ok;
}

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string jsonNumber(double v) {
    if (!std::isfinite(v)) return "null";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

long peakMemoryKiB() {
    struct rusage ru;
    return getrusage(RUSAGE_SELF, &ru) == 0 ? ru.ru_maxrss : 0;  // KiB on Linux
}

struct Stage {
    std::string name, key;
    double secs;
};

struct Summary {
    std::string path;
    int dims[3] = {0, 0, 0};  // the input grid, without the border
    float threshold = 0;
    bool corrected = false;
    bool collapse = false;
    float step = 0;
    long long collapseCalls = 0;
    float densNorm = 0;
    long long surviving = 0, endPoints = 0;
    fluxskel::ObjectTopology input, result;
    std::vector<Stage> stages;
    long peakKiB = 0;
    std::vector<std::string> outputs;
};

std::string componentsText(long long n) {
    return std::to_string(n) + (n == 1 ? " component" : " components");
}

void printSummary(const Summary& s) {
    std::printf("fluxskel-batch summary\n");
    std::printf("  input:              %s, %d x %d x %d voxels\n", s.path.c_str(), s.dims[0], s.dims[1], s.dims[2]);
    if (s.collapse)
        std::printf("  scheme:             collapse iteration, step %g, %lld calls, dens_norm %g\n", double(s.step),
                    s.collapseCalls, double(s.densNorm));
    else
        std::printf("  scheme:             flux-ordered thinning, %s flux, threshold %g\n",
                    s.corrected ? "curvature-corrected" : "plain", double(s.threshold));
    std::printf("  object voxels:      %lld\n", s.input.voxels);
    std::printf("  surviving voxels:   %lld\n", s.surviving);
    // The collapse scheme has no end-point rule: there the count is of the
    // simple voxels that the last calls left.
    std::printf(s.collapse ? "  simple voxels left: %lld\n" : "  end points kept:    %lld\n", s.endPoints);
    for (const Stage& st : s.stages) {
        const std::string label = "time " + st.name + ":";
        std::printf("  %-34s %.3f s\n", label.c_str(), st.secs);
    }
    std::printf("  peak memory:        %.1f MiB\n", s.peakKiB / 1024.0);
    std::printf("  input topology:     %s, Euler number %lld\n", componentsText(s.input.components).c_str(),
                s.input.euler);
    std::printf("  result topology:    %s, Euler number %lld\n", componentsText(s.result.components).c_str(),
                s.result.euler);
    for (const std::string& o : s.outputs) std::printf("  wrote %s\n", o.c_str());
}

std::string topologyWarning(const Summary& s) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "WARNING: THE TOPOLOGY CHANGED: the input has %lld components and Euler number %lld, "
                  "the result %lld components and Euler number %lld.",
                  s.input.components, s.input.euler, s.result.components, s.result.euler);
    return buf;
}

std::string summaryJson(const Summary& s) {
    std::string j = "{\n";
    j += "  \"input\": {\"path\": " + jsonString(s.path) + ", \"size\": [" + std::to_string(s.dims[0]) + ", " +
         std::to_string(s.dims[1]) + ", " + std::to_string(s.dims[2]) + "]},\n";
    j += "  \"threshold\": " + jsonNumber(s.threshold) + ",\n";
    j += std::string("  \"method\": ") + (s.corrected ? "\"curvature-corrected\"" : "\"plain\"") + ",\n";
    if (s.collapse) {
        j += "  \"scheme\": \"collapse\",\n";
        j += "  \"collapse\": {\"step\": " + jsonNumber(s.step) + ", \"calls\": " + std::to_string(s.collapseCalls) +
             ", \"dens_norm\": " + jsonNumber(s.densNorm) + "},\n";
    } else {
        j += "  \"scheme\": \"hj3d\",\n";
    }
    j += "  \"object_voxels\": " + std::to_string(s.input.voxels) + ",\n";
    j += "  \"surviving_voxels\": " + std::to_string(s.surviving) + ",\n";
    j += std::string(s.collapse ? "  \"simple_voxels_left\": " : "  \"end_points_kept\": ") +
         std::to_string(s.endPoints) + ",\n";
    j += "  \"seconds\": {";
    for (std::size_t i = 0; i < s.stages.size(); ++i)
        j += (i ? ", " : "") + jsonString(s.stages[i].key) + ": " + jsonNumber(s.stages[i].secs);
    j += "},\n";
    j += "  \"peak_memory_kib\": " + std::to_string(s.peakKiB) + ",\n";
    j += "  \"topology\": {\"input\": {\"components\": " + std::to_string(s.input.components) +
         ", \"euler\": " + std::to_string(s.input.euler) + "}, \"result\": {\"components\": " +
         std::to_string(s.result.components) + ", \"euler\": " + std::to_string(s.result.euler) +
         "}, \"preserved\": " + (s.input.sameAs(s.result) ? "true" : "false") + "},\n";
    j += "  \"outputs\": [";
    for (std::size_t i = 0; i < s.outputs.size(); ++i) j += (i ? ", " : "") + jsonString(s.outputs[i]);
    j += "]\n}\n";
    return j;
}

bool writeText(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "fluxskel-batch: cannot write %s: %s.\n", path.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) std::fprintf(stderr, "fluxskel-batch: writing %s failed.\n", path.c_str());
    return ok;
}

// The skeletonizer: one object for the process, as in the viewer.
collapseSkel3d skel;

/// The outputs of the run, cropped to the input grid.
bool writeOutputs(const Options& o, const fluxskel::NrrdGeometry& geometry, Summary& s) {
    const int b = kReaderBorder;
    const int W = skel.thin_img.getWidth(), H = skel.thin_img.getHeight(), D = skel.thin_img.getDepth();
    auto layout = [&](fluxskel::NrrdType type, int components, const char* content) {
        fluxskel::NrrdLayout L;
        L.type = type;
        L.components = components;
        L.sizes[0] = W - 2 * b;
        L.sizes[1] = H - 2 * b;
        L.sizes[2] = D - 2 * b;
        L.content = content;
        L.geometry = geometry;
        return L;
    };
    auto done = [&](const std::string& path, bool ok) {
        if (ok) s.outputs.push_back(path);
        return ok;
    };
    const std::string fld = joinPath(o.outDir, "importance.fld");
    if (!done(fld, exportImportanceFld(skel.imp, o.outDir, fld))) return false;

    const std::string skeleton = joinPath(o.outDir, "skeleton.nrrd");
    if (!done(skeleton, fluxskel::writeNRRD(skeleton, layout(fluxskel::NrrdType::UInt8, 1, "skeleton"),
                                            [&](int y, int z, void* row) {
                                                const unsigned char* src = skel.thin_img[z + b][y + b] + b;
                                                unsigned char* dst = static_cast<unsigned char*>(row);
                                                for (int x = 0; x < W - 2 * b; ++x) dst[x] = src[x] ? 255 : 0;
                                            })))
        return false;
    auto scalar = [&](const char* name, const Volume<float>& v) {
        const std::string path = joinPath(o.outDir, std::string(name) + ".nrrd");
        return done(path, fluxskel::writeNRRD(path, v, b, name, geometry));
    };
    if (!scalar("importance", skel.imp)) return false;
    if (o.collapse) {
        // The current density buffer: dens[1] when iter is even, as the viewer shows it.
        if (!scalar("density", skel.dens[skel.iter % 2 == 0 ? 1 : 0])) return false;
    }
    if (!o.dump) return true;
    if (!scalar("distance", skel.dist)) return false;
    if (!o.collapse && (!scalar("flux", skel.dens[0]) || !scalar("logdensity", skel.dens[1]))) return false;

    const std::string velocity = joinPath(o.outDir, "velocity.nrrd");
    if (!done(velocity, fluxskel::writeNRRD(velocity, layout(fluxskel::NrrdType::Float32, 3, "velocity"),
                                            [&](int y, int z, void* row) {
                                                const float* vx = skel.vx[z + b][y + b] + b;
                                                const float* vy = skel.vy[z + b][y + b] + b;
                                                const float* vz = skel.vz[z + b][y + b] + b;
                                                float* dst = static_cast<float*>(row);
                                                for (int x = 0; x < W - 2 * b; ++x) {
                                                    dst[3 * x] = vx[x];
                                                    dst[3 * x + 1] = vy[x];
                                                    dst[3 * x + 2] = vz[x];
                                                }
                                            })))
        return false;
    // ft holds linear indices z + D*(y + H*x) of the bordered grid.
    const std::string feature = joinPath(o.outDir, "feature.nrrd");
    return done(feature, fluxskel::writeNRRD(feature, layout(fluxskel::NrrdType::Int16, 3, "feature"),
                                             [&](int y, int z, void* row) {
                                                 const int* src = skel.ft[z + b][y + b] + b;
                                                 std::int16_t* dst = static_cast<std::int16_t*>(row);
                                                 for (int x = 0; x < W - 2 * b; ++x) {
                                                     const long long f = src[x];
                                                     dst[3 * x] = std::int16_t(f / D / H - b);
                                                     dst[3 * x + 1] = std::int16_t((f / D) % H - b);
                                                     dst[3 * x + 2] = std::int16_t(f % D - b);
                                                 }
                                             }));
}

/// The label mode: the three arguments, then the whole run by runLabelBatch.
int runLabels(Options& o) {
    if (const int status = fluxskel::checkCommandLine(int(o.positional.size()), o.positional.data()); status != 0)
        return status;
    const bool corrected = std::atof(o.positional[2]) != 0;
    if (!optionsFit(o, corrected)) return fluxskel::kExitUsage;
    if (!makeFolder(o.outDir)) {
        std::fprintf(stderr, "fluxskel-batch: cannot make the output folder %s.\n", o.outDir.c_str());
        return kExitWriteFailed;
    }
    fluxskel::LabelBatchOptions lo;
    lo.model = o.positional[3];
    lo.outDir = o.outDir;
    lo.threshold = float(std::atof(o.positional[1]));
    lo.corrected = corrected;
    lo.spacing = o.spacing;
    lo.threads = o.threads > 0 ? o.threads : coresAvailable();
    lo.quiet = o.quiet;
    return fluxskel::runLabelBatch(lo);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (const int status = parseOptions(argc, argv, o); status >= 0) return status;
    if (o.help) {
        printHelp(argv[0]);
        return 0;
    }
    if (o.labels) return runLabels(o);
    fluxskel::setWorkerThreads(o.threads > 0 ? o.threads : coresAvailable());
    const bool showProgress = !o.quiet && isatty(STDERR_FILENO);
    Progress progress(showProgress);
    StdoutCapture capture;
    g_capture = &capture;
    g_progress = &progress;
    g_previousFatal = fluxskel::setFatalHandler(batchFatal);
    // Library output goes through the capture when it must not reach the
    // terminal directly: dropped with --quiet, printed above the live line.
    const bool capturing = o.quiet || showProgress;
    auto relay = [&](const std::string& text) {
        if (!o.quiet) progress.print(text);
    };

    Summary s;
    s.collapse = o.collapse;
    s.step = o.step;
    auto stageDone = [&](const char* name, const char* key, Clock::time_point t0) {
        const double secs = seconds(t0);
        progress.end(secs);
        s.stages.push_back(Stage{name, key, secs});
    };

    // Loading: the same stage as fluxskel's, on the three arguments.
    Clock::time_point t0 = Clock::now();
    progress.begin("loading");
    fluxskel::LoadedModel model;
    if (capturing) capture.start();
    const int loaded = fluxskel::loadModel(int(o.positional.size()), o.positional.data(), model);
    if (capturing) {
        const std::string text = capture.stop();
        if (loaded != 0) {
            progress.clear();
            std::fwrite(text.data(), 1, text.size(), stdout);  // the reason, also with --quiet
        } else {
            relay(text);
        }
    }
    if (loaded != 0) return loaded;
    if (!optionsFit(o, model.corrected)) return fluxskel::kExitUsage;
    skel.spacing = o.spacing;
    stageDone("loading", "loading", t0);
    s.path = model.path;
    s.threshold = model.threshold;
    s.corrected = model.corrected;
    s.dims[0] = model.width - 2 * kReaderBorder;
    s.dims[1] = model.height - 2 * kReaderBorder;
    s.dims[2] = model.depth - 2 * kReaderBorder;
    // The output folder before the long stages, so that a wrong one fails at once.
    if (!makeFolder(o.outDir)) {
        progress.clear();
        std::fprintf(stderr, "fluxskel-batch: cannot make the output folder %s.\n", o.outDir.c_str());
        return kExitWriteFailed;
    }
    fluxskel::NrrdGeometry geometry;
    if (fluxskel::modelFormat(model.path) == fluxskel::ModelFormat::NRRD) {
        fluxskel::NrrdHeader header;
        std::string error;
        if (fluxskel::readNRRDHeader(model.path, header, error)) geometry = header.geometry;
    }

    t0 = Clock::now();
    progress.begin("input topology");
    s.input = fluxskel::objectTopology(model.volume, kObjectLevel);
    stageDone("input topology", "input_topology", t0);

    // The surface test, as in the viewer.
    t0 = Clock::now();
    progress.begin("surface test");
    {
        CIsoSurface<unsigned char> surf;
        surf.GenerateSurface(model.flat.data(), static_cast<unsigned char>(kObjectLevel),
                             static_cast<std::uint32_t>(model.width - 1), static_cast<std::uint32_t>(model.height - 1),
                             static_cast<std::uint32_t>(model.depth - 1), 1.0f, 1.0f, 1.0f);
        if (!surf.IsSurfaceValid()) {
            progress.clear();
            std::puts("\tCIsoSurface: Couldn't generate a valid surface. Exiting.");
            return 0;
        }
    }
    std::vector<unsigned char>().swap(model.flat);
    stageDone("surface test", "surface_test", t0);

    // The skeletonizer's volumes, about 37 bytes a voxel, on huge pages.
    fluxskel::preferHugePages(std::size_t(model.width) * model.height * model.depth * 37);

    t0 = Clock::now();
    progress.begin("feature transform and init");
    skel.init(model.volume, kObjectLevel, model.nseeds, model.seedpos.get(), model.seedvec.get());
    skel.iter = 0;
    skel.curr_dst = 0;
    stageDone("feature transform and init", "init", t0);

    t0 = Clock::now();
    progress.begin(o.collapse ? "velocity (flux and thinning)" : "flux and thinning");
    ThinningProgress thinning{&progress, s.input.voxels};
    if (progress.enabled()) {
        skel.thinning_progress = &ThinningProgress::report;
        skel.thinning_progress_context = &thinning;
    }
    skel.hj3d(model.corrected, model.threshold);
    skel.thinning_progress = nullptr;
    stageDone(o.collapse ? "velocity (flux and thinning)" : "flux and thinning",
              o.collapse ? "velocity" : "flux_and_thinning", t0);

    int status = 0;
    if (o.collapse) {
        t0 = Clock::now();
        progress.begin("collapse init");
        Volume<float> vx, vy, vz;
        vx.slices.swap(skel.vx.slices);
        vy.slices.swap(skel.vy.slices);
        vz.slices.swap(skel.vz.slices);
        skel.init(model.volume, kObjectLevel, model.nseeds, model.seedpos.get(), model.seedvec.get());
        skel.vx.slices.swap(vx.slices);
        skel.vy.slices.swap(vy.slices);
        skel.vz.slices.swap(vz.slices);
        skel.iter = 0;
        skel.curr_dst = 0;
        // Importance b / (0.5 * dens_norm) = b / object voxels: the share of
        // the object's unit-per-voxel mass that a removed voxel carried.
        skel.dens_norm = 2.0f * float(s.input.voxels > 0 ? s.input.voxels : 1);
        s.densNorm = skel.dens_norm;
        stageDone("collapse init", "collapse_init", t0);

        t0 = Clock::now();
        progress.begin("collapse");
        const double frontSteps = std::ceil((double(skel.max_dst) + 1.0) / double(o.step));
        const long long bound = s.input.voxels + (long long)std::min(frontSteps, 1e12) + 2;
        bool converged = false;
        while (s.collapseCalls < bound) {
            const float before = skel.curr_dst;
            if (capturing) capture.start();
            const bool removed = skel.collapse_iteration(o.step);
            if (capturing) relay(capture.stop());
            ++s.collapseCalls;
            char text[96];
            const double share = skel.max_dst > 0 ? std::min(100.0, 100.0 * skel.curr_dst / skel.max_dst) : 100.0;
            std::snprintf(text, sizeof text, "call %lld, front %.2f of %.2f (%.0f%%)", s.collapseCalls,
                          double(skel.curr_dst), double(skel.max_dst), share);
            progress.detail(text);
            // Until the front has passed the deepest voxel, a call that
            // removes nothing does not end the run, as long as the front moves.
            const bool frontInside = before <= skel.max_dst && skel.curr_dst > before;
            if (!removed && !frontInside) {
                converged = true;
                break;
            }
        }
        stageDone("collapse", "collapse", t0);
        if (!converged) {
            std::fprintf(stderr, "fluxskel-batch: the collapse iteration did not end within %lld calls.\n", bound);
            status = kExitCollapseBound;
        }
    }
    model.releaseInput();

    t0 = Clock::now();
    progress.begin("result topology");
    s.result = fluxskel::objectTopology(skel.thin_img, 0);
    s.surviving = s.result.voxels;
    // Surviving voxels that are still simple stay only by the end-point rule.
    const int W = skel.thin_img.getWidth(), H = skel.thin_img.getHeight(), D = skel.thin_img.getDepth();
    for (int z = 1; z < D - 1; ++z)
        for (int y = 1; y < H - 1; ++y)
            for (int x = 1; x < W - 1; ++x)
                if (skel.thin_img[z][y][x] && skel.isSimple(x, y, z, skel.thin_img)) ++s.endPoints;
    stageDone("result topology", "result_topology", t0);

    t0 = Clock::now();
    progress.begin("writing");
    if (capturing) capture.start();
    const bool written = writeOutputs(o, geometry, s);
    if (capturing) relay(capture.stop());
    if (!written) {
        progress.clear();
        return kExitWriteFailed;
    }
    stageDone("writing", "writing", t0);
    if (!o.snapshot.path.empty()) {
        t0 = Clock::now();
        progress.begin("snapshot");
        if (capturing) capture.start();
        const bool drawn = fluxskel::writeSnapshot(o.snapshot, skel, model.maxDepth);
        if (capturing) relay(capture.stop());
        if (!drawn) {
            progress.clear();
            return kExitWriteFailed;
        }
        stageDone("snapshot", "snapshot", t0);
        s.outputs.push_back(o.snapshot.path);
    }
    s.peakKiB = peakMemoryKiB();

    g_capture = nullptr;
    if (!o.quiet) printSummary(s);
    const bool preserved = s.input.sameAs(s.result);
    if (!preserved) {
        const std::string warning = topologyWarning(s);
        if (!o.quiet) std::printf("%s\n", warning.c_str());
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", warning.c_str());
    }
    if (!o.json.empty() && !writeText(o.json, summaryJson(s))) return kExitWriteFailed;
    std::fflush(stdout);
    return status;
}

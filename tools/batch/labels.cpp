#include "tools/batch/labels.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graph/graph_files.h"
#include "pipeline/pipeline.h"
#include "process/atomic_file.h"
#include "process/memory_budget.h"
#include "process/printable.h"
#include "tools/batch/outputs.h"
#include "tools/label_skeletons.h"
#include "pipeline/command_line.h"

namespace fluxskel {
namespace batch {

namespace {

using Clock = std::chrono::steady_clock;

/// Text written whole or not at all, never through a link.
bool writeTextFile(const std::string& path, const std::string& text) {
    std::string error;
    if (writeFileAtomically(path, text, error)) return true;
    std::fprintf(stderr, "fluxskel-batch: cannot write %s: %s.\n", printable(path).c_str(), error.c_str());
    return false;
}

bool writeVolumes(const std::string& dir, const LabelVolume& v, const LabelRun& r) {
    std::uint32_t largest = 0;
    for (const LabelSkeleton& l : r.labels) largest = std::max(largest, l.box.label);
    NrrdLayout L;
    L.sizes[0] = v.w;
    L.sizes[1] = v.h;
    L.sizes[2] = v.d;
    L.geometry = v.geometry;
    L.type = largest > 0xffff ? NrrdType::UInt32 : NrrdType::UInt16;
    L.content = "skeleton labels";
    const bool wide = L.type == NrrdType::UInt32;
    // writeNRRD writes whole files or none.
    const bool labelsOk = writeNRRD(joinPath(dir, "skeleton.nrrd"), L, [&](int y, int z, void* row) {
        if (wide)
            skeletonRow(r, v, y, z, static_cast<std::uint32_t*>(row));
        else
            skeletonRow(r, v, y, z, static_cast<std::uint16_t*>(row));
    });
    if (!labelsOk) return false;
    L.type = NrrdType::Float32;
    L.content = "importance";
    return writeNRRD(joinPath(dir, "importance.nrrd"), L,
                     [&](int y, int z, void* row) { skeletonRow(r, v, y, z, static_cast<float*>(row)); });
}

const char* const kTableHeader =
    "label\tvoxels\tsurvivors\tcomponents_before\teuler_before\tcomponents_after\teuler_after\tseconds\n";

std::string tableLine(const LabelSkeleton& l) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "%u\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\t%.4f\n", l.box.label, l.box.voxels,
                  l.survivors, l.before.components, l.before.euler, l.after.components, l.after.euler, l.seconds);
    return buf;
}

bool writeTable(const std::string& dir, const LabelRun& r) {
    std::string text = kTableHeader;
    for (const LabelSkeleton& l : r.labels) text += tableLine(l);
    return writeTextFile(joinPath(dir, "labels.tsv"), text);
}

/// What the label mode runs: the three arguments and the options.
struct LabelJob {
    std::string model;
    pipeline::RunOptions run;  ///< threshold, method, spacing
    int threads = 1;           ///< labels at a time
    std::vector<std::string> graphs;  ///< --graph files (.csv)
};

/// The branch tables of the labels' graphs, rows without the header, by
/// label; filled from the worker threads.
struct GraphRows {
    std::mutex m;
    std::map<std::uint32_t, std::string> rows;
    GraphTotals totals;
};

/// The graph of one label's skeleton as branch-table rows with the label in
/// front; positions on the label volume's grid (spacing * voxel index).
void addGraph(const LabelBox& box, collapseSkel3d& sk, const GridSpacing& spacing, GraphRows& out) {
    GridGeometry grid;
    const double s[3] = {spacing.x, spacing.y, spacing.z};
    for (int a = 0; a < 3; ++a) {
        grid.spacing[a] = s[a];
        grid.origin[a] = s[a] * box.lo[a];
    }
    grid.physicalDistance = true;  // measured with the spacing
    const SkeletonGraph g = buildSkeletonGraph(sk.thin_img, sk.dist, sk.imp, kReaderBorder, grid);
    const std::string table = graphCsv(g);
    std::string rows;
    const std::string label = std::to_string(box.label) + ",";
    for (std::size_t at = table.find('\n') + 1; at < table.size();) {
        const std::size_t end = table.find('\n', at);
        rows += label + table.substr(at, end + 1 - at);
        at = end + 1;
    }
    std::lock_guard<std::mutex> lock(out.m);
    out.rows[box.label] = std::move(rows);
    out.totals.branches += g.totals.branches;
    out.totals.length += g.totals.length;
}

/// The labels' branch table: "label," and the graph unit's columns; branch
/// and node numbers count within each label.
bool writeGraphTables(const std::vector<std::string>& paths, const GraphRows& g) {
    std::string text = "label," + graphCsv(SkeletonGraph());
    for (const auto& e : g.rows) text += e.second;
    for (const std::string& path : paths)
        if (!writeTextFile(path, text)) return false;
    return true;
}

void printSummary(const LabelJob& o, const LabelVolume& v, const LabelRun& r, const GraphTotals* graph,
                  double runSeconds, double totalSeconds) {
    long long voxels = 0, survivors = 0, kept = 0;
    for (const LabelSkeleton& l : r.labels) {
        voxels += l.box.voxels;
        survivors += l.survivors;
        kept += l.before.sameAs(l.after);
    }
    std::printf("fluxskel-batch labels summary\n");
    std::printf("  input:              %s, %d x %d x %d voxels, spacing %g %g %g\n", o.model.c_str(), v.w, v.h, v.d,
                o.run.spacing.x, o.run.spacing.y, o.run.spacing.z);
    std::printf("  scheme:             flux-ordered thinning per label, %s flux, threshold %g\n",
                o.run.corrected ? "curvature-corrected" : "plain", double(o.run.threshold));
    std::printf("  labels:             %zu, %lld object voxels, %lld surviving voxels\n", r.labels.size(), voxels,
                survivors);
    std::printf("  topology kept:      %lld of %zu labels\n", kept, r.labels.size());
    if (graph != nullptr)
        std::printf("  graph:              %lld branches, total length %.6g\n", graph->branches, graph->length);
    std::printf("  time skeletons:     %.3f s on %d threads\n", runSeconds, o.threads);
    std::printf("  time in all:        %.3f s\n", totalSeconds);
    std::printf("  peak memory:        %.1f MiB\n", peakResidentKiB() / 1024.0);
    std::printf("%s", kTableHeader);
    for (const LabelSkeleton& l : r.labels) std::printf("%s", tableLine(l).c_str());
}

void warnChangedTopology(const LabelRun& r) {
    for (const LabelSkeleton& l : r.labels)
        if (!l.before.sameAs(l.after))
            std::fprintf(stderr,
                         "WARNING: THE TOPOLOGY OF LABEL %u CHANGED: %lld components and Euler number %lld before, "
                         "%lld components and Euler number %lld after.\n",
                         l.box.label, l.before.components, l.before.euler, l.after.components, l.after.euler);
}

/// The three arguments and the options as a job; 0 or the exit status
/// after printing why.
int labelJob(const Options& o, LabelJob& job) {
    std::vector<char*> args = o.positional;
    if (const int status = checkCommandLine(int(args.size()), args.data(), ThresholdForms::NumberOrQuantile))
        return status;
    job.model = args[3];
    job.run.threshold = float(std::atof(args[1]));
    job.run.corrected = std::atof(args[2]) != 0;
    job.run.spacing = o.spacing;
    job.threads = o.threads > 0 ? o.threads : coresAvailable();
    const char* why = job.run.unsupported();
    if (why == nullptr && o.collapse) why = "--labels cannot run the collapse scheme";
    if (why == nullptr && (o.curve || o.prune || o.thresholdShare >= 0))
        why = "--labels runs the surface thinning with a number as threshold (no --curve, --prune or qS)";
    if (why == nullptr && (o.snapshot.wanted() || o.dump || !o.json.empty()))
        why = "--labels writes its skeleton, importance and tables only (no snapshot, --dump or --json)";
    for (const std::string& g : o.graphs)
        if (why == nullptr && graphFormatOf(g) != GraphFormat::Csv)
            why = "--labels writes its graph as a .csv branch table with a label column only";
    job.graphs = o.graphs;
    if (why == nullptr) return 0;
    std::fprintf(stderr, "fluxskel-batch: %s.\n", why);
    return kExitUsage;
}

/// Reads the label volume; false after printing why.
bool readLabels(const std::string& path, LabelVolume& v) {
    std::string error;
    if (!readLabelNRRD(path.c_str(), v, error)) {
        std::fprintf(stderr, "fluxskel-batch: cannot read the label volume %s: %s.\n", path.c_str(), error.c_str());
        return false;
    }
    // A crop with its border must fit the skeletonizer's grid, as the
    // readers' bordered volumes do.
    const long long b = 2 * kReaderBorder;
    if (v.w + b > 32767 || v.h + b > 32767 || v.d + b > 32767 ||
        (long long)(v.w + b) * (v.h + b) * (v.d + b) > 0x7fffffffLL) {
        std::fprintf(stderr,
                     "fluxskel-batch: the label volume %s with a border of %d exceeds 32767 voxels per axis or "
                     "2^31-1 in all.\n",
                     path.c_str(), kReaderBorder);
        return false;
    }
    return true;
}

}  // namespace

int runLabels(const Options& o) {
    const Clock::time_point start = Clock::now();
    LabelJob job;
    if (const int status = labelJob(o, job)) return status;
    if (!makeFolder(o.outDir)) {
        std::fprintf(stderr, "fluxskel-batch: cannot make the output folder %s.\n", o.outDir.c_str());
        return kExitWriteFailed;
    }
    LabelVolume v;
    if (!readLabels(job.model, v)) return kExitNotLoaded;
    const Clock::time_point t0 = Clock::now();
    GraphRows graphs;
    const LabelRun r = skeletonizeLabels(v, kReaderBorder, job.threads,
                                         [&](const LabelBox& box, Volume<unsigned char>& crop, collapseSkel3d& sk) {
                                             sk.spacing = job.run.spacing;
                                             sk.init(crop, kObjectLevel, 0, nullptr, nullptr);
                                             sk.hj3d(job.run.corrected, job.run.threshold);
                                             if (!job.graphs.empty()) addGraph(box, sk, job.run.spacing, graphs);
                                         });
    const double runSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!writeVolumes(o.outDir, v, r) || !writeTable(o.outDir, r)) return kExitWriteFailed;
    if (!job.graphs.empty() && !writeGraphTables(job.graphs, graphs)) return kExitWriteFailed;
    if (!o.quiet)
        printSummary(job, v, r, job.graphs.empty() ? nullptr : &graphs.totals, runSeconds,
                     std::chrono::duration<double>(Clock::now() - start).count());
    std::fflush(stdout);
    warnChangedTopology(r);
    return 0;
}

}  // namespace batch
}  // namespace fluxskel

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
#include "pipeline/command_line.h"
#include "pipeline/pipeline.h"
#include "process/atomic_file.h"
#include "process/memory_budget.h"
#include "process/printable.h"
#include "report/outputs.h"
#include "report/summary.h"
#include "tools/label_skeletons.h"

namespace fluxskel {
namespace batch {

namespace {

using Clock = std::chrono::steady_clock;
using report::joinPath;
using report::jsonNumber;
using report::jsonString;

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
    return report::writeText(joinPath(dir, "labels.tsv"), text);
}

/// What the label mode runs: the three arguments and the options.
struct LabelJob {
    std::string model;
    pipeline::RunOptions run;  ///< each label's: threshold or quantile, method, curves, pruning, spacing
    int threads = 1;           ///< labels at a time
    std::vector<std::string> graphs;  ///< --graph files (.csv)
    std::string json;                 ///< --json FILE; empty: none
};

/// The pipeline's results of the labels, by label; filled from the worker
/// threads.
struct LabelResults {
    std::mutex m;
    std::map<std::uint32_t, pipeline::RunResult> byLabel;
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
        if (!report::writeText(path, text)) return false;
    return true;
}

/// The sums over the labels.
struct LabelTotals {
    long long voxels = 0, survivors = 0, kept = 0, pruned = 0;
};

LabelTotals totalsOf(const LabelRun& r, const LabelResults& results) {
    LabelTotals t;
    for (const LabelSkeleton& l : r.labels) {
        t.voxels += l.box.voxels;
        t.survivors += l.survivors;
        t.kept += l.before.sameAs(l.after);
    }
    for (const auto& e : results.byLabel) t.pruned += e.second.pruned;
    return t;
}

// The threshold as given: a number, or the quantile of each label's flux.
std::string thresholdText(const pipeline::RunOptions& run) {
    if (run.thresholdShare >= 0) return report::shareText(run.thresholdShare) + " of each label's flux";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%g", double(run.threshold));
    return buf;
}

void printSummary(const LabelJob& o, const LabelVolume& v, const LabelRun& r, const LabelTotals& t,
                  const GraphTotals* graph, double runSeconds, double totalSeconds) {
    std::printf("fluxskel-batch labels summary\n");
    if (o.run.spacingSource == pipeline::SpacingSource::VoxelGrid)
        std::printf("  input:              %s, %d x %d x %d voxels, spacing %g %g %g\n", o.model.c_str(), v.w, v.h,
                    v.d, o.run.spacing.x, o.run.spacing.y, o.run.spacing.z);
    else
        std::printf("  input:              %s, %d x %d x %d voxels, %s\n", o.model.c_str(), v.w, v.h, v.d,
                    pipeline::spacingDescription(o.run).c_str());
    std::printf("  scheme:             flux-ordered thinning per label, %s flux, threshold %s\n",
                o.run.corrected ? "curvature-corrected" : "plain", thresholdText(o.run).c_str());
    // The surfaces' thinning without pruning says no more, as it always did.
    if (o.run.thinning.curve || o.run.prune)
        std::printf("  skeleton:           %s\n", report::skeletonKind(o.run).c_str());
    std::printf("  labels:             %zu, %lld object voxels, %lld surviving voxels\n", r.labels.size(), t.voxels,
                t.survivors);
    if (o.run.prune) std::printf("  pruned voxels:      %lld\n", t.pruned);
    std::printf("  topology kept:      %lld of %zu labels\n", t.kept, r.labels.size());
    if (graph != nullptr)
        std::printf("  graph:              %lld branches, total length %.6g\n", graph->branches, graph->length);
    std::printf("  time skeletons:     %.3f s on %d threads\n", runSeconds, o.threads);
    std::printf("  time in all:        %.3f s\n", totalSeconds);
    std::printf("  peak memory:        %.1f MiB\n", peakResidentKiB() / 1024.0);
    std::printf("%s", kTableHeader);
    for (const LabelSkeleton& l : r.labels) std::printf("%s", tableLine(l).c_str());
}

struct LabelSeconds {
    double skeletons, total;
};

std::string topologyJson(const ObjectTopology& t) {
    return "{\"components\": " + std::to_string(t.components) + ", \"euler\": " + std::to_string(t.euler) + "}";
}

// One label's entry of the JSON summary.
std::string labelJson(const LabelSkeleton& l, const pipeline::RunResult& run, const pipeline::RunOptions& options) {
    std::string j = "    {\"label\": " + std::to_string(l.box.label) + ", \"voxels\": " + std::to_string(l.box.voxels) +
                    ", \"surviving_voxels\": " + std::to_string(l.survivors) +
                    ", \"threshold_used\": " + jsonNumber(run.threshold);
    if (options.prune) j += ", \"pruned\": " + std::to_string(run.pruned);
    j += ", \"topology\": {\"input\": " + topologyJson(l.before) + ", \"result\": " + topologyJson(l.after) +
         ", \"preserved\": " + (l.before.sameAs(l.after) ? "true" : "false") + "}";
    return j + ", \"seconds\": " + jsonNumber(l.seconds) + "}";
}

/// The --json file of the label mode: the run as the single object's
/// summary gives it, the totals, and a section with every label.
std::string labelsJson(const LabelJob& o, const LabelVolume& v, const LabelRun& r, const LabelResults& results,
                       const LabelTotals& t, const GraphTotals* graph, const std::vector<std::string>& outputs,
                       const LabelSeconds& seconds) {
    const pipeline::RunOptions& run = o.run;
    std::string j = "{\n";
    j += "  \"input\": {\"path\": " + jsonString(o.model) + ", \"size\": [" + std::to_string(v.w) + ", " +
         std::to_string(v.h) + ", " + std::to_string(v.d) + "], \"spacing\": [" + jsonNumber(run.spacing.x) + ", " +
         jsonNumber(run.spacing.y) + ", " + jsonNumber(run.spacing.z) + "]},\n";
    j += "  \"threshold\": " + jsonNumber(run.threshold) + ",\n";
    if (run.thresholdShare >= 0) j += "  \"threshold_share\": " + jsonNumber(run.thresholdShare) + ",\n";
    j += std::string("  \"method\": ") + (run.corrected ? "\"curvature-corrected\"" : "\"plain\"") + ",\n";
    j += "  \"scheme\": \"hj3d\",\n";
    j += report::thinningJson(run, t.pruned);
    j += "  \"object_voxels\": " + std::to_string(t.voxels) + ",\n";
    j += "  \"surviving_voxels\": " + std::to_string(t.survivors) + ",\n";
    j += "  \"topology_kept\": " + std::to_string(t.kept) + ",\n";
    if (graph != nullptr)
        j += "  \"graph\": {\"branches\": " + std::to_string(graph->branches) +
             ", \"length\": " + jsonNumber(graph->length) + "},\n";
    j += "  \"labels\": [\n";
    for (std::size_t i = 0; i < r.labels.size(); ++i) {
        const LabelSkeleton& l = r.labels[i];
        j += labelJson(l, results.byLabel.at(l.box.label), run) + (i + 1 < r.labels.size() ? ",\n" : "\n");
    }
    j += "  ],\n";
    j += "  \"seconds\": {\"skeletons\": " + jsonNumber(seconds.skeletons) + ", \"total\": " +
         jsonNumber(seconds.total) + "},\n";
    j += "  \"peak_memory_kib\": " + std::to_string(peakResidentKiB()) + ",\n";
    j += "  \"outputs\": [";
    for (std::size_t i = 0; i < outputs.size(); ++i) j += (i ? ", " : "") + jsonString(outputs[i]);
    return j + "]\n}\n";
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
    job.run = o.run;
    job.run.threshold = float(std::atof(args[1]));
    job.run.corrected = std::atof(args[2]) != 0;
    job.run.threads = 0;  // each crop's loops on the thread that runs it
    job.threads = runThreads(o);
    job.json = o.json;
    const char* why = job.run.unsupported();
    // The files the label mode has no form for.
    if (why == nullptr && (o.snapshot.wanted() || o.dump))
        why = "--labels writes its skeleton, importance, tables and summary only (no snapshot or --dump)";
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
    if (!report::makeFolder(o.outDir)) {
        std::fprintf(stderr, "fluxskel-batch: cannot make the output folder %s.\n", o.outDir.c_str());
        return kExitWriteFailed;
    }
    LabelVolume v;
    if (!readLabels(job.model, v)) return kExitNotLoaded;
    pipeline::takeFileSpacing(pipeline::gridOf(v.geometry), job.run);
    if (const char* why = job.run.unsupported()) {
        std::fprintf(stderr, "fluxskel-batch: %s.\n", why);
        return kExitUsage;
    }
    const Clock::time_point t0 = Clock::now();
    GraphRows graphs;
    LabelResults results;
    const LabelRun r = skeletonizeLabels(v, kReaderBorder, job.threads,
                                         [&](const LabelBox& box, Volume<unsigned char>& crop, collapseSkel3d& sk) {
                                             const pipeline::RunResult one =
                                                 pipeline::runCrop(crop, box.voxels, job.run, sk);
                                             if (!job.graphs.empty()) addGraph(box, sk, job.run.spacing, graphs);
                                             std::lock_guard<std::mutex> lock(results.m);
                                             results.byLabel[box.label] = one;
                                         });
    const double runSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::vector<std::string> written = {joinPath(o.outDir, "skeleton.nrrd"), joinPath(o.outDir, "importance.nrrd"),
                                        joinPath(o.outDir, "labels.tsv")};
    if (!writeVolumes(o.outDir, v, r) || !writeTable(o.outDir, r)) return kExitWriteFailed;
    if (!job.graphs.empty() && !writeGraphTables(job.graphs, graphs)) return kExitWriteFailed;
    written.insert(written.end(), job.graphs.begin(), job.graphs.end());
    const LabelTotals totals = totalsOf(r, results);
    const GraphTotals* graphTotals = job.graphs.empty() ? nullptr : &graphs.totals;
    const double totalSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!o.quiet) printSummary(job, v, r, totals, graphTotals, runSeconds, totalSeconds);
    std::fflush(stdout);
    warnChangedTopology(r);
    if (!job.json.empty() &&
        !report::writeText(job.json, labelsJson(job, v, r, results, totals, graphTotals, written,
                                                LabelSeconds{runSeconds, totalSeconds})))
        return kExitWriteFailed;
    return 0;
}

}  // namespace batch
}  // namespace fluxskel

/*
 * Runs the label mode from the parsed options to the exit status: runLabels turns them into a
 * LabelJob, reads the label volume, hands both to pipeline::runLabels and passes the one
 * LabelOutcome to the writers and reporters. The outcome stays alive and unchanged through all of
 * them, since the graph lists and the totals refer into it. Steps that can refuse the job come
 * before the computation, and the JSON summary comes last because it lists the other outputs and
 * their timing. Helpers that fail print their reason or return false, and runLabels maps this to
 * an exit status.
 */
#include "tools/batch/labels.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "graph/graph_files.h"
#include "pipeline/command_line.h"
#include "pipeline/label_run.h"
#include "pipeline/pipeline.h"
#include "process/atomic_file.h"
#include "process/memory_budget.h"
#include "process/printable.h"
#include "report/label_summary.h"
#include "report/outputs.h"
#include "report/summary.h"
#include "tools/batch/console.h"

namespace fluxskel {
namespace batch {

namespace {

using Clock = std::chrono::steady_clock;
using report::joinPath;
using report::jsonNumber;
using report::jsonString;

// Writes two volumes from one layout: the label volume first, then, with type and content changed,
// the importance. A failure of the second leaves the first in place, because whole-or-none holds
// for each file by itself.
bool writeVolumes(const std::string& dir, const LabelVolume& v, const LabelRun& r) {
    // Takes the largest label from the labels that were run, so the choice of type needs no pass
    // over the voxels. With no labels it stays 0 and the file is 16-bit.
    std::uint32_t largest = 0;
    for (const LabelSkeleton& l : r.labels) largest = std::max(largest, l.box.label);
    NrrdLayout L;
    L.sizes[0] = v.w;
    L.sizes[1] = v.h;
    L.sizes[2] = v.d;
    L.geometry = v.geometry;
    // The limit itself still fits: a largest label of 65535 gives UInt16, 65536 gives UInt32.
    L.type = largest > 0xffff ? NrrdType::UInt32 : NrrdType::UInt16;
    L.content = "skeleton labels";
    // The row callback casts its untyped pointer by this flag, so the flag must agree with L.type;
    // a mismatch would make skeletonRow fill a row with elements of the wrong size.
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

// The column names match the fields of tableLine in order and number. The file and the console
// summary both print this header above lines from tableLine, so a new column must be added in both
// places.
const char* const kTableHeader =
    "label\tvoxels\tsurvivors\tcomponents_before\teuler_before\tcomponents_after\teuler_after\tseconds\n";

// The integer columns need at most 10 characters for the label and 20 for each of the six counts,
// 138 with the separators and the line end, which leaves about 60 of the 200 for the seconds.
// snprintf would cut a longer line, not run past the buffer.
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

/// A --graph argument: one file for all labels, or a file per label (a
/// folder "DIR/" of SWC files, or a pattern with "{label}").
struct GraphTarget {
    // The kind decides how pathOf, listed and format read the path, so a target should be built
    // through of(), which sets both together.
    enum class Kind { AllLabels, Folder, Pattern } kind = Kind::AllLabels;
    std::string path;

    static GraphTarget of(const std::string& path) {
        GraphTarget t;
        t.path = path;
        // The trailing slash is tested first, so a path that ends in one is a folder whatever else
        // it contains; the back() call needs the test for an empty path before it.
        if (!path.empty() && path.back() == '/') t.kind = Kind::Folder;
        else if (path.find(kLabelField) != std::string::npos) t.kind = Kind::Pattern;
        return t;
    }
    /// The file of one label.
    std::string pathOf(std::uint32_t label) const {
        const std::string l = std::to_string(label);
        if (kind == Kind::Folder) return path + l + ".swc";
        std::string p = path;
        // Replaces each occurrence of the field, going on behind the digits just inserted. For
        // label 7, "{label}/{label}.json" becomes "7/{label}.json", the search resumes at position
        // 1, and the result is "7/7.json".
        for (std::size_t at = p.find(kLabelField); at != std::string::npos; at = p.find(kLabelField, at + l.size()))
            p.replace(at, std::strlen(kLabelField), l);
        return p;
    }
    /// What the JSON summary lists: the pattern of the files.
    std::string listed() const { return kind == Kind::Folder ? path + kLabelField + ".swc" : path; }
    // A folder has no extension to judge by, so its format is fixed here to match the ".swc" that
    // pathOf appends.
    GraphFormat format() const { return kind == Kind::Folder ? GraphFormat::Swc : graphFormatOf(path); }

    static constexpr const char* kLabelField = "{label}";
};

/// What the label mode runs: the three arguments and the options.
struct LabelJob {
    // The model path as given on the command line; it is used for reading and again in both
    // summaries.
    std::string model;
    pipeline::RunOptions run;  ///< each label's: threshold or quantile, method, curves, pruning, spacing
    int threads = 1;           ///< labels at a time
    std::vector<GraphTarget> graphs;  ///< --graph arguments
    std::string json;                 ///< --json FILE; empty: none
};

/// Why a --graph argument cannot be written in the label mode, or null.
const char* graphRefusal(const GraphTarget& t) {
    // The unknown format is tested first, which also catches a {label} pattern with an unknown
    // extension: the option parser lets such a pattern through because it only looks for the
    // field.
    if (t.format() == GraphFormat::Unknown)
        return "--labels writes a graph as .swc, .vtp, .json or .csv (a folder ending in '/' gets a .swc per label)";
    if (t.kind == GraphTarget::Kind::AllLabels && t.format() == GraphFormat::Swc)
        return "--labels writes SWC trees one file per label: give a folder ending in '/' or a pattern with {label}";
    return nullptr;
}

/// Writes the labels' graphs to every target, the files per label on
/// `threads` threads (each file's flush to the disk waits on its own);
/// false after printing why.
bool writeGraphs(const std::vector<GraphTarget>& targets, const pipeline::LabelOutcome& out, int threads) {
    // The entries point into out.graphs and do not copy the graphs, so out must outlive this list.
    // One list serves all targets.
    std::vector<LabelGraph> all;
    for (const auto& e : out.graphs) all.push_back(LabelGraph{e.first, &e.second});
    for (const GraphTarget& t : targets) {
        if (t.kind == GraphTarget::Kind::Folder && !report::makeFolder(t.path)) {
            std::fprintf(stderr, "fluxskel-batch: cannot make the graph folder %s.\n", printable(t.path).c_str());
            return false;
        }
        std::string error;
        if (t.kind == GraphTarget::Kind::AllLabels) {
            // Success goes on to the next target; failure falls through to the shared message
            // below, with the reason in error.
            if (writeLabelGraphs(all, out.grid, t.path, error)) continue;
        } else {
            // A signed count for the signed loop index of the parallel loop.
            const long long n = static_cast<long long>(all.size());
            std::mutex m;
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1) if (threads > 1)
            for (long long i = 0; i < n; ++i) {
                std::string why;
                const LabelGraph& g = all[static_cast<std::size_t>(i)];
                // This continue ends one label's iteration only. A failed label does not stop the
                // others, so the remaining files of this target are still attempted, while later
                // targets are not.
                if (writeLabelGraphs({g}, out.grid, t.pathOf(g.label), why)) continue;
                // Several threads may fail at once; the lock guards error, and only the first
                // reason to arrive is kept. Each thread builds its own why before that, so
                // successful labels never take the lock.
                std::lock_guard<std::mutex> lock(m);
                if (error.empty()) error = why;
            }
            if (error.empty()) continue;
        }
        std::fprintf(stderr, "fluxskel-batch: %s.\n", error.c_str());
        return false;
    }
    return true;
}

// Adds up the per-label totals already stored with each graph. Without graphs the sums cover
// nothing, and runLabels then passes a null pointer on instead of this result.
GraphTotals graphTotalsOf(const pipeline::LabelOutcome& out) {
    GraphTotals t;
    for (const auto& e : out.graphs) {
        t.branches += e.second.totals.branches;
        t.length += e.second.totals.length;
    }
    return t;
}

/// The sums over the labels.
struct LabelTotals {
    long long voxels = 0, survivors = 0, kept = 0, pruned = 0;
};

// Combines two sources: sizes and topology come from the run's label list, the pruned voxels from
// the separate results. The comparison counts as 1 or 0, so kept is the number of labels with
// unchanged topology.
LabelTotals totalsOf(const LabelRun& r, const pipeline::LabelOutcome& out) {
    LabelTotals t;
    for (const LabelSkeleton& l : r.labels) {
        t.voxels += l.box.voxels;
        t.survivors += l.survivors;
        t.kept += l.before.sameAs(l.after);
    }
    for (const auto& e : out.results) t.pruned += e.second.pruned;
    return t;
}

// The threshold as given: a number, or the quantile of each label's flux.
std::string thresholdText(const pipeline::RunOptions& run) {
    if (run.thresholdShare >= 0) return report::shareText(run.thresholdShare) + " of each label's flux";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%g", double(run.threshold));
    return buf;
}

/// A label the user should look at: its topology changed, or it has no
/// skeleton voxel.
bool needsAttention(const LabelSkeleton& l) { return !l.before.sameAs(l.after) || l.survivors == 0; }

// A null graph means that no graph was asked for, and its line is then left out; a graph with 0
// branches still prints one.
void printSummary(const LabelJob& o, const std::string& outDir, const LabelVolume& v, const LabelRun& r,
                  const LabelTotals& t, const GraphTotals* graph, double runSeconds, double totalSeconds) {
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
    // The table of every label is labels.tsv; here only the rows to look at.
    long long attention = 0;
    // Counts first and prints later, because the number stands in the line above the rows. Both
    // passes use needsAttention, so the count and the rows agree.
    for (const LabelSkeleton& l : r.labels) attention += needsAttention(l);
    const std::string table = printable(joinPath(outDir, "labels.tsv"));
    if (attention == 0) {
        std::printf("  attention:          none (every label's row is in %s)\n", table.c_str());
        return;
    }
    std::printf("  attention:          %lld label%s with a changed topology or no skeleton voxel (every label's row "
                "is in %s)\n",
                attention, attention == 1 ? "" : "s", table.c_str());
    // Reached only when at least one row follows, so the header never stands alone.
    std::printf("%s", kTableHeader);
    for (const LabelSkeleton& l : r.labels)
        if (needsAttention(l)) std::printf("%s", tableLine(l).c_str());
}

struct LabelSeconds {
    double skeletons, total;
};

/// The --json file of the label mode: the run as the single object's
/// summary gives it, the totals, and a section with every label.
std::string labelsJson(const LabelJob& o, const LabelVolume& v, const LabelRun& r, const pipeline::LabelOutcome& out,
                       const LabelTotals& t, const GraphTotals* graph, const std::vector<std::string>& outputs,
                       const LabelSeconds& seconds) {
    // The text is assembled by hand, so each key's line carries its own comma. Optional keys add a
    // whole line or nothing, and sit between required ones, which keeps the commas valid either
    // way.
    const pipeline::RunOptions& run = o.run;
    std::string j = "{\n";
    j += "  \"input\": {\"path\": " + jsonString(o.model) + ", \"size\": [" + std::to_string(v.w) + ", " +
         std::to_string(v.h) + ", " + std::to_string(v.d) + "], \"spacing\": [" + jsonNumber(run.spacing.x) + ", " +
         jsonNumber(run.spacing.y) + ", " + jsonNumber(run.spacing.z) + "]},\n";
    j += "  \"threshold\": " + jsonNumber(run.threshold) + ",\n";
    // A share of 0 or more marks a threshold given as a quantile, the same test as in
    // thresholdText; the key is absent for a plain number.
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
        // Each label of the list needs an entry in out.results, since at() throws for a missing
        // key. The comma follows all entries but the last, as JSON allows no trailing one.
        j += "    " + report::labelJson(l, out.results.at(l.box.label), run) +
             (i + 1 < r.labels.size() ? ",\n" : "\n");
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
    // A copy, because the options are const here and the check takes a mutable char** with the
    // layout of argv: the program name at 0, then threshold, method and model. The indexes below
    // rely on the check having run first.
    std::vector<char*> args = o.positional;
    if (const int status = checkCommandLine(int(args.size()), args.data(), ThresholdForms::NumberOrQuantile))
        return status;
    job.model = args[3];
    job.run = o.run;
    // For a quantile such as "q0.02" atof finds no number and yields 0; the share itself came in
    // with o.run, where parseOptions stored it.
    job.run.threshold = float(std::atof(args[1]));
    job.run.corrected = std::atof(args[2]) != 0;
    job.run.threads = 0;  // each crop's loops on the thread that runs it
    // Taken from o, not from job.run, whose thread count has just been set to 0.
    job.threads = runThreads(o);
    job.json = o.json;
    // From here on why holds the first reason found, and later checks run only while it is null,
    // so one message is printed however many things are wrong.
    const char* why = job.run.unsupported();
    // The files the label mode has no form for.
    if (why == nullptr && (o.snapshot.wanted() || o.dump))
        why = "--labels writes its skeleton, importance, tables and summary only (no snapshot or --dump)";
    for (const std::string& g : o.graphs) {
        job.graphs.push_back(GraphTarget::of(g));
        if (why == nullptr) why = graphRefusal(job.graphs.back());
    }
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
    const std::string problem = pipeline::labelVolumeProblem(v);
    if (!problem.empty()) {
        std::fprintf(stderr, "fluxskel-batch: the label volume %s %s.\n", path.c_str(), problem.c_str());
        return false;
    }
    return true;
}

}  // namespace

// The order of the steps is part of the behaviour: options are checked before the output folder is
// made, and the folder is made before the volume is read, so a folder that cannot be made is
// reported without waiting for a long read or run.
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
    // Must come after the read, which supplies the geometry, and before job.run goes into the
    // request. The options are then checked a second time, as the spacing may have changed since
    // labelJob checked them.
    pipeline::takeFileSpacing(pipeline::gridOf(v.geometry), job.run);
    if (const char* why = job.run.unsupported()) {
        std::fprintf(stderr, "fluxskel-batch: %s.\n", why);
        return kExitUsage;
    }
    const Clock::time_point t0 = Clock::now();
    pipeline::LabelRequest request;
    request.run = job.run;
    request.threads = job.threads;
    // Graphs are computed only when a --graph target will write them.
    request.graphs = !job.graphs.empty();
    Progress progress(!o.quiet && isatty(STDERR_FILENO));
    if (progress.enabled()) {
        progress.begin("labels");
        // The callback holds progress by reference, so progress must outlive the run below. It is
        // left unset when standard error is no terminal or the run is quiet.
        request.progress = [&](long long done, long long total) {
            progress.detail(std::to_string(done) + " of " + std::to_string(total) + " labels");
        };
    }
    const pipeline::LabelOutcome out = pipeline::runLabels(v, request);
    const LabelRun& r = out.run;
    const double runSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (progress.enabled()) progress.end(runSeconds);
    std::vector<std::string> written = {joinPath(o.outDir, "skeleton.nrrd"), joinPath(o.outDir, "importance.nrrd"),
                                        joinPath(o.outDir, "labels.tsv")};
    if (!writeVolumes(o.outDir, v, r) || !writeTable(o.outDir, r)) return kExitWriteFailed;
    if (!writeGraphs(job.graphs, out, job.threads)) return kExitWriteFailed;
    // A per-label target is listed once as its pattern, not once per file. The JSON file does not
    // list itself.
    for (const GraphTarget& t : job.graphs) written.push_back(t.listed());
    const LabelTotals totals = totalsOf(r, out);
    const GraphTotals graph = graphTotalsOf(out);
    const GraphTotals* graphTotals = job.graphs.empty() ? nullptr : &graph;
    // Taken once so that the console and the JSON show the same total. It covers reading, the run
    // and the files written so far, not the JSON.
    const double totalSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!o.quiet) printSummary(job, o.outDir, v, r, totals, graphTotals, runSeconds, totalSeconds);
    // Pushes the buffered summary out before the warnings go to standard error, so that they
    // follow it when both streams end in the same place. The warnings appear in a quiet run too.
    std::fflush(stdout);
    warnChangedTopology(r);
    if (!job.json.empty() &&
        !report::writeText(job.json, labelsJson(job, v, r, out, totals, graphTotals, written,
                                                LabelSeconds{runSeconds, totalSeconds})))
        return kExitWriteFailed;
    return 0;
}

}  // namespace batch
}  // namespace fluxskel

// The summary of a run.
#include "report/summary.h"

#include "process/atomic_file.h"
#include "process/printable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace fluxskel {
namespace report {

// Quotes and escapes in one pass over the bytes. Those from 0x80 up are copied as they are, so
// UTF-8 text stays UTF-8, but a path in another encoding would make the JSON invalid.
std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
        // Plain char may be signed: the byte 0xC3 would then be negative, pass the test below 0x20
        // and be escaped as a control character.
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

// Nine significant digits bring a float back exactly when it is read again, while a double is
// rounded: 0.1f gives 0.100000001. JSON has no infinity or NaN, so these become null.
std::string jsonNumber(double v) {
    if (!std::isfinite(v)) return "null";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

// The quantile notation for console and JSON alike: 0.01 becomes q0.01. With %g's six digits a
// very small share turns to exponent form, 0.00001 to q1e-05.
std::string shareText(double share) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "q%g", share);
    return buf;
}

namespace {

std::string componentsText(long long n) {
    return std::to_string(n) + (n == 1 ? " component" : " components");
}

// A positive step is what selects the collapse scheme; zero or less means flux-ordered thinning.
// The console text and the JSON both branch on this test.
bool collapsing(const Summary& s) { return s.options.collapseStep > 0; }

// The flux quantile at a share of summaryShares(); NaN when not measured.
float quantileAt(const Summary& s, double share) {
    // The shares are compared as exact doubles, so a caller must pass the very constant the list
    // was made with; a share computed another way could miss by its last bit and give NaN.
    for (const FluxQuantile& q : s.run.flux.quantiles)
        if (q.share == share) return q.value;
    return std::nanf("");
}

// Prints the scheme's own lines. The collapse returns early and so shows no threshold; thinning
// shows the threshold the run used, followed by the requested quantile if there was one, such as
// "(q0.01)".
void printScheme(const Summary& s) {
    if (collapsing(s)) {
        std::printf("  scheme:             collapse iteration, step %g, %lld calls, dens_norm %g\n",
                    double(s.options.collapseStep), s.run.collapseCalls, double(s.run.densNorm));
        // Without any mass the share is set to 100 % to avoid dividing by zero. With 200 created
        // and 150 left, the line reads 75 % and 50 lost.
        const double left = s.run.mass > 0 ? 100.0 * s.run.massLeft / s.run.mass : 100.0;
        std::printf("  collapse mass:      %.9g created, %.4f %% of it on the voxels left, %.9g lost\n", s.run.mass,
                    left, s.run.mass - s.run.massLeft);
        return;
    }
    std::printf("  scheme:             flux-ordered thinning, %s flux, threshold %g",
                s.options.corrected ? "curvature-corrected" : "plain", double(s.run.threshold));
    // A negative share means that the threshold was given as a plain number, so there is no
    // quantile to name.
    if (s.options.thresholdShare >= 0) std::printf(" (%s)", shareText(s.options.thresholdShare).c_str());
    std::printf("\n");
}

void printFlux(const Summary& s) {
    if (!s.run.hasFlux) return;
    const FluxStatistics& f = s.run.flux;
    std::printf("  object flux:        %s, from %g to %g;", s.options.corrected ? "curvature-corrected" : "plain",
                double(f.min), double(f.max));
    for (const FluxQuantile& q : f.quantiles) std::printf(" %s %g", shareText(q.share).c_str(), double(q.value));
    std::printf("\n");
}

}  // namespace

// Describes what the options ask for, without looking at the voxels; resultKind judges what came
// out. With pruning the text is replaced, not extended: it names the importance value and the set
// the pruning started from.
std::string skeletonKind(const pipeline::RunOptions& options) {
    std::string kind;
    const bool collapsing = options.collapseStep > 0;
    if (collapsing) kind = "what the collapse left (a few voxels per component)";
    else kind = options.thinning.curve ? "curves (the flux thinning kept the ends of curves)"
                              : "medial surfaces (the flux thinning kept the ends of surfaces)";
    if (!options.prune) return kind;
    char buf[160];
    std::snprintf(buf, sizeof buf, "pruned at importance %g from %s%s", double(options.pruneValue),
                  collapsing ? "the whole object" : "the thinned skeleton", options.thinning.curve ? ", thinned to curves" : "");
    return buf;
}

// Judges by the share of sheet voxels: under 1 % is curves, from half on is surfaces, between is
// both. Of 200 survivors, 1 sheet voxel still gives "curves", 2 give the mixed text and 100 give
// "medial surfaces".
std::string resultKind(const Summary& s) {
    const BranchPoints& b = s.branches;
    // This must come first: with no voxels the tests below compare 0 with 0 and would end at
    // "medial surfaces".
    if (s.surviving == 0) return "empty";
    // A planar crossing of curves has a voxel or two of a sheet.
    if (100 * b.sheets < s.surviving) return s.surviving <= 2 ? "a point" : "curves";
    return 2 * b.sheets >= s.surviving ? "medial surfaces" : "medial surfaces and curves";
}

// An empty object gives 0 rather than a division by zero, which also keeps shellNote silent for
// it.
double survivedShare(const Summary& s) {
    return s.input.voxels > 0 ? double(s.surviving) / double(s.input.voxels) : 0.0;
}

// An empty string means no note, and extrasJson relies on that for its "shell" flag. The collapse
// never gets this note, since thresholds are its advice; exactly 10 % survived does not get it
// either.
std::string shellNote(const Summary& s) {
    if (collapsing(s) || !(survivedShare(s) > 0.1)) return std::string();
    char buf[400];
    std::snprintf(buf, sizeof buf,
                  "NOTE: %.1f %% of the object survived: the result is a shell rather than a skeleton. Lower "
                  "thresholds thin it, for example %g (q0.01) or %g (q0.001); a threshold may also be given as a "
                  "quantile, such as q0.01.",
                  100.0 * survivedShare(s), double(quantileAt(s, 0.01)), double(quantileAt(s, 0.001)));
    return buf;
}

// Empty when the skeleton is large enough to describe the shape; extrasJson turns that into its
// "degenerate" flag.
std::string degenerateNote(const Summary& s) {
    // Below a ten-thousandth of the object, or a few voxels a piece, a
    // skeleton says little of the shape: a ball's point, or a threshold or
    // pruning that removed nearly everything.
    const long long pieces = std::max<long long>(1, s.input.components);
    // Both bounds must hold to stay silent, and multiplying keeps the test in whole numbers. One
    // piece of 100000 voxels needs 10 survivors, and 9 bring the note; one piece of 5000 voxels
    // needs 3, two pieces need 6. An empty input has nothing to lose and gets no note.
    if (s.input.voxels == 0 || (s.surviving * 10000 >= s.input.voxels && s.surviving >= 3 * pieces))
        return std::string();
    char buf[400];
    if (s.surviving == 0)
        return "NOTE: nothing of the object survived: the skeleton is empty.";
    std::snprintf(buf, sizeof buf,
                  "NOTE: the skeleton keeps %lld voxel%s of %lld (%.4f %% of the object): a point, as a ball's, or "
                  "a threshold or pruning that removed nearly everything.",
                  s.surviving, s.surviving == 1 ? "" : "s", s.input.voxels, 100.0 * survivedShare(s));
    return buf;
}

// Fills the result's half of the summary: topology, surviving count, branch points and end points.
// It has to run before the texts are made, because resultKind and both notes read these fields;
// the input's topology is not touched here.
void measureResult(Volume<unsigned char>& thinImg, Summary& s) {
    // One packing of the skeleton serves both counts; the heap is on 2 MiB
    // pages by now (the pipeline's preparation).
    const ObjectRows rows = objectRows(thinImg, 0, TableMemory::Heap);
    s.result = objectTopology(rows);
    s.surviving = s.result.voxels;
    // Surviving voxels that are still simple stay only by the end-point rule.
    s.branches = countBranchPoints(rows);
    // This counts the simple voxels and is separate from branches.ends, so the two numbers can
    // differ. The JSON carries both, as "end_points_kept" and "end_points".
    s.endPoints = s.branches.simple;
}

// Writes to standard output only and changes nothing in the summary. Paths go through printable
// here, while the JSON escapes them with jsonString.
void printSummary(const Summary& s) {
    std::printf("fluxskel-batch summary\n");
    const std::string spacing = pipeline::spacingDescription(s.options);
    std::printf("  input:              %s, %d x %d x %d voxels%s%s\n", printable(s.path).c_str(), s.dims[0],
                s.dims[1], s.dims[2], spacing.empty() ? "" : ", ", spacing.c_str());
    printScheme(s);
    printFlux(s);
    std::printf("  skeleton:           %s; the result: %s\n", skeletonKind(s.options).c_str(), resultKind(s).c_str());
    std::printf("  object voxels:      %lld\n", s.input.voxels);
    std::printf("  surviving voxels:   %lld\n", s.surviving);
    std::printf("  survived:           %.2f %% of the object\n", 100.0 * survivedShare(s));
    if (s.options.prune) std::printf("  pruned voxels:      %lld\n", s.run.pruned);
    std::printf("  branch points:      %lld ends, %lld junction clusters\n", s.branches.ends, s.branches.junctions);
    // The collapse scheme has no end-point rule: there the count is of the
    // simple voxels that the last calls left.
    std::printf(collapsing(s) ? "  simple voxels left: %lld\n" : "  end points kept:    %lld\n", s.endPoints);
    for (const pipeline::StageTimes::Stage& st : s.stages) {
        const std::string label = "time " + st.name + ":";
        std::printf("  %-34s %.3f s\n", label.c_str(), st.seconds);
    }
    std::printf("  peak memory:        %.1f MiB\n", s.peakKiB / 1024.0);
    std::printf("  input topology:     %s, Euler number %lld\n", componentsText(s.input.components).c_str(),
                s.input.euler);
    std::printf("  result topology:    %s, Euler number %lld\n", componentsText(s.result.components).c_str(),
                s.result.euler);
    if (s.graph)
        std::printf("  graph:              nodes %lld, branches %lld, loops %lld, total length %.6g, "
                    "surface pieces %lld\n",
                    s.graphTotals.nodes, s.graphTotals.branches, s.graphTotals.loops, s.graphTotals.length,
                    s.graphTotals.surfacePieces);
    for (const std::string& o : s.outputs) std::printf("  wrote %s\n", printable(o).c_str());
    // Both notes can appear together: 2 survivors of a 5-voxel object are 40 % of it, yet fewer
    // than 3 voxels.
    for (const std::string& note : {shellNote(s), degenerateNote(s)})
        if (!note.empty()) std::printf("  %s\n", note.c_str());
}

// Only words the message and compares nothing, so the caller must first find that the two
// topologies differ.
std::string topologyWarning(const Summary& s) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "WARNING: THE TOPOLOGY CHANGED: the input has %lld components and Euler number %lld, "
                  "the result %lld components and Euler number %lld.",
                  s.input.components, s.input.euler, s.result.components, s.result.euler);
    return buf;
}

namespace {

// Returns a complete member with its trailing comma and newline, or nothing when no flux was
// measured, so summaryJson can append it without a test of its own. It must therefore never be the
// last member.
std::string fluxJson(const Summary& s) {
    if (!s.run.hasFlux) return std::string();
    std::string j = "  \"flux\": {\"min\": " + jsonNumber(s.run.flux.min) + ", \"max\": " + jsonNumber(s.run.flux.max) +
                    ", \"quantiles\": {";
    for (std::size_t i = 0; i < s.run.flux.quantiles.size(); ++i) {
        const FluxQuantile& q = s.run.flux.quantiles[i];
        j += (i ? ", " : "") + jsonString(shareText(q.share)) + ": " + jsonNumber(q.value);
    }
    return j + "}},\n";
}

// The two flags are derived from the notes themselves, so the JSON and the console cannot disagree
// about a doubtful result.
std::string extrasJson(const Summary& s) {
    std::string j = thinningJson(s.options, s.run.pruned);
    j += "  \"survived_share\": " + jsonNumber(survivedShare(s)) + ",\n";
    j += "  \"result\": " + jsonString(resultKind(s)) + ",\n";
    j += "  \"end_points\": " + std::to_string(s.branches.ends) + ",\n";
    j += "  \"junctions\": " + std::to_string(s.branches.junctions) + ",\n";
    j += std::string("  \"shell\": ") + (shellNote(s).empty() ? "false" : "true") + ",\n";
    j += std::string("  \"degenerate\": ") + (degenerateNote(s).empty() ? "false" : "true") + ",\n";
    return j;
}

}  // namespace

// Takes the options and the count instead of a Summary, so it serves callers that have none. Like
// the other fragments it is indented by two spaces and ends with a comma, and needs a member after
// it.
std::string thinningJson(const pipeline::RunOptions& options, long long pruned) {
    std::string j = std::string("  \"curve\": ") + (options.thinning.curve ? "true" : "false") + ",\n";
    if (options.prune)
        j += "  \"prune\": {\"value\": " + jsonNumber(options.pruneValue) + ", \"removed\": " + std::to_string(pruned) +
             "},\n";
    return j + "  \"skeleton\": " + jsonString(skeletonKind(options)) + ",\n";
}

namespace {

// The run's spacing and where it came from, after the input's size; none on
// the voxel grid.
std::string spacingJson(const pipeline::RunOptions& o) {
    // The fragment starts with its own comma because it continues the "input" object after "size";
    // on the voxel grid it vanishes without leaving a stray one.
    if (o.spacingSource == pipeline::SpacingSource::VoxelGrid) return "";
    return ", \"spacing\": [" + jsonNumber(o.spacing.x) + ", " + jsonNumber(o.spacing.y) + ", " +
           jsonNumber(o.spacing.z) + "], \"spacing_source\": \"" +
           (o.spacingSource == pipeline::SpacingSource::File ? "file" : "option") + "\"" +
           (o.obliqueAxes ? ", \"oblique_axes\": true" : "");
}

}  // namespace

// Joins the members in a fixed order, each one closing with a comma. "outputs" is written
// unconditionally and comes last without one, so optional members can come and go before it.
std::string summaryJson(const Summary& s) {
    std::string j = "{\n";
    j += "  \"input\": {\"path\": " + jsonString(s.path) + ", \"size\": [" + std::to_string(s.dims[0]) + ", " +
         std::to_string(s.dims[1]) + ", " + std::to_string(s.dims[2]) + "]" + spacingJson(s.options) + "},\n";
    // A quantile as written; its value is threshold_used.
    j += "  \"threshold\": " +
         (s.options.thresholdShare >= 0 ? jsonString(shareText(s.options.thresholdShare))
                                        : jsonNumber(s.options.threshold)) +
         ",\n";
    j += std::string("  \"method\": ") + (s.options.corrected ? "\"curvature-corrected\"" : "\"plain\"") + ",\n";
    // "threshold_used" belongs to the thinning alone; after a collapse the "threshold" member
    // above still repeats the option as it was given.
    if (collapsing(s)) {
        j += "  \"scheme\": \"collapse\",\n";
        j += "  \"collapse\": {\"step\": " + jsonNumber(s.options.collapseStep) +
             ", \"calls\": " + std::to_string(s.run.collapseCalls) + ", \"dens_norm\": " + jsonNumber(s.run.densNorm) +
             ", \"mass\": " + jsonNumber(s.run.mass) + ", \"mass_left\": " + jsonNumber(s.run.massLeft) + "},\n";
    } else {
        j += "  \"scheme\": \"hj3d\",\n";
        j += "  \"threshold_used\": " + jsonNumber(s.run.threshold) + ",\n";
    }
    j += fluxJson(s) + extrasJson(s);
    j += "  \"object_voxels\": " + std::to_string(s.input.voxels) + ",\n";
    j += "  \"surviving_voxels\": " + std::to_string(s.surviving) + ",\n";
    j += std::string(collapsing(s) ? "  \"simple_voxels_left\": " : "  \"end_points_kept\": ") +
         std::to_string(s.endPoints) + ",\n";
    // The stages are listed under their key, whereas the console prints their name.
    j += "  \"seconds\": {";
    for (std::size_t i = 0; i < s.stages.size(); ++i)
        j += (i ? ", " : "") + jsonString(s.stages[i].key) + ": " + jsonNumber(s.stages[i].seconds);
    j += "},\n";
    // This stays in KiB as measured; printSummary divides by 1024 and shows MiB.
    j += "  \"peak_memory_kib\": " + std::to_string(s.peakKiB) + ",\n";
    j += "  \"topology\": {\"input\": {\"components\": " + std::to_string(s.input.components) +
         ", \"euler\": " + std::to_string(s.input.euler) + "}, \"result\": {\"components\": " +
         std::to_string(s.result.components) + ", \"euler\": " + std::to_string(s.result.euler) +
         "}, \"preserved\": " + (s.input.sameAs(s.result) ? "true" : "false") + "},\n";
    if (s.graph)
        j += "  \"graph\": {\"nodes\": " + std::to_string(s.graphTotals.nodes) + ", \"branches\": " +
             std::to_string(s.graphTotals.branches) + ", \"loops\": " + std::to_string(s.graphTotals.loops) +
             ", \"length\": " + jsonNumber(s.graphTotals.length) + ", \"surface_pieces\": " +
             std::to_string(s.graphTotals.surfacePieces) + "},\n";
    j += "  \"outputs\": [";
    for (std::size_t i = 0; i < s.outputs.size(); ++i) j += (i ? ", " : "") + jsonString(s.outputs[i]);
    j += "]\n}\n";
    return j;
}

// Returns false after printing the reason to standard error; the caller decides whether the run
// has failed.
bool writeText(const std::string& path, const std::string& text) {
    std::string error;
    if (writeFileAtomically(path, text, error)) return true;
    std::fprintf(stderr, "fluxskel-batch: cannot write %s: %s.\n", printable(path).c_str(), error.c_str());
    return false;
}

}  // namespace report
}  // namespace fluxskel

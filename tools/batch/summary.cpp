// The summary of a fluxskel-batch run.
#include "tools/batch/summary.h"

#include "process/atomic_file.h"
#include "process/printable.h"

#include <sys/resource.h>

#include <cmath>
#include <cstdio>

namespace fluxskel {
namespace batch {

namespace {

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
        // Where char is signed, a byte such as 0xC3 would be negative and pass the test for
        // control characters below.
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

// JSON has no infinity or NaN, so these become null. Nine significant digits are enough to bring a
// float back exactly.
std::string jsonNumber(double v) {
    if (!std::isfinite(v)) return "null";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

std::string componentsText(long long n) {
    return std::to_string(n) + (n == 1 ? " component" : " components");
}

}  // namespace

// The peak of the whole process so far, so it has to be read after the work it should cover. A
// failed getrusage gives 0.
long peakMemoryKiB() {
    struct rusage ru;
    return getrusage(RUSAGE_SELF, &ru) == 0 ? ru.ru_maxrss : 0;  // KiB on Linux
}

void printSummary(const Summary& s) {
    std::printf("fluxskel-batch summary\n");
    std::printf("  input:              %s, %d x %d x %d voxels\n", printable(s.path).c_str(), s.dims[0], s.dims[1],
                s.dims[2]);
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
    // Stages appear in the order stored, with the label padded to 34 characters so that the
    // seconds line up.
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
}

// Only builds the text; whether the topologies differ is for the caller to decide. The fixed words
// and four long long values of up to 20 characters stay below 200, so the buffer does not cut the
// line.
std::string topologyWarning(const Summary& s) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "WARNING: THE TOPOLOGY CHANGED: the input has %lld components and Euler number %lld, "
                  "the result %lld components and Euler number %lld.",
                  s.input.components, s.input.euler, s.result.components, s.result.euler);
    return buf;
}

// Builds the object by hand. Each member before "outputs" ends with a comma, and "outputs" is
// written in every case and closes the object, so optional members such as "graph" can be left out
// without breaking the syntax. A new member belongs before "outputs".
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
    // The key itself depends on the scheme, so a reader of the JSON must look for either name.
    j += std::string(s.collapse ? "  \"simple_voxels_left\": " : "  \"end_points_kept\": ") +
         std::to_string(s.endPoints) + ",\n";
    j += "  \"seconds\": {";
    // Uses the stage's key, where printSummary shows its name. The separator goes before each
    // entry but the first, so no stages give an empty object.
    for (std::size_t i = 0; i < s.stages.size(); ++i)
        j += (i ? ", " : "") + jsonString(s.stages[i].key) + ": " + jsonNumber(s.stages[i].seconds);
    j += "},\n";
    j += "  \"peak_memory_kib\": " + std::to_string(s.peakKiB) + ",\n";
    // "preserved" comes from the same two topologies printed beside it, compared by sameAs.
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
    // Paths are escaped but not passed through printable, so a program reading the JSON gets the
    // names as stored.
    for (std::size_t i = 0; i < s.outputs.size(); ++i) j += (i ? ", " : "") + jsonString(s.outputs[i]);
    j += "]\n}\n";
    return j;
}

// The error text comes from writeFileAtomically; this function adds the path and leaves the exit
// status to its caller.
bool writeText(const std::string& path, const std::string& text) {
    std::string error;
    if (writeFileAtomically(path, text, error)) return true;
    std::fprintf(stderr, "fluxskel-batch: cannot write %s: %s.\n", printable(path).c_str(), error.c_str());
    return false;
}

}  // namespace batch
}  // namespace fluxskel

/*
 * Turns a label array into one skeleton per label and packs the results as Python objects. The
 * keyword arguments first become a request for the label run, which then works on a copy of the
 * array with Python's lock released. Voxels, radii, importance and graph texts collect in C++ maps
 * keyed by label, because no Python object may be made until the lock is held again. The
 * dictionaries are built from those maps afterwards, and the optional label volume is filled last
 * from the same run.
 */
#include "python/src/labels.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "graph/graph_files.h"
#include "pipeline/label_run.h"
#include "python/src/keywords.h"
#include "report/label_summary.h"
#include "report/summary.h"

namespace py = pybind11;

namespace fluxskel {
namespace python {

namespace {

using LabelArray = py::array_t<std::uint32_t, py::array::c_style>;

// The request of skeletonize's keywords, refused where the label mode has
// no such option.
pipeline::LabelRequest labelRequest(py::handle threshold, py::handle method, const py::dict& kwargs) {
    Request r;
    applyArguments(threshold, method, r);
    applyKeywords(kwargs, r);
    // Set before unsupported() is asked, so that the answer takes the per-label mode into account.
    r.run.perLabel = true;
    if (const char* why = r.run.unsupported()) throw py::value_error(why);
    if (r.distance || !r.out.empty() || r.dump || !r.load.object.isDefault())
        throw py::value_error("skeletonize_labels takes no distance, out, dump, level or label option");
    pipeline::LabelRequest request;
    request.run = r.run;
    // A thread count of zero or below, meaning none was chosen, becomes 1.
    request.threads = r.run.threads > 0 ? r.run.threads : 1;
    request.graphs = r.graph;
    return request;
}

// One label's arrays, filled from the run.
struct LabelArrays {
    // Three entries per skeleton voxel, against one each in radii and importance, so the voxel
    // count is taken from radii.
    std::vector<std::int32_t> voxels;  // z, y, x
    std::vector<double> radii;
    std::vector<float> importance;
};

// Copies a vector into a new array; the product of shape must equal v.size(). An empty vector
// skips the copy, since its data pointer may be null, and gives an array such as (0, 3).
template <class T>
py::array_t<T> arrayOf(const std::vector<T>& v, std::vector<py::ssize_t> shape) {
    py::array_t<T> a(shape);
    if (!v.empty()) std::memcpy(a.mutable_data(), v.data(), v.size() * sizeof(T));
    return a;
}

std::string totalsJson(const pipeline::LabelOutcome& out, const pipeline::RunOptions& options, double seconds) {
    long long voxels = 0, survivors = 0, kept = 0, pruned = 0;
    for (const LabelSkeleton& l : out.run.labels) {
        voxels += l.box.voxels;
        survivors += l.survivors;
        // Adds 1 for a label whose topology is the same before and after, and 0 otherwise.
        kept += l.before.sameAs(l.after);
    }
    for (const auto& e : out.results) pruned += e.second.pruned;
    std::string j = "{\"labels\": " + std::to_string(out.run.labels.size()) +
                    ", \"object_voxels\": " + std::to_string(voxels) +
                    ", \"surviving_voxels\": " + std::to_string(survivors) +
                    ", \"topology_kept\": " + std::to_string(kept);
    if (options.prune) j += ", \"pruned\": " + std::to_string(pruned);
    return j + ", \"seconds\": " + report::jsonNumber(seconds) + "}";
}

py::dict skeletonizeLabels(const LabelArray& labels, py::object threshold, py::object method, bool skeleton,
                           const std::array<int, 3>& at, bool swc, py::kwargs kwargs) {
    if (labels.ndim() != 3) throw py::value_error("labels must be a 3-D array (z, y, x)");
    pipeline::LabelRequest request = labelRequest(threshold, method, kwargs);
    // Python passes the block's offset as z, y, x, while GraphVoxel takes x first.
    request.at = GraphVoxel{at[2], at[1], at[0]};
    // SWC text is made from the graphs, so asking for swc also builds them and adds graph_json to
    // the result.
    request.graphs = request.graphs || swc;
    LabelVolume v;
    v.d = int(labels.shape(0)), v.h = int(labels.shape(1)), v.w = int(labels.shape(2));
    // Tests the array's own extents, not the copies narrowed to int, so a huge extent cannot slip
    // through by wrapping.
    if (labels.shape(0) > 32767 || labels.shape(1) > 32767 || labels.shape(2) > 32767)
        throw py::value_error("the label array exceeds 32767 voxels per axis");
    const std::string problem = pipeline::labelVolumeProblem(v);
    if (!problem.empty()) throw py::value_error("the label array " + problem);
    std::unique_ptr<pipeline::LabelOutcome> out;
    std::map<std::uint32_t, LabelArrays> arrays;
    std::map<std::uint32_t, std::string> graphs, swcs;
    double seconds = 0;
    {
        py::gil_scoped_release unlocked;
        const auto t0 = std::chrono::steady_clock::now();
        v.labels.assign(labels.data(), labels.data() + labels.size());
        out.reset(new pipeline::LabelOutcome(pipeline::runLabels(v, request)));
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Distances not already in physical units are scaled by the spacing along the first axis.
        const double radiusScale = out->grid.physicalDistance ? 1.0 : out->grid.spacing[0];
        for (const LabelSkeleton& l : out->run.labels) arrays[l.box.label];
        for (const SkeletonVoxel& s : out->run.skeleton) {
            LabelArrays& a = arrays[s.label];
            const std::size_t plane = std::size_t(v.w) * v.h;
            // Splits the linear index, x running fastest, and shifts it by the block's offset.
            // With w = 4 and h = 3 a plane has 12 voxels, so index 17 gives z = 1, y = 5 / 4 = 1
            // and x = 17 % 4 = 1.
            a.voxels.push_back(std::int32_t(s.index / plane) + at[0]);
            a.voxels.push_back(std::int32_t(s.index % plane / v.w) + at[1]);
            a.voxels.push_back(std::int32_t(s.index % v.w) + at[2]);
            a.radii.push_back(double(s.distance) * radiusScale);
            a.importance.push_back(s.importance);
        }
        for (const auto& e : out->graphs) {
            const std::vector<LabelGraph> one = {LabelGraph{e.first, &e.second}};
            graphs[e.first] = labelGraphsText(GraphFormat::Json, one, out->grid);
            if (swc) swcs[e.first] = labelGraphsText(GraphFormat::Swc, one, out->grid);
        }
    }
    py::dict byLabel;
    for (const LabelSkeleton& l : out->run.labels) {
        const LabelArrays& a = arrays[l.box.label];
        const py::ssize_t n = py::ssize_t(a.radii.size());
        py::dict d;
        d["voxels"] = arrayOf(a.voxels, {n, 3});
        d["radii"] = arrayOf(a.radii, {n});
        d["importance"] = arrayOf(a.importance, {n});
        // at() throws if the run left no result for this label, rather than inserting an empty
        // one.
        d["summary_json"] = report::labelJson(l, out->results.at(l.box.label), request.run);
        if (request.graphs) d["graph_json"] = graphs[l.box.label];
        if (swc) d["swc"] = swcs[l.box.label];
        byLabel[py::int_(l.box.label)] = d;
    }
    py::dict result;
    result["labels"] = byLabel;
    result["summary_json"] = totalsJson(*out, request.run, seconds);
    if (skeleton) {
        // The largest label of the run sets the sample type, even if that label has no skeleton
        // voxel: 65535 still fits uint16, 65536 needs uint32.
        std::uint32_t largest = 0;
        for (const LabelSkeleton& l : out->run.labels) largest = std::max(largest, l.box.label);
        const std::vector<py::ssize_t> shape = {py::ssize_t(v.d), py::ssize_t(v.h), py::ssize_t(v.w)};
        // Generic over the sample type. The caller fetches the data pointer while holding the
        // lock; only the row-by-row filling runs without it.
        auto fill = [&](auto* data) {
            py::gil_scoped_release unlocked;
            for (int z = 0; z < v.d; ++z)
                for (int y = 0; y < v.h; ++y) skeletonRow(out->run, v, y, z, data + v.index(0, y, z));
        };
        if (largest > 0xffff) {
            py::array_t<std::uint32_t> a(shape);
            fill(a.mutable_data());
            result["skeleton"] = a;
        } else {
            py::array_t<std::uint16_t> a(shape);
            fill(a.mutable_data());
            result["skeleton"] = a;
        }
    }
    return result;
}

}  // namespace

void defineLabels(py::module_& m) {
    // The named arguments have no defaults here, so the caller must pass each one; other keywords
    // land in kwargs.
    m.def("skeletonize_labels", &skeletonizeLabels, py::arg("labels"), py::arg("threshold"), py::arg("method"),
          py::arg("skeleton"), py::arg("at"), py::arg("swc"));
}

}  // namespace python
}  // namespace fluxskel

// The keyword options of fluxskel.skeletonize.
#include "python/src/keywords.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "process/worker_threads.h"
#include "skeleton/flux_stats.h"
#include "volume/grid_geometry.h"

namespace py = pybind11;

namespace fluxskel {
namespace python {

namespace {

float positive(py::handle v, const char* name) {
    const double x = v.cast<double>();
    if (!(x > 0) || !std::isfinite(x)) throw py::value_error(std::string(name) + " must be a positive number");
    return float(x);
}

int threadCount(py::handle v, const char* name) {
    const long long n = v.cast<long long>();
    if (n < 1 || n > kMaxWorkerThreads)
        throw py::value_error(std::string(name) + " must be between 1 and " + std::to_string(kMaxWorkerThreads));
    return int(n);
}

double number(py::handle v, const char* name) {
    const double x = v.cast<double>();
    if (!std::isfinite(x)) throw py::value_error(std::string(name) + " must be a finite number");
    return x;
}

// One object rule: level and label exclude each other.
void setObjectRule(Request& r, ObjectRule::Kind kind, double value) {
    if (!r.load.object.isDefault()) throw py::value_error("level and label exclude each other");
    r.load.object.kind = kind;
    r.load.object.value = value;
}

void setSpacing(Request& r, py::handle v) {
    const py::sequence s = v.cast<py::sequence>();
    if (s.size() != 3) throw py::value_error("spacing must be three numbers (x, y, z)");
    for (int a = 0; a < 3; ++a) {
        r.load.spacing[a] = positive(s[a], "spacing");
        const double x = s[a].cast<double>();
        const std::string why = spacingProblem(x);
        char text[32];
        std::snprintf(text, sizeof text, "%g", x);
        if (!why.empty()) throw py::value_error(std::string("spacing ") + text + " " + why);
    }
    r.load.overrideSpacing = true;
    r.run.spacingSource = pipeline::SpacingSource::Option;
    r.run.spacing = GridSpacing{r.load.spacing[0], r.load.spacing[1], r.load.spacing[2]};
}

std::string path(py::handle v) { return py::str(py::module_::import("os").attr("fspath")(v)); }

const std::vector<Keyword> kKeywords = {
    {"collapse", "the collapse scheme with this front step in voxels (> 0) instead of the flux-ordered thinning",
     [](Request& r, py::handle v) { r.run.collapseStep = positive(v, "collapse"); }},
    {"threads", "worker threads of the transforms and the flux loops (the results do not depend on it)",
     [](Request& r, py::handle v) { r.run.threads = threadCount(v, "threads"); }},
    {"distance", "also return the distance volume (float32)",
     [](Request& r, py::handle v) { r.distance = v.cast<bool>(); }},
    {"out", "a folder for fluxskel-batch's files (skeleton.nrrd, importance.nrrd, importance.fld)",
     [](Request& r, py::handle v) { r.out = path(v); }},
    {"dump", "with out: the intermediate volumes too, as fluxskel-batch --dump",
     [](Request& r, py::handle v) { r.dump = v.cast<bool>(); }},
    {"graph", "also return the skeleton graph (nodes, branches, surface pieces) as dicts and lists",
     [](Request& r, py::handle v) { r.graph = v.cast<bool>(); }},
    {"level", "grey volumes: values above it are object (else every non-zero value), as --level",
     [](Request& r, py::handle v) { setObjectRule(r, ObjectRule::Kind::Level, number(v, "level")); }},
    {"label", "label volumes: the voxels of this label are object, as --label",
     [](Request& r, py::handle v) { setObjectRule(r, ObjectRule::Kind::Label, double(v.cast<long long>())); }},
    {"curve", "keep the ends of curves, not of surfaces: a curve skeleton, as --curve",
     [](Request& r, py::handle v) { r.run.thinning.curve = v.cast<bool>(); }},
    {"strength", "with curve: how strongly end branches are pruned, scale-free (default 2; 0 keeps every branch), "
                 "as --strength",
     [](Request& r, py::handle v) {
         const double s = number(v, "strength");
         if (!(s >= 0)) throw py::value_error("strength must be 0 or more");
         r.run.branchStrength = float(s);  // as the command line reads it, so that both give the same bytes
     }},
    {"prune", "topology-safe pruning at this importance after the thinning, as --prune",
     [](Request& r, py::handle v) { r.run.prune = true, r.run.pruneValue = float(number(v, "prune")); }},
    {"spacing", "the voxel's size (x, y, z) as --spacing: distances in those units (plain flux only)",
     [](Request& r, py::handle v) { setSpacing(r, v); }},
};

}  // namespace

const std::vector<Keyword>& keywords() { return kKeywords; }

void applyThreshold(Request& request, py::handle threshold) {
    if (!py::isinstance<py::str>(threshold)) {
        request.run.threshold = threshold.cast<float>();
        return;
    }
    const std::string text = threshold.cast<std::string>();
    if (!parseQuantile(text.c_str(), request.run.thresholdShare))
        throw py::value_error("a threshold given as a quantile is q and a share from 0 to 1, such as 'q0.02', not '" +
                              text + "'");
}

void applyKeywords(const py::dict& kwargs, Request& request) {
    for (const auto& item : kwargs) {
        const std::string name = py::str(item.first);
        const Keyword* k = nullptr;
        for (const Keyword& candidate : kKeywords)
            if (name == candidate.name) k = &candidate;
        if (!k) throw py::type_error("skeletonize() got an unexpected keyword argument '" + name + "'");
        if (item.second.is_none()) continue;
        try {
            k->apply(request, item.second);
        } catch (const py::cast_error&) {
            throw py::type_error("skeletonize(): " + name + " cannot be " +
                                 std::string(py::str(py::type::of(item.second).attr("__name__"))));
        }
    }
}

}  // namespace python
}  // namespace fluxskel

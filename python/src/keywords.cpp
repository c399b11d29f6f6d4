// The keyword options of fluxskel.skeletonize.
#include "python/src/keywords.h"

#include <cmath>
#include <string>

namespace py = pybind11;

namespace fluxskel {
namespace python {

namespace {

float positive(py::handle v, const char* name) {
    const double x = v.cast<double>();
    if (!(x > 0) || !std::isfinite(x)) throw py::value_error(std::string(name) + " must be a positive number");
    return float(x);
}

int atLeastOne(py::handle v, const char* name) {
    const long long n = v.cast<long long>();
    if (n < 1 || n > 4096) throw py::value_error(std::string(name) + " must be between 1 and 4096");
    return int(n);
}

std::string path(py::handle v) { return py::str(py::module_::import("os").attr("fspath")(v)); }

const std::vector<Keyword> kKeywords = {
    {"collapse", "the collapse scheme with this front step in voxels (> 0) instead of the flux-ordered thinning",
     [](Request& r, py::handle v) { r.run.collapseStep = positive(v, "collapse"); }},
    {"threads", "worker threads of the transforms and the flux loops (the results do not depend on it)",
     [](Request& r, py::handle v) { r.run.threads = atLeastOne(v, "threads"); }},
    {"distance", "also return the distance volume (float32)",
     [](Request& r, py::handle v) { r.distance = v.cast<bool>(); }},
    {"out", "a folder for fluxskel-batch's files (skeleton.nrrd, importance.nrrd, importance.fld)",
     [](Request& r, py::handle v) { r.out = path(v); }},
    {"dump", "with out: the intermediate volumes too, as fluxskel-batch --dump",
     [](Request& r, py::handle v) { r.dump = v.cast<bool>(); }},
    {"graph", "also return the skeleton graph (nodes, branches, surface pieces) as dicts and lists",
     [](Request& r, py::handle v) { r.graph = v.cast<bool>(); }},
};

}  // namespace

const std::vector<Keyword>& keywords() { return kKeywords; }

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

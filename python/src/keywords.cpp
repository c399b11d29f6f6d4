// The keyword options of fluxskel.skeletonize.
#include "python/src/keywords.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "process/worker_threads.h"
#include "skeleton/flux_stats.h"
#include "volume/grid_geometry.h"

namespace py = pybind11;

namespace fluxskel {
namespace python {

namespace {

// Strict types: a number is a real number but not a bool (True is no
// collapse step; NumPy's bool is no number already), a flag is a bool, a
// path is text. A wrong type is a cast_error, which applyKeywords reports as
// TypeError.
void expect(bool ok) {
    // The same exception that pybind11 throws for a failed cast, so both kinds of wrong type end
    // in the same handlers.
    if (!ok) throw py::cast_error();
}

double real(py::handle v) {
    // Python's bool is a subclass of int and would pass as a Real, so it is excluded by name.
    // Integers pass, as do NumPy's integer and float scalars.
    expect(!PyBool_Check(v.ptr()) && py::isinstance(v, py::module_::import("numbers").attr("Real")));
    return v.cast<double>();
}

long long integer(py::handle v) {
    expect(!PyBool_Check(v.ptr()) && py::isinstance(v, py::module_::import("numbers").attr("Integral")));
    // The conversion through Python's int lets NumPy integers be cast too. A value beyond long
    // long fails the cast and counts as a wrong type.
    return py::int_(py::reinterpret_borrow<py::object>(v)).cast<long long>();
}

bool flag(py::handle v) {
    // An int is refused even when it is 0 or 1.
    expect(PyBool_Check(v.ptr()) || py::isinstance(v, py::module_::import("numpy").attr("bool_")));
    return v.cast<bool>();
}

float positive(py::handle v, const char* name) {
    const double x = real(v);
    // The negated comparison also catches NaN, for which x > 0 is false; infinity passes it and
    // needs the second test.
    if (!(x > 0) || !std::isfinite(x)) throw py::value_error(std::string(name) + " must be a positive number");
    return float(x);
}

int threadCount(py::handle v, const char* name) {
    const long long n = integer(v);
    // The range is tested before the narrowing to int, so that 4294967297 is refused and does not
    // wrap to 1.
    if (n < 1 || n > kMaxWorkerThreads)
        throw py::value_error(std::string(name) + " must be between 1 and " + std::to_string(kMaxWorkerThreads));
    return int(n);
}

double number(py::handle v, const char* name) {
    const double x = real(v);
    // Zero and negative values pass here; a caller with a narrower range, such as strength, tests
    // it itself.
    if (!std::isfinite(x)) throw py::value_error(std::string(name) + " must be a finite number");
    return x;
}

// One object rule: level and label exclude each other.
void setObjectRule(Request& r, ObjectRule::Kind kind, double value) {
    // Tested before anything is assigned, so whichever of the two keywords comes second is refused
    // and the first one's rule stays in place.
    if (!r.load.object.isDefault()) throw py::value_error("level and label exclude each other");
    r.load.object.kind = kind;
    r.load.object.value = value;
}

void setSpacing(Request& r, py::handle v) {
    // Text and bytes are sequences as well, so they are excluded by name: "abcd" is a wrong type
    // and not a spacing of the wrong length.
    expect(py::isinstance<py::sequence>(v) && !py::isinstance<py::str>(v) && !py::isinstance<py::bytes>(v));
    const py::sequence s = v.cast<py::sequence>();
    if (s.size() != 3) throw py::value_error("spacing must be three numbers (x, y, z)");
    for (int a = 0; a < 3; ++a) {
        r.load.spacing[a] = positive(s[a], "spacing");
        // Taken again as a double, because the stored value is already narrowed to float: the
        // check and its message use the number as the caller gave it.
        const double x = real(s[a]);
        const std::string why = spacingProblem(x);
        // Enough for any %g text, whose longest forms, such as -1.23457e-308, have 13 characters.
        char text[32];
        std::snprintf(text, sizeof text, "%g", x);
        if (!why.empty()) throw py::value_error(std::string("spacing ") + text + " " + why);
    }
    // The override is switched on only after all three axes have passed. The load and run settings
    // receive the same three floats, so they cannot disagree.
    r.load.overrideSpacing = true;
    r.run.spacingSource = pipeline::SpacingSource::Option;
    r.run.spacing = GridSpacing{r.load.spacing[0], r.load.spacing[1], r.load.spacing[2]};
}

// A str or a path object of one; bytes would be a folder named "b'...'".
// A Python callable as the request's progress: it is called with Python's
// lock taken; what it raises is reported as unraisable and the run goes on.
// The callable is held through a shared pointer, so that the request's
// copies on the released thread touch no reference count.
void setProgress(Request& r, py::handle v) {
    if (!PyCallable_Check(v.ptr()))
        throw py::type_error("skeletonize(): progress cannot be " +
                             std::string(py::str(py::type::of(v).attr("__name__"))));
    // The last copy of the request to go releases the Python object, so that must happen with
    // Python's lock held.
    auto callback = std::make_shared<py::object>(py::reinterpret_borrow<py::object>(v));
    r.progress = [callback](const std::string& stage, double done) {
        // Taken outside the try block so that the lock still holds in the handler, where the error
        // object is used and its references are dropped.
        py::gil_scoped_acquire locked;
        try {
            (*callback)(stage, done);
        } catch (py::error_already_set& e) {
            e.discard_as_unraisable("fluxskel's progress callback");
        }
    };
}

std::string path(py::handle v) {
    expect(py::isinstance<py::str>(v) || py::isinstance(v, py::module_::import("os").attr("PathLike")));
    const py::object text = py::module_::import("os").attr("fspath")(v);
    // A path object's __fspath__ may return bytes, which the first test cannot see.
    expect(py::isinstance<py::str>(text));
    return text.cast<std::string>();
}

// Each row gives a keyword's name, its help text and the function that stores its value in the
// request. These functions report a wrong type as cast_error and a bad value as value_error, and a
// new one must do the same for its message to come out right. They use Python objects, so they run
// with the lock held.
const std::vector<Keyword> kKeywords = {
    {"collapse", "the collapse scheme with this front step in voxels (> 0) instead of the flux-ordered thinning",
     [](Request& r, py::handle v) { r.run.collapseStep = positive(v, "collapse"); }},
    {"threads", "worker threads of the transforms and the flux loops (the results do not depend on it)",
     [](Request& r, py::handle v) { r.run.threads = threadCount(v, "threads"); }},
    {"distance", "also return the distance volume (float32)",
     [](Request& r, py::handle v) { r.distance = flag(v); }},
    {"out", "a folder for fluxskel-batch's files (skeleton.nrrd, importance.nrrd, importance.fld)",
     [](Request& r, py::handle v) { r.out = path(v); }},
    {"dump", "with out: the intermediate volumes too, as fluxskel-batch --dump",
     [](Request& r, py::handle v) { r.dump = flag(v); }},
    {"graph", "also return the skeleton graph (nodes, branches, surface pieces) as dicts and lists",
     [](Request& r, py::handle v) { r.graph = flag(v); }},
    {"level", "grey volumes: values above it are object (else every non-zero value), as --level",
     [](Request& r, py::handle v) { setObjectRule(r, ObjectRule::Kind::Level, number(v, "level")); }},
    {"label", "label volumes: the voxels of this label are object, as --label",
     [](Request& r, py::handle v) { setObjectRule(r, ObjectRule::Kind::Label, double(integer(v))); }},
    {"curve", "keep the ends of curves, not of surfaces: a curve skeleton, as --curve",
     [](Request& r, py::handle v) { r.run.thinning.curve = flag(v); }},
    {"parallel_thinning", "thin on the threads too, in buckets of flux values removed by subfields: the same "
                          "results at every thread count, not the sequential thinning's, as --parallel-thinning",
     [](Request& r, py::handle v) { r.run.thinning.parallel = flag(v); }},
    {"strength", "with curve: how strongly end branches are pruned, scale-free (default 2; 0 keeps every branch), "
                 "as --strength",
     [](Request& r, py::handle v) {
         const double s = number(v, "strength");
         // Zero is allowed here, which is why positive() is not used; NaN and infinity were
         // already refused by number().
         if (!(s >= 0)) throw py::value_error("strength must be 0 or more");
         r.run.branchStrength = float(s);  // as the command line reads it, so that both give the same bytes
     }},
    {"prune", "topology-safe pruning at this importance after the thinning, as --prune",
     [](Request& r, py::handle v) { r.run.prune = true, r.run.pruneValue = float(number(v, "prune")); }},
    {"progress", "a callable progress(stage, done): each stage by name as it begins (0) and ends (1), the "
                 "thinning's share of the object removed between",
     [](Request& r, py::handle v) { setProgress(r, v); }},
    {"spacing", "the voxel's size (x, y, z) as --spacing: distances in those units (plain flux only)",
     [](Request& r, py::handle v) { setSpacing(r, v); }},
};

// A number, or "qS": the flux below which the share S of the object lies.
void setThreshold(Request& r, py::handle threshold) {
    if (!py::isinstance<py::str>(threshold)) {
        // Any other type than a number fails in real() as a cast_error, which applyArguments turns
        // into the TypeError. The share is left untouched on this road.
        r.run.threshold = float(real(threshold));
        return;
    }
    const std::string text = threshold.cast<std::string>();
    // For 'q0.02' the share becomes 0.02 and the threshold field is not set here.
    if (!parseQuantile(text.c_str(), r.run.thresholdShare))
        throw py::value_error("a threshold given as a quantile is q and a share from 0 to 1, such as 'q0.02', not '" +
                              text + "'");
}

void setMethod(Request& r, py::handle method) {
    // Read as an integer, so 1.0 is a wrong type, while 2 has the right type and fails the range
    // test below.
    const long long m = integer(method);
    if (m != 0 && m != 1) throw py::value_error("method must be 0 (plain flux) or 1 (curvature-corrected)");
    r.run.corrected = m == 1;
}

// The TypeError of a value of the wrong type.
void typeError(const std::string& name, py::handle value) {
    // Always throws; threads=2.5 gives "skeletonize(): threads cannot be float".
    throw py::type_error("skeletonize(): " + name + " cannot be " +
                         std::string(py::str(py::type::of(value).attr("__name__"))));
}

}  // namespace

const std::vector<Keyword>& keywords() { return kKeywords; }

void applyArguments(py::handle threshold, py::handle method, Request& request) {
    // Each argument has its own try block, so that the message names the one that failed. A
    // value_error is not caught here and reaches the caller with its own text.
    try {
        setThreshold(request, threshold);
    } catch (const py::cast_error&) {
        typeError("threshold", threshold);
    }
    try {
        setMethod(request, method);
    } catch (const py::cast_error&) {
        typeError("method", method);
    }
}

void applyKeywords(const py::dict& kwargs, Request& request) {
    // Keywords are applied in the order of the dict, and each takes effect at once: when a later
    // one throws, the request keeps the settings of the earlier ones.
    for (const auto& item : kwargs) {
        const std::string name = py::str(item.first);
        const Keyword* k = nullptr;
        for (const Keyword& candidate : kKeywords)
            if (name == candidate.name) k = &candidate;
        // Comes before the test for None, so a misspelt name is refused even when its value is
        // None.
        if (!k) throw py::type_error("skeletonize() got an unexpected keyword argument '" + name + "'");
        // None counts as not given and leaves the request's own setting.
        if (item.second.is_none()) continue;
        try {
            k->apply(request, item.second);
        } catch (const py::cast_error&) {
            typeError(name, item.second);
        }
    }
}

}  // namespace python
}  // namespace fluxskel

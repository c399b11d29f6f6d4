// The extension module fluxskel._fluxskel: the skeletonizer for NumPy
// arrays and model files. The package fluxskel (fluxskel/__init__.py) wraps
// it with the public functions.
//
// Python's lock is released while the skeletonizer runs. The fatal handler
// of the library throws here, so that what a user can cause ends in a
// Python exception and never ends the interpreter: each call has a
// skeletonizer of its own, which the unwinding frees.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "process/atomic_file.h"
#include "process/folder_lock.h"
#include "python/src/array_volume.h"
#include "python/src/keywords.h"
#include "python/src/labels.h"
#include "python/src/skeleton_run.h"
#include "skeleton/collapseSkel3d.h"

namespace py = pybind11;
using namespace fluxskel;
using namespace fluxskel::python;

namespace {

ArrayView viewOf(const py::array& a) {
    ArrayView v;
    v.data = a.data();
    v.ndim = int(a.ndim());
    for (int i = 0; i < 3 && i < v.ndim; ++i) {
        v.shape[i] = a.shape(i);
        v.strides[i] = a.strides(i);
    }
    const py::dtype dt = a.dtype();
    v.kind = dt.kind();
    v.itemsize = int(dt.itemsize());
    v.nativeOrder = dt.attr("isnative").cast<bool>();
    v.dtypeName = py::str(py::handle(dt));
    return v;
}

Request requestOf(py::handle threshold, py::handle method, const py::dict& kwargs) {
    Request r;
    applyArguments(threshold, method, r);
    applyKeywords(kwargs, r);
    if (const char* why = r.run.unsupported()) throw py::value_error(why);
    return r;
}

// A C-ordered array of the model's shape (z, y, x), filled without the lock.
template <class T, class Fill>
py::array_t<T> croppedArray(const Outcome& o, Fill fill) {
    py::array_t<T> a({py::ssize_t(o.size[2]), py::ssize_t(o.size[1]), py::ssize_t(o.size[0])});
    T* data = a.mutable_data();
    py::gil_scoped_release unlocked;
    fill(data);
    return a;
}

// The run's arrays and summary; the skeletonizer and its memory are given
// back before returning.
py::dict resultOf(Outcome o, const Request& r) {
    struct Release {
        Outcome& o;
        ~Release() {
            o.skel.reset();
            py::gil_scoped_release unlocked;
            releaseFreeMemory();
        }
    } release{o};
    py::dict d;
    const int n = std::max(1, r.run.threads);
    d["skeleton"] = croppedArray<unsigned char>(o, [&](unsigned char* out) { copySkeleton(o, out, n); });
    d["importance"] = croppedArray<float>(o, [&](float* out) { copyCropped(o, o.skel->imp, out, n); });
    if (r.distance) d["distance"] = croppedArray<float>(o, [&](float* out) { copyCropped(o, o.skel->dist, out, n); });
    d["summary_json"] = o.summaryJson;
    if (r.graph) d["graph_json"] = o.graphJson;
    d["notes"] = o.notes;
    d["converged"] = o.converged;
    d["collapse_bound"] = o.collapseBound;
    return d;
}

py::dict skeletonizeArray(const py::array& array, py::object threshold, py::object method, py::kwargs kwargs) {
    const ArrayView view = viewOf(array);
    const std::string why = refusal(view);
    if (!why.empty()) throw py::value_error(why);
    const Request r = requestOf(threshold, method, kwargs);
    std::unique_ptr<Outcome> o;
    {
        py::gil_scoped_release unlocked;
        startThreads(r.run.threads);
        pipeline::StageTimes times;
        observeStages(r, times);
        Volume<unsigned char> volume;
        times.run("reading the array", "array", [&] { borderedVolume(view, r.load.object, volume); });
        pipeline::Model model;
        modelOfVolume(volume, r, model);
        o.reset(new Outcome(run(model, r, times)));
    }
    return resultOf(std::move(*o), r);
}

py::dict skeletonizeFile(const std::string& path, py::object threshold, py::object method, py::kwargs kwargs) {
    Request r = requestOf(threshold, method, kwargs);
    r.path = path;
    std::unique_ptr<Outcome> o;
    {
        py::gil_scoped_release unlocked;
        startThreads(r.run.threads);
        pipeline::StageTimes times;
        observeStages(r, times);
        pipeline::Model model;
        loadFile(path, r, times, model);
        pipeline::takeFileSpacing(model.grid, r.run);  // as fluxskel-batch: the file's own spacing
        if (const char* why = r.run.unsupported()) throw InputError(path + ": " + why);
        o.reset(new Outcome(run(model, r, times)));
    }
    return resultOf(std::move(*o), r);
}

py::tuple triple(const double v[3]) { return py::make_tuple(v[0], v[1], v[2]); }

// The object of a model file (bool, z, y, x) and its grid.
py::tuple load(const std::string& path) {
    pipeline::Model model;
    {
        py::gil_scoped_release unlocked;
        pipeline::StageTimes times;
        loadFile(path, Request(), times, model);
    }
    const int W = model.size(0), H = model.size(1), D = model.size(2), p = kReaderBorder;
    py::array_t<bool> object({py::ssize_t(D), py::ssize_t(H), py::ssize_t(W)});
    bool* out = object.mutable_data();
    for (int z = 0; z < D; ++z)
        for (int y = 0; y < H; ++y) {
            const unsigned char* row = model.input.volume[z + p][y + p] + p;
            for (int x = 0; x < W; ++x) *out++ = row[x] > kObjectLevel;
        }
    const pipeline::Grid& g = model.grid;
    py::dict grid;
    grid["origin"] = triple(g.origin);
    grid["spacing"] = triple(g.spacing);
    grid["axes"] = py::make_tuple(triple(g.axes[0]), triple(g.axes[1]), triple(g.axes[2]));
    grid["from_file"] = g.fromFile;
    grid["seeds"] = model.input.nseeds;
    return py::make_tuple(object, grid);
}

py::list keywordHelp() {
    py::list l;
    for (const Keyword& k : keywords()) l.append(py::make_tuple(k.name, k.help));
    return l;
}

void translate(std::exception_ptr p) {
    try {
        if (p) std::rethrow_exception(p);
    } catch (const InputError& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const FileError& e) {
        PyErr_SetObject(PyExc_OSError, py::make_tuple(e.error(), e.what(), e.path()).ptr());
    } catch (const OutOfMemory& e) {
        PyErr_SetString(PyExc_MemoryError, e.what());
    } catch (const FatalError& e) {
        PyErr_SetString(isAllocationFailure(e) ? PyExc_MemoryError : PyExc_RuntimeError, e.what());
    }
}

}  // namespace

PYBIND11_MODULE(_fluxskel, m) {
    m.doc() = "fluxskel's skeletonizer for NumPy arrays and model files (see the package fluxskel)";
    setFatalHandler(throwingFatalHandler);
    setTemporaryOwner(kOutputTemporaryOwner);  // the batch's: each sweeps what the other's killed runs left
    py::register_exception_translator(&translate);
    m.def("skeletonize_array", &skeletonizeArray, py::arg("volume"), py::arg("threshold"), py::arg("method"));
    m.def("skeletonize_file", &skeletonizeFile, py::arg("path"), py::arg("threshold"), py::arg("method"));
    m.def("load", &load, py::arg("path"));
    defineLabels(m);
    m.def("keywords", &keywordHelp, "The keyword options of skeletonize: (name, help) pairs.");
    m.attr("object_level") = kObjectLevel;
}

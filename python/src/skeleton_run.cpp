// One skeletonization for the Python module.
#include "python/src/skeleton_run.h"

#include <sys/stat.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "graph/graph_files.h"
#include "process/fatal.h"
#include "process/folder_lock.h"
#include "process/memory_budget.h"
#include "process/worker_threads.h"
#include "formats/nrrd_geometry.h"
#include "report/outputs.h"
#include "report/summary.h"
#include "skeleton/collapseSkel3d.h"
#include "topology/object_topology.h"

namespace fluxskel {
namespace python {

namespace {

// The captured reader messages on one line.
std::string oneLine(const std::string& text) {
    std::string line;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(start, end - start);
        while (!part.empty() && (part.back() == '\r' || part.back() == '\t' || part.back() == ' ')) part.pop_back();
        if (!part.empty()) line += (line.empty() ? "" : " ") + part;
        start = end + 1;
    }
    return line;
}

// A file the readers would not even open gives the system's reason. Only a
// regular file is opened here: opening a named pipe waits for a writer, and a
// device's open may wait too; the load refuses every kind but a regular file.
void checkReadable(const std::string& path) {
    struct stat st;
    int error = 0;
    if (stat(path.c_str(), &st) != 0) error = errno;
    else if (S_ISDIR(st.st_mode)) error = EISDIR;
    else if (!S_ISREG(st.st_mode)) return;
    else if (std::FILE* f = std::fopen(path.c_str(), "rb")) std::fclose(f);
    else error = errno;
    if (error) throw FileError(error, path, std::strerror(error));
}

// A lean road's cost with the skeleton's and the importance's arrays (1 + 4
// bytes a voxel), which the module makes before the skeletonizer's state
// is gone: the 256^3 ball peaks at 17.3 bytes a voxel, the batch at 10.9.
VoxelCost withResultArrays(const VoxelCost& lean) { return {lean.resident + 5, lean.address + 5}; }

// The library load with fluxskel-batch's checks of the file: its samples
// read as what they are, and the run's memory to be had. The readers'
// messages and the refusals come back in `messages`.
bool loadLibrary(const std::string& path, const Request& request, pipeline::Model& model, LoadFailure& failure,
                 std::string& messages) {
    const pipeline::RunOptions& options = request.run;
    LoadOptions load = request.load;
    load.checks.refuseNonByteSamples = true;
    load.checks.corrected = options.corrected;
    if (options.collapseStep > 0) {
        load.checks.bytesPerVoxel = load.checks.correctedBytesPerVoxel = kCollapseBytesPerVoxel;
    } else if (!request.dump) {
        // The lean state's figures, as the batch's without --dump (the
        // velocity taken as stored: a file's spacing is not known yet),
        // and the result's arrays beside it at the end.
        load.checks.bytesPerVoxel = withResultArrays(kLeanStoredVelocityBytesPerVoxel);
        load.checks.seededBytesPerVoxel = withResultArrays(kLeanStoredVelocityBytesPerVoxel);
        load.checks.correctedBytesPerVoxel = withResultArrays(kLeanCorrectedFluxBytesPerVoxel);
        load.checks.seededCorrectedBytesPerVoxel = withResultArrays(kLeanCorrectedStoredVelocityBytesPerVoxel);
    }
    try {
        return pipeline::load(path, load, model, failure, messages);
    } catch (const FatalError& e) {
        if (isAllocationFailure(e)) throw;
        throw InputError(path + ": " + e.what());
    }
}

}  // namespace

void observeStages(const Request& request, pipeline::StageTimes& times) {
    if (!request.progress) return;
    times.onBegin = [&request](const std::string& name) { request.progress(name, 0.0); };
    times.onEnd = [&request](const pipeline::StageTimes::Stage& stage) { request.progress(stage.name, 1.0); };
}

bool isAllocationFailure(const FatalError& e) {
    const std::string& c = e.condition();
    return c == "pixels" || c == "pixels[0]" || c == "seedpos && seedvec";
}

Outcome::Outcome() = default;
Outcome::~Outcome() = default;
Outcome::Outcome(Outcome&&) noexcept = default;

void startThreads(int threads) {
    setWorkerThreads(threads);  // the loading's and the input topology's loops too, as in the batch
    // Under an address-space limit a heap per thread (64 MiB of addresses
    // each) is what leaves no room for the threads' stacks and data later.
    shareOneHeapUnderAddressLimit();
    std::string why;
    if (!startWorkerThreads(threads, why))
        throw OutOfMemory("cannot start " + std::to_string(threads) + " worker threads (" + why +
                          "); fewer with threads=");
}

void loadFile(const std::string& path, const Request& request, pipeline::StageTimes& times,
              pipeline::Model& model) {
    if (modelFormat(path.c_str()) == ModelFormat::Unknown)
        throw InputError(path + ": Unknown file format.");
    checkReadable(path);
    std::string messages;
    LoadFailure failure = LoadFailure::None;
    if (times.run("loading", "loading", [&] { return loadLibrary(path, request, model, failure, messages); })) {
        std::vector<unsigned char>().swap(model.input.flat);
        return;
    }
    if (failure == LoadFailure::NoMemory) throw OutOfMemory(path + ": " + oneLine(messages));
    throw InputError(path + ": " + oneLine(messages));
}

void modelOfVolume(Volume<unsigned char>& volume, const Request& request, pipeline::Model& model) {
    LoadedModel& m = model.input;
    m.volume.slices.swap(volume.slices);  // no copy: Volume copies deeply
    m.width = m.volume.getWidth();
    m.height = m.volume.getHeight();
    m.depth = m.volume.getDepth();
    if (!request.load.overrideSpacing) return;
    // The spacing as a file's would give it: in the outputs' geometry and the grid.
    setNrrdSpacing(m.geometry, request.load.spacing);
    model.grid.nrrd = m.geometry;
    for (int a = 0; a < 3; ++a) {
        model.grid.spacing[a] = request.load.spacing[a];
        model.grid.axes[a][a] = request.load.spacing[a];
    }
}

namespace {

// The folder of the files before the long stages, so that a wrong one fails
// at once, and its lock, held to the end of the call: a batch run or another
// call into the same folder is refused meanwhile, and the temporaries of
// killed ones are swept.
void claimFolder(const std::string& dir, FolderLock& lock) {
    int error = 0;
    if (!report::makeFolder(dir, error))
        throw FileError(error, dir, std::string("cannot make the output folder: ") + std::strerror(error));
    std::string why;
    errno = 0;
    switch (claimOutputFolder(dir, lock, why)) {
        case FolderLock::Result::Locked:
            return;
        case FolderLock::Result::Busy:
            throw FileError(EBUSY, dir, "another run is writing into the output folder");
        case FolderLock::Result::Failed:
            throw FileError(errno ? errno : EIO, dir, why);
    }
}

std::string memoryMessage(const pipeline::Model& model, const Request& request) {
    const LoadedModel& m = model.input;
    // The skeletonizer's state: its lean one (about 10 bytes a voxel) but
    // with the dump's volumes or the collapse scheme (about 37).
    const double bytes = request.dump || request.run.collapseStep > 0 ? 37.0 : 10.0;
    const double mib = bytes * m.width * m.height * m.depth / (1 << 20);
    char text[200];
    std::snprintf(text, sizeof text,
                  "not enough memory to skeletonize %d x %d x %d voxels (the skeletonizer needs about %.0f MiB)",
                  model.size(0), model.size(1), model.size(2), mib);
    return text;
}

// init, then hj3d or the collapse scheme, then the pruning, as fluxskel-batch
// runs them; the input is released as soon as nothing reads it.
void skeletonize(pipeline::Model& model, const Request& request, report::Summary& s, Outcome& o,
                 pipeline::StageTimes& times) {
    pipeline::RunOptions options = request.run;
    options.fluxStatistics = true;
    options.releaseInput = true;
    // The results read the skeleton, its importance and the distance only:
    // the skeletonizer's lean state, as fluxskel-batch without --dump.
    options.lean = !request.dump;
    options.objectVoxels = s.input.voxels;
    if (request.progress && s.input.voxels > 0) {
        const double voxels = double(s.input.voxels);
        options.onThinning = [&request, voxels](long long removed) {
            request.progress("flux and thinning", std::min(1.0, double(removed) / voxels));
        };
    }
    s.run = pipeline::run(model, options, *o.skel, times);
    o.converged = s.run.converged;
    o.collapseBound = s.run.collapseBound;
}

void writeFiles(const pipeline::Model& model, const Request& request, report::Summary& s, Outcome& o,
                pipeline::StageTimes& times) {
    report::OutputRequest files;
    files.folder = request.out;
    files.geometry = model.grid.nrrd;
    files.collapse = request.run.collapseStep > 0;
    files.dump = request.dump;
    const bool written =
        times.run("writing", "writing", [&] { return report::writeOutputs(files, *o.skel, s.outputs); });
    if (!written)
        throw FileError(EIO, request.out, "cannot write the outputs (the reason is on standard error)");
}

// The graph of the skeleton on the model's grid, as fluxskel-batch --graph makes it.
void buildGraph(const pipeline::Model& model, const Request& request, report::Summary& s, Outcome& o,
                pipeline::StageTimes& times) {
    times.run("graph", "graph", [&] {
        const GridGeometry grid = pipeline::measureGrid(model, request.run.spacing);
        const SkeletonGraph g = buildSkeletonGraph(o.skel->thin_img, o.skel->dist, o.skel->imp, kReaderBorder, grid);
        s.graph = true;
        s.graphTotals = g.totals;
        o.graphJson = graphJson(g);
    });
}

// An array's empty object has an empty skeleton, which the caller may take
// for a result: the object rule that found no voxel is named. (A file's is
// refused by the load.)
std::string emptyObjectNote(const ObjectRule& rule) {
    char text[200];
    if (rule.kind == ObjectRule::Kind::Label)
        std::snprintf(text, sizeof text, "NOTE: no voxel has the label %g: the object and its skeleton are empty.",
                      rule.value);
    else if (rule.kind == ObjectRule::Kind::Level)
        std::snprintf(text, sizeof text, "NOTE: no voxel is above the level %g: the object and its skeleton are empty.",
                      rule.value);
    else
        std::snprintf(text, sizeof text, "NOTE: the input has no object voxels: its skeleton is empty.");
    return text;
}

void noteDoubts(const Request& request, const report::Summary& s, Outcome& o) {
    if (s.input.voxels == 0) o.notes.push_back(emptyObjectNote(request.load.object));
    for (const std::string& note : {report::shellNote(s), report::degenerateNote(s)})
        if (!note.empty()) o.notes.push_back(note);
}

}  // namespace

Outcome run(pipeline::Model& model, const Request& request, pipeline::StageTimes& times) {
    FolderLock lock;
    if (!request.out.empty()) claimFolder(request.out, lock);
    Outcome o;
    o.skel.reset(new collapseSkel3d);
    report::Summary s;
    s.path = request.path;
    for (int a = 0; a < 3; ++a) s.dims[a] = o.size[a] = model.size(a);
    s.options = request.run;
    times.run("input topology", "input_topology",
              [&] { s.input = objectTopology(model.input.volume, kObjectLevel); });
    try {
        skeletonize(model, request, s, o, times);
    } catch (const std::bad_alloc&) {
        throw OutOfMemory(memoryMessage(model, request));
    } catch (const FatalError& e) {
        if (isAllocationFailure(e)) throw OutOfMemory(memoryMessage(model, request));
        throw;
    }
    times.run("result topology", "result_topology", [&] { report::measureResult(o.skel->thin_img, s); });
    noteDoubts(request, s, o);
    if (request.graph) buildGraph(model, request, s, o, times);
    if (!request.out.empty()) writeFiles(model, request, s, o, times);
    s.stages = times.stages();
    s.peakKiB = peakResidentKiB();
    o.summaryJson = report::summaryJson(s);
    return o;
}

void releaseFreeMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void copySkeleton(const Outcome& o, unsigned char* out, int threads) {
    const int p = kReaderBorder, W = o.size[0], H = o.size[1];
#pragma omp parallel for num_threads(threads) schedule(static) if (threads > 1)
    for (int z = 0; z < o.size[2]; ++z)
        for (int y = 0; y < H; ++y) {
            const unsigned char* src = o.skel->thin_img[z + p][y + p] + p;
            unsigned char* row = out + (std::size_t(z) * H + y) * W;
            for (int x = 0; x < W; ++x) row[x] = src[x] ? 255 : 0;
        }
}

void copyCropped(const Outcome& o, const Volume<float>& v, float* out, int threads) {
    const int p = kReaderBorder, W = o.size[0], H = o.size[1];
#pragma omp parallel for num_threads(threads) schedule(static) if (threads > 1)
    for (int z = 0; z < o.size[2]; ++z)
        for (int y = 0; y < H; ++y)
            std::memcpy(out + (std::size_t(z) * H + y) * W, v[z + p][y + p] + p, sizeof(float) * W);
}

}  // namespace python
}  // namespace fluxskel

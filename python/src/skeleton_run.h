// One skeletonization for the Python module: the pipeline's road on a model
// loaded from a file or made from an array, the summary of fluxskel-batch
// (its JSON text), and optionally the batch's files in a folder.
//
// Errors a user can cause are thrown, never fatal to the process:
//  - InputError: a file the readers refuse or cannot read to the end (the
//    readers' own messages on one line, or their fatal diagnostic);
//  - FileError: a file that cannot be opened, an output folder or file that
//    cannot be made (with errno);
//  - OutOfMemory: the skeletonizer's volumes do not fit.
// A fatal check elsewhere surfaces as fluxskel::FatalError, once the module
// has installed the throwing fatal handler.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "pipeline/pipeline.h"
#include "process/fatal.h"

class collapseSkel3d;

namespace fluxskel {
namespace python {

class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FileError : public std::runtime_error {
public:
    FileError(int error, std::string path, const std::string& what)
        : std::runtime_error(what), error_(error), path_(std::move(path)) {}
    int error() const { return error_; }
    const std::string& path() const { return path_; }

private:
    int error_;
    std::string path_;
};

class OutOfMemory : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Whether a fatal diagnostic reports memory that could not be had (a volume
/// or a seed list too large for this machine).
bool isAllocationFailure(const FatalError& e);

/// What the caller asks for besides the pipeline's options.
struct Request {
    std::string path;          ///< the model file, for the summary; "" for an array
    pipeline::RunOptions run;  ///< threshold, method, collapse step, threads, spacing
    LoadOptions load;          ///< object rule (also an array's) and spacing, as --level, --label, --spacing
    bool distance = false;     ///< return the distance volume too
    std::string out;           ///< a folder for the batch's files; "" for none
    bool dump = false;         ///< with out: the batch's --dump files too
    bool graph = false;        ///< the skeleton graph on the model's grid
    /// Optional: told of each stage by name as it begins (done 0) and ends
    /// (done 1), and of the thinning's share of the object removed between.
    /// Called on the call's thread; it takes Python's lock itself.
    std::function<void(const std::string& stage, double done)> progress;
};

/// The request's progress, if any, told of the stages of `times`.
void observeStages(const Request& request, pipeline::StageTimes& times);

/// The finished run: the skeletonizer's volumes (with the border) and the
/// summary.
struct Outcome {
    std::unique_ptr<collapseSkel3d> skel;
    int size[3] = {0, 0, 0};  ///< x, y, z, without the border
    std::string summaryJson;  ///< fluxskel-batch's --json text
    std::string graphJson;    ///< with Request::graph: the graph as the batch's .json file
    /// What makes the result doubtful, a line each: an empty object, the
    /// batch's notes on a shell and on a skeleton of a few voxels.
    std::vector<std::string> notes;
    bool converged = true;    ///< false: the collapse scheme hit its bound
    long long collapseBound = 0;

    Outcome();
    ~Outcome();
    Outcome(Outcome&&) noexcept;
};

/// Starts the call's worker threads before its volumes are made (see
/// startWorkerThreads); throws OutOfMemory when they cannot be had.
void startThreads(int threads);

/// The model of a file through the library load with fluxskel-batch's checks
/// (reader, border, seeds of a binary field, geometry; the request's load
/// options), timed as stage "loading"; the readers' messages come back
/// through the load's message sink, so loads in several threads run at once.
/// Throws InputError, OutOfMemory or FileError. (Out-parameters: a volume
/// is never moved, only copied deeply.)
void loadFile(const std::string& path, const Request& request, pipeline::StageTimes& times,
              pipeline::Model& model);

/// The model of a bordered byte volume made from an array (no seeds; the
/// unit grid, or the request's spacing); takes the volume's slices.
void modelOfVolume(Volume<unsigned char>& volume, const Request& request, pipeline::Model& model);

/// Input topology, init, thinning or collapse, result topology, the graph and
/// the files of `request.out`, timed into `times` as fluxskel-batch times them; the
/// model's input volume is released on the way. Throws FileError when the
/// folder or the files cannot be written.
Outcome run(pipeline::Model& model, const Request& request, pipeline::StageTimes& times);

/// Gives the heap's free memory back to the system. The run prepares the heap
/// for huge pages, which keeps freed memory for reuse (right for a program
/// that ends after one run); an interpreter lives on, and its next call
/// prepares the heap again.
void releaseFreeMemory();

/// The skeleton cropped to the input grid, z slowest: 255 at the voxels that
/// survive, else 0 (the bytes of skeleton.nrrd). The slices are shared by
/// `threads` threads: the array's pages are new, and their first touch
/// costs as much as the copy.
void copySkeleton(const Outcome& o, unsigned char* out, int threads);
/// A float volume of the skeletonizer cropped to the input grid, z slowest,
/// on `threads` threads.
void copyCropped(const Outcome& o, const Volume<float>& v, float* out, int threads);

}  // namespace python
}  // namespace fluxskel

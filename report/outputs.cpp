// The files of a run.
#include "report/outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

#include "process/atomic_file.h"
#include "process/disk_flusher.h"
#include "process/printable.h"
#include "process/worker_threads.h"
#include "skeleton/collapseSkel3d.h"
#include "pipeline/loadModel.h"

namespace fluxskel {
namespace report {

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

bool makeFolder(const std::string& dir, int& error) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) {
        error = S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
        return error == 0;
    }
    const std::size_t slash = dir.find_last_of('/', dir.size() > 1 ? dir.size() - 2 : 0);
    if (slash != std::string::npos && slash > 0 && !makeFolder(dir.substr(0, slash), error)) return false;
    error = mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST ? 0 : errno;
    return error == 0;
}

bool makeFolder(const std::string& dir) {
    int error = 0;
    return makeFolder(dir, error);
}

namespace {

void reportAVSFailure(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "fluxskel-batch: cannot write %s: %s.\n", printable(path).c_str(), why.c_str());
}

}  // namespace

bool writeAVSFieldNamed(Volume<float>& v, const std::string& path, const std::string& headerName) {
    std::string error;
    if (v.exportAVSField(path.c_str(), headerName.c_str(), error)) return true;
    reportAVSFailure(path, error);
    return false;
}

namespace {

constexpr int kBorder = kReaderBorder;

// One file of the run: its bytes into an open AtomicFile, finished there
// (false with the reason), and the message of a failure.
struct Output {
    std::string path;
    std::function<bool(AtomicFile&, std::string&, int threads)> data;  // threads: that fill and write it
    void (*report)(const std::string& path, const std::string& why);
    double bytes;  // of its data, for the shares of the threads
};

// The files of one run, in the order they are written and named.
struct Writer {
    const OutputRequest& request;
    collapseSkel3d& skel;
    std::vector<Output> outputs;

    int W() const { return skel.thin_img.getWidth(); }
    int H() const { return skel.thin_img.getHeight(); }
    int D() const { return skel.thin_img.getDepth(); }
    std::string path(const std::string& name) const { return joinPath(request.folder, name); }

    NrrdLayout layout(NrrdType type, int components, const char* content) const {
        NrrdLayout L;
        L.type = type;
        L.components = components;
        L.sizes[0] = W() - 2 * kBorder;
        L.sizes[1] = H() - 2 * kBorder;
        L.sizes[2] = D() - 2 * kBorder;
        L.content = content;
        L.geometry = request.geometry;
        return L;
    }
    void nrrd(const char* name, const NrrdLayout& L, NrrdRowFiller fill) {
        const double bytes = double(L.sizes[0]) * L.sizes[1] * L.sizes[2] * L.components * typeBytes(L.type);
        outputs.push_back(Output{path(std::string(name) + ".nrrd"),
                                 [L, fill](AtomicFile& f, std::string& error, int threads) {
                                     NrrdLayout parallel = L;
                                     parallel.threads = threads;
                                     return writeNRRDData(f, parallel, fill, error);
                                 },
                                 &reportNRRDFailure, bytes});
    }
    // A float volume cropped by the border, on its own grid.
    void scalar(const char* name, const Volume<float>& v) {
        NrrdLayout L = layout(NrrdType::Float32, 1, name);
        L.sizes[0] = v.getWidth() - 2 * kBorder;
        L.sizes[1] = v.getHeight() - 2 * kBorder;
        L.sizes[2] = v.getDepth() - 2 * kBorder;
        const int n = L.sizes[0];
        nrrd(name, L, [&v, n](int y, int z, void* row) {
            const float* src = v[z + kBorder][y + kBorder] + kBorder;
            std::copy(src, src + n, static_cast<float*>(row));
        });
    }
    void importanceFld() {
        const Volume<float>& imp = skel.imp;
        outputs.push_back(Output{path("importance.fld"),
                                 [&imp](AtomicFile& f, std::string& error, int threads) {
                                     return imp.exportAVSFieldData(f, "out.fld", error, threads);
                                 },
                                 &reportAVSFailure, 4.0 * imp.getWidth() * imp.getHeight() * imp.getDepth()});
    }
    void skeleton();
    void velocity();
    void feature();
};

void Writer::skeleton() {
    const int n = W() - 2 * kBorder;
    const collapseSkel3d& skel = this->skel;  // the fillers outlive the Writer
    nrrd("skeleton", layout(NrrdType::UInt8, 1, "skeleton"), [&skel, n](int y, int z, void* row) {
        // The row's length in a local: the byte stores could alias the
        // lambda's copy, which made the loop reread it at every byte and
        // kept it from vectorising (512^3 blobs: 0.10 s -> 0.02 s).
        const int count = n;
        const unsigned char* src = skel.thin_img[z + kBorder][y + kBorder] + kBorder;
        unsigned char* dst = static_cast<unsigned char*>(row);
        for (int x = 0; x < count; ++x) dst[x] = src[x] ? 255 : 0;
    });
}

void Writer::velocity() {
    const int n = W() - 2 * kBorder;
    const collapseSkel3d& skel = this->skel;
    nrrd("velocity", layout(NrrdType::Float32, 3, "velocity"), [&skel, n](int y, int z, void* row) {
        const float* vx = skel.vx[z + kBorder][y + kBorder] + kBorder;
        const float* vy = skel.vy[z + kBorder][y + kBorder] + kBorder;
        const float* vz = skel.vz[z + kBorder][y + kBorder] + kBorder;
        float* dst = static_cast<float*>(row);
        for (int x = 0; x < n; ++x) {
            dst[3 * x] = vx[x];
            dst[3 * x + 1] = vy[x];
            dst[3 * x + 2] = vz[x];
        }
    });
}

// ft holds linear indices z + D*(y + H*x) of the bordered grid.
void Writer::feature() {
    const int n = W() - 2 * kBorder, H = this->H(), D = this->D();
    const collapseSkel3d& skel = this->skel;
    nrrd("feature", layout(NrrdType::Int16, 3, "feature"), [&skel, n, H, D](int y, int z, void* row) {
        const int* src = skel.ft[z + kBorder][y + kBorder] + kBorder;
        std::int16_t* dst = static_cast<std::int16_t*>(row);
        for (int x = 0; x < n; ++x) {
            const long long f = src[x];
            dst[3 * x] = std::int16_t(f / D / H - kBorder);
            dst[3 * x + 1] = std::int16_t((f / D) % H - kBorder);
            dst[3 * x + 2] = std::int16_t(f % D - kBorder);
        }
    });
}

// The run's files in their order.
std::vector<Output> outputsOf(const OutputRequest& request, collapseSkel3d& skel) {
    Writer w{request, skel, {}};
    w.importanceFld();
    w.skeleton();
    w.scalar("importance", skel.imp);
    // The current density buffer: dens[1] when iter is even, as the viewer shows it.
    if (request.collapse) w.scalar("density", skel.dens[skel.iter % 2 == 0 ? 1 : 0]);
    if (request.dump) {
        w.scalar("distance", skel.dist);
        if (!request.collapse) {
            w.scalar("flux", skel.dens[0]);
            w.scalar("logdensity", skel.dens[1]);
        }
        w.velocity();
        w.feature();
    }
    return std::move(w.outputs);
}

// One file after the other, each under its final name before the next is
// named: the first that fails ends the run, and the files after it keep
// their old contents. The waits for the disk -- the early writebacks, each
// file's flush -- and the naming run on a flusher's thread while this one
// fills the next file: the writing of a 256^3 run at one thread takes 18 %
// (bunny) to 44 % (ball) less time.
bool writeInTurn(const std::vector<Output>& outputs, std::vector<std::string>& written) {
    const std::size_t n = outputs.size();
    std::vector<AtomicFile> files(n);
    std::vector<std::string> errors(n);
    std::vector<char> named(n, 0);
    std::atomic<bool> flushFailed{false};
    {
        DiskFlusher flusher;
        for (std::size_t i = 0; i < n && !flushFailed; ++i) {
            files[i].flushThrough(flusher);
            if (!files[i].open(outputs[i].path, errors[i]) || !outputs[i].data(files[i], errors[i], 1)) break;
            flusher.post([&, i] {
                named[i] = !flushFailed && files[i].flushToDisk(errors[i]) && files[i].publish(errors[i]);
                if (!named[i]) flushFailed = true;
            });
        }
    }  // the flusher's jobs have run
    for (std::size_t i = 0; i < n; ++i) {
        if (!named[i]) {
            outputs[i].report(outputs[i].path, errors[i]);
            return false;  // the later temporaries go with `files`
        }
        written.push_back(outputs[i].path);
    }
    return true;
}

// The worker threads shared out over the files by their bytes, at least
// one each: a file's share fills and writes its slices at once.
std::vector<int> threadShares(const std::vector<Output>& outputs, int threads) {
    double total = 0;
    for (const Output& out : outputs) total += out.bytes;
    std::vector<int> shares;
    for (const Output& out : outputs)
        shares.push_back(std::max(1, int(std::lround(total > 0 ? threads * out.bytes / total : 1.0))));
    return shares;
}

// The files' bytes written at once, each by its share of the threads (the
// disk then never waits for the next file's samples, and their flushes to
// the disk overlap), then named in their order as writeInTurn names them:
// the first that failed ends the run with its message, and the files after
// it keep their old contents.
bool writeAtOnce(const std::vector<Output>& outputs, std::vector<std::string>& written) {
    const std::size_t n = outputs.size();
    std::vector<AtomicFile> files(n);
    std::vector<std::string> errors(n);
    std::vector<char> ready(n, 0);
    const std::vector<int> shares = threadShares(outputs, workerThreads());
    auto prepare = [&](std::size_t i) {
        ready[i] = files[i].open(outputs[i].path, errors[i]) && outputs[i].data(files[i], errors[i], shares[i]);
    };
    std::vector<std::thread> threads;
    threads.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        try {
            threads.emplace_back(prepare, i);
        } catch (const std::system_error&) {
            prepare(i);  // no thread to be had (an address-space limit, say): this one writes it
        }
    }
    for (std::thread& t : threads) t.join();
    for (std::size_t i = 0; i < n; ++i) {
        if (!ready[i] || !files[i].publish(errors[i])) {
            outputs[i].report(outputs[i].path, errors[i]);
            return false;  // the later temporaries go with `files`
        }
        written.push_back(outputs[i].path);
    }
    return true;
}

}  // namespace

bool writeOutputs(const OutputRequest& request, collapseSkel3d& skel, std::vector<std::string>& written) {
    const std::vector<Output> outputs = outputsOf(request, skel);
    return workerThreads() > 1 ? writeAtOnce(outputs, written) : writeInTurn(outputs, written);
}

}  // namespace report
}  // namespace fluxskel

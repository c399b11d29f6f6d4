// The files of a fluxskel-batch run.
#include "tools/batch/outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "process/printable.h"
#include "skeleton/collapseSkel3d.h"
#include "tools/batch/options.h"
#include "volume/loadModel.h"

namespace fluxskel {
namespace batch {

// An empty dir yields the bare name, so the file lands in the working directory; "out" and "out/"
// both give "out/name".
std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// Works from the deepest folder upwards: an existing path answers at once, and a missing one first
// makes its parent by recursion, then itself. An existing path that is not a folder gives false,
// which also stops the calls waiting on it.
bool makeFolder(const std::string& dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    // The search starts at the last but one character, so a trailing slash is not taken for the
    // parent's separator: "a/b/" has size 4, the search starts at index 2 and finds the slash at
    // 1, giving the parent "a". A slash at index 0 is the root, which needs no making.
    const std::size_t slash = dir.find_last_of('/', dir.size() > 1 ? dir.size() - 2 : 0);
    if (slash != std::string::npos && slash > 0 && !makeFolder(dir.substr(0, slash))) return false;
    // EEXIST counts as success because another process may make the folder between the stat above
    // and this call.
    return mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST;
}

bool writeAVSFieldNamed(Volume<float>& v, const std::string& path, const std::string& headerName) {
    std::string error;
    if (v.exportAVSField(path.c_str(), headerName.c_str(), error)) return true;
    std::fprintf(stderr, "fluxskel-batch: cannot write %s: %s.\n", printable(path).c_str(), error.c_str());
    return false;
}

namespace {

constexpr int kBorder = kReaderBorder;

// The files of one run: each path written goes to `written`.
struct Writer {
    // The members are references in the order writeOutputs lists them in its braces; a Writer must
    // not outlive what it was given.
    const Options& o;
    const NrrdGeometry& geometry;
    collapseSkel3d& skel;
    std::vector<std::string>& written;

    int W() const { return skel.thin_img.getWidth(); }
    int H() const { return skel.thin_img.getHeight(); }
    int D() const { return skel.thin_img.getDepth(); }
    std::string path(const std::string& name) const { return joinPath(o.outDir, name); }

    // The write has already run when its result arrives here as `ok`, so `written` gets successful
    // files only, in the order of writing.
    bool done(const std::string& file, bool ok) {
        if (ok) written.push_back(file);
        return ok;
    }
    // The sizes drop the border on both sides: with a border of 2, a bordered width of 104 becomes
    // 100. The row callbacks of the methods below must fill rows of exactly this width, type and
    // component count.
    NrrdLayout layout(NrrdType type, int components, const char* content) const {
        NrrdLayout L;
        L.type = type;
        L.components = components;
        L.sizes[0] = W() - 2 * kBorder;
        L.sizes[1] = H() - 2 * kBorder;
        L.sizes[2] = D() - 2 * kBorder;
        L.content = content;
        L.geometry = geometry;
        return L;
    }
    bool scalar(const char* name, const Volume<float>& v) {
        const std::string file = path(std::string(name) + ".nrrd");
        return done(file, writeNRRD(file, v, kBorder, name, geometry));
    }
    bool importanceFld() {
        const std::string file = path("importance.fld");
        return done(file, writeAVSFieldNamed(skel.imp, file, "out.fld"));
    }
    bool skeleton();
    bool velocity();
    bool feature();
};

bool Writer::skeleton() {
    const std::string file = path("skeleton.nrrd");
    const int n = W() - 2 * kBorder;
    // Rows are asked for in cropped coordinates, so the border is added to z, y and the start of
    // the row. Any nonzero mark becomes 255.
    return done(file, writeNRRD(file, layout(NrrdType::UInt8, 1, "skeleton"), [&](int y, int z, void* row) {
                    const unsigned char* src = skel.thin_img[z + kBorder][y + kBorder] + kBorder;
                    unsigned char* dst = static_cast<unsigned char*>(row);
                    for (int x = 0; x < n; ++x) dst[x] = src[x] ? 255 : 0;
                }));
}

bool Writer::velocity() {
    const std::string file = path("velocity.nrrd");
    const int n = W() - 2 * kBorder;
    return done(file, writeNRRD(file, layout(NrrdType::Float32, 3, "velocity"), [&](int y, int z, void* row) {
                    const float* vx = skel.vx[z + kBorder][y + kBorder] + kBorder;
                    const float* vy = skel.vy[z + kBorder][y + kBorder] + kBorder;
                    const float* vz = skel.vz[z + kBorder][y + kBorder] + kBorder;
                    float* dst = static_cast<float*>(row);
                    // Interleaves three separate volumes: voxel 2 of a row fills elements 6, 7 and
                    // 8.
                    for (int x = 0; x < n; ++x) {
                        dst[3 * x] = vx[x];
                        dst[3 * x + 1] = vy[x];
                        dst[3 * x + 2] = vz[x];
                    }
                }));
}

// ft holds linear indices z + D*(y + H*x) of the bordered grid.
bool Writer::feature() {
    const std::string file = path("feature.nrrd");
    const int n = W() - 2 * kBorder, H = this->H(), D = this->D();
    return done(file, writeNRRD(file, layout(NrrdType::Int16, 3, "feature"), [&](int y, int z, void* row) {
                    const int* src = skel.ft[z + kBorder][y + kBorder] + kBorder;
                    std::int16_t* dst = static_cast<std::int16_t*>(row);
                    for (int x = 0; x < n; ++x) {
                        const long long f = src[x];
                        // With H = 10 and D = 8, the bordered voxel (3, 4, 5) has index 5 + 8 * (4
                        // + 10 * 3) = 277. Here 277 / 8 / 10 = 3, 34 % 10 = 4 and 277 % 8 = 5, and
                        // taking off a border of 2 leaves (1, 2, 3).
                        dst[3 * x] = std::int16_t(f / D / H - kBorder);
                        dst[3 * x + 1] = std::int16_t((f / D) % H - kBorder);
                        dst[3 * x + 2] = std::int16_t(f % D - kBorder);
                    }
                }));
}

}  // namespace

bool writeOutputs(const Options& o, const NrrdGeometry& geometry, collapseSkel3d& skel,
                  std::vector<std::string>& written) {
    Writer w{o, geometry, skel, written};
    // The chain stops at the first failure; files finished before it stay on disk and in
    // `written`.
    if (!w.importanceFld() || !w.skeleton() || !w.scalar("importance", skel.imp)) return false;
    // The current density buffer: dens[1] when iter is even, as the viewer shows it.
    if (o.collapse && !w.scalar("density", skel.dens[skel.iter % 2 == 0 ? 1 : 0])) return false;
    if (!o.dump) return true;
    if (!w.scalar("distance", skel.dist)) return false;
    // The two buffers hold flux and log density only without the collapse, which uses them as
    // alternating density buffers.
    if (!o.collapse && (!w.scalar("flux", skel.dens[0]) || !w.scalar("logdensity", skel.dens[1]))) return false;
    return w.velocity() && w.feature();
}

}  // namespace batch
}  // namespace fluxskel

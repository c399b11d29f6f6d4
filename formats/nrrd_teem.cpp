#include "formats/nrrd_teem.h"
#include "formats/nrrd_geometry.h"

#include <teem/biff.h>
#include <teem/nrrd.h>
#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "formats/compressed_data.h"
#include "formats/sample_io.h"
#include "process/message_sink.h"

namespace fluxskel {
namespace {

struct NrrdFree {
    void operator()(Nrrd* n) const { nrrdNuke(n); }
};
struct IoFree {
    void operator()(NrrdIoState* s) const { nrrdIoStateNix(s); }
};

bool refuse(const std::string& why) {
    reportOut("readNRRDTeem: %s.\n", why.c_str());
    return false;
}

/// teem's explanation, the last (innermost) line without its prefix.
std::string teemError() {
    char* text = biffGetDone(NRRD);
    std::string all = text ? text : "teem cannot read the file";
    std::free(text);
    while (!all.empty() && (all.back() == '\n' || all.back() == ' ')) all.pop_back();
    const std::size_t nl = all.rfind('\n');
    std::string last = nl == std::string::npos ? all : all.substr(nl + 1);
    const std::size_t start = last.find_first_not_of(" [");
    last = start == std::string::npos ? last : last.substr(start);
    const std::size_t colon = last.find("] ");
    if (colon != std::string::npos && colon < 40) last = last.substr(colon + 2);
    // Without the name of teem's function ("_nrrdReadNrrdParse_sizes: ").
    const std::size_t name = last.find(": ");
    if (name != std::string::npos && last.find(' ') > name) last = last.substr(name + 2);
    return last.size() > 200 ? last.substr(0, 200) : last;
}

/// The header's geometry as NRRD text (for the outputs) and as numbers.
/// teem marks what the header does not give with NaN: an origin of NaN
/// only, spacings that are all NaN. Anything else that cannot be a grid (a
/// partly given origin, a zero or "none" direction, a spacing of 0) is kept
/// in `g` for geometryProblem to refuse.
void geometryOf(const Nrrd& n, NrrdGeometry& nrrd, GridGeometry& g) {
    if (n.spaceDim == 3) {
        if (n.space != nrrdSpaceUnknown) nrrd.space = airEnumStr(nrrdSpace, n.space);
        else nrrd.spaceDimension = 3;
        bool originKnown = true, originGiven = false;
        for (int c = 0; c < 3; ++c) {
            originKnown = originKnown && std::isfinite(n.spaceOrigin[c]);
            originGiven = originGiven || !std::isnan(n.spaceOrigin[c]);
        }
        if (originKnown) nrrd.origin = nrrdVector(n.spaceOrigin);
        if (originGiven)
            for (int c = 0; c < 3; ++c) g.origin[c] = n.spaceOrigin[c];
        bool directionsGiven = false;
        for (int a = 0; a < 3; ++a)
            for (int c = 0; c < 3; ++c) directionsGiven = directionsGiven || !std::isnan(n.axis[a].spaceDirection[c]);
        for (int a = 0; a < 3; ++a) {
            const double* d = n.axis[a].spaceDirection;
            nrrd.directions[a] = nrrdVector(d);
            const double length = std::hypot(d[0], std::hypot(d[1], d[2]));  // no overflow in the squares
            if (directionsGiven) g.spacing[a] = length;
            if (!(length > 0) || !std::isfinite(length)) continue;
            for (int c = 0; c < 3; ++c) g.directions[a][c] = d[c] / length;
        }
        g.space = nrrd.space;
        return;
    }
    bool given = false;
    for (int a = 0; a < 3; ++a) given = given || !std::isnan(n.axis[a].spacing);
    if (!given) return;
    for (int a = 0; a < 3; ++a) {
        const double s = n.axis[a].spacing;
        nrrd.spacings[a] = std::isfinite(s) ? nrrdNumber(s) : "1";
        g.spacing[a] = s;
    }
}

/// The fewest file bytes that can hold `bytes` sample bytes in an encoding:
/// deflate expands at most 1032:1; bzip2 has no such bound.
unsigned long long leastFileBytes(const std::string& encoding, unsigned long long count, unsigned long long bytes) {
    if (encoding == "raw") return count * bytes;
    if (encoding == "hex") return 2 * count * bytes;
    if (encoding == "ascii") return 2 * count - 1;
    if (encoding == "gzip") return (count * bytes + 1031) / 1032;
    return 1;
}

/// Where the samples of a data file begin: after the header's blank line when
/// the header is `attached`, then after `lineSkip` lines; -1 when the file
/// ends before.
long dataStart(std::FILE* f, bool attached, unsigned int lineSkip) {
    int c = 0, last = 0;
    if (attached) {
        while ((c = std::getc(f)) != EOF && !(c == '\n' && last == '\n'))
            if (c != '\r') last = c;
        if (c == EOF) return -1;
    }
    for (unsigned int l = 0; l < lineSkip; ++l) {
        while ((c = std::getc(f)) != EOF && c != '\n') {
        }
        if (c == EOF) return -1;
    }
    return std::ftell(f);
}

/// gzip data decompressed whole and checked before teem reads them: teem
/// reports a damaged stream as "data read error", after the samples are
/// allocated. Empty when they hold `needed` bytes after their byte skips.
std::string gzipProblem(const std::vector<std::string>& files, bool attached, const NrrdIoState& io,
                        unsigned long long needed) {
    CompressedData all;
    for (std::size_t i = 0; i < files.size(); ++i) {
        FilePtr f(std::fopen(files[i].c_str(), "rb"));
        if (!f || dataStart(f.get(), attached, io.lineSkip) < 0) return "cannot read the data of " + files[i];
        const CompressedData c = scanCompressedData(f.get());
        if (!c.fault.empty() || c.cut) return compressedDataProblem(c, 0, "gzip") + " (" + files[i] + ")";
        const long skip = io.dataFSkip ? io.dataFSkip[i] : io.byteSkip;  // skipped after decompression
        all.bytes += c.bytes - std::min<unsigned long long>(c.bytes, skip > 0 ? (unsigned long long)skip : 0);
    }
    return compressedDataProblem(all, needed, "gzip");
}

/// The data files (or the file itself) must be regular files that can hold
/// the samples, before teem allocates them; gzip data must be whole.
bool dataFilesHoldSamples(const char* path, const NrrdIoState& io, unsigned long long count, std::size_t bytes,
                          std::string& error) {
    if (io.dataFNFormat) return error = "numbered lists of data files are not supported", false;
    std::string dir(path);
    const std::size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
    std::vector<std::string> files;
    for (unsigned int i = 0; io.dataFNArr && i < io.dataFNArr->len; ++i) {
        const std::string name = io.dataFN[i];
        files.push_back(name[0] == '/' ? name : dir + name);
    }
    const bool attached = files.empty();
    if (attached) files.push_back(path);
    unsigned long long total = 0;
    for (const std::string& file : files) {
        struct stat st;
        if (stat(file.c_str(), &st) != 0) return error = "cannot find the data file " + file, false;
        if (!S_ISREG(st.st_mode)) return error = "the data file " + file + " is not a regular file", false;
        total += (unsigned long long)st.st_size;
    }
    if (total < leastFileBytes(io.encoding->name, count, bytes))
        return error = "the data hold " + std::to_string(total) + " bytes, too few for " + std::to_string(count) +
                       " samples in " + io.encoding->name + " encoding", false;
    if (io.encoding != nrrdEncodingGzip) return true;
    error = gzipProblem(files, attached, io, count * bytes);
    return error.empty();
}

/// teem reads other formats too (PNM, PNG, VTK, text); only NRRD is meant.
/// Empty when `path` begins with the NRRD magic, else why not.
std::string magicProblem(const char* path) {
    char magic[8] = {0};
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return std::string("cannot open file ") + path + ": " + std::strerror(errno);
    const bool ok = std::fread(magic, 1, 7, f) == 7 && std::memcmp(magic, "NRRD000", 7) == 0;
    std::fclose(f);
    return ok ? "" : std::string("the file ") + path + " does not begin with an NRRD magic (NRRD000x)";
}

}  // namespace

bool readNRRDTeem(const char* path, int border, SampleGrid& grid, NrrdGeometry& nrrd) {
    grid = SampleGrid();
    nrrd = NrrdGeometry();
    const std::string notNrrd = magicProblem(path);
    if (!notNrrd.empty()) return refuse(notNrrd);
    // teem keeps its settings and its error messages (biff) for the whole
    // process: one teem reading at a time.
    static std::mutex teem;
    std::lock_guard<std::mutex> lock(teem);
    nrrdStateVerboseIO = 0;
    std::unique_ptr<Nrrd, NrrdFree> n(nrrdNew());
    std::unique_ptr<NrrdIoState, IoFree> io(nrrdIoStateNew());
    // The header alone first: the sizes are checked before any sample is read.
    io->skipData = AIR_TRUE;
    if (nrrdLoad(n.get(), path, io.get())) return refuse(teemError());
    if (n->dim != 3) return refuse("only 3-dimensional volumes are supported, not " + std::to_string(n->dim));
    if (n->type == nrrdTypeBlock) return refuse("block samples are not supported");
    std::string error;
    const long long nx = (long long)n->axis[0].size, ny = (long long)n->axis[1].size, nz = (long long)n->axis[2].size;
    if (!gridSizeFits(nx, ny, nz, border, error)) return refuse(error);
    geometryOf(*n, nrrd, grid.geometry);
    error = geometryProblem(grid.geometry);
    if (!error.empty()) return grid = SampleGrid(), nrrd = NrrdGeometry(), refuse(error);
    if (!dataFilesHoldSamples(path, *io, (unsigned long long)(nx * ny * nz), nrrdTypeSize[n->type], error))
        return refuse(error);
    reportOut("readNRRDTeem: loading volume of dimensions: %lld %lld %lld.\n", nx, ny, nz);

    n.reset(nrrdNew());
    io.reset(nrrdIoStateNew());
    if (nrrdLoad(n.get(), path, io.get())) return refuse(teemError());
    if (n->dim != 3 || (long long)n->axis[0].size != nx || (long long)n->axis[1].size != ny ||
        (long long)n->axis[2].size != nz || n->type == nrrdTypeBlock)
        return refuse("the file changed while it was read");
    const std::size_t count = std::size_t(nx * ny * nz);
    grid.samples.resize(count);
    double (*lookup)(const void*, size_t) = nrrdDLookup[n->type];
    for (std::size_t i = 0; i < count; ++i) {
        grid.samples[i] = toFloatSample(lookup(n->data, i));
    }
    grid.size[0] = int(nx);
    grid.size[1] = int(ny);
    grid.size[2] = int(nz);
    return true;
}

}  // namespace fluxskel

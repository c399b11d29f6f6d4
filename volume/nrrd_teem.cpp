/*
 * Reads a three-dimensional NRRD file through teem into float samples and a grid geometry. The
 * file is loaded twice: the header alone, to check the sizes, then again with its data. The
 * geometry is kept in two forms, as text for outputs and as numbers for computing, and the two can
 * differ where the header holds unusable values. Refusals print one line and return false.
 */
#include "volume/nrrd_teem.h"

#include <teem/biff.h>
#include <teem/nrrd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "volume/sample_io.h"

namespace fluxskel {
namespace {

// nrrdNuke frees the samples along with the struct, so nothing may keep a pointer to the data once
// the owner is reset.
struct NrrdFree {
    void operator()(Nrrd* n) const { nrrdNuke(n); }
};
struct IoFree {
    void operator()(NrrdIoState* s) const { nrrdIoStateNix(s); }
};

bool refuse(const std::string& why) {
    std::printf("readNRRDTeem: %s.\n", why.c_str());
    return false;
}

/// teem's explanation, the last (innermost) line without its prefix.
std::string teemError() {
    // biffGetDone also clears teem's stored errors and returns a string that the caller must free.
    char* text = biffGetDone(NRRD);
    std::string all = text ? text : "teem cannot read the file";
    std::free(text);
    while (!all.empty() && (all.back() == '\n' || all.back() == ' ')) all.pop_back();
    const std::size_t nl = all.rfind('\n');
    std::string last = nl == std::string::npos ? all : all.substr(nl + 1);
    // Skipping the leading blanks and bracket turns "[nrrd] nrrdLoad: trouble" into "nrrd]
    // nrrdLoad: trouble"; cutting after "] " then leaves "nrrdLoad: trouble". The limit of 40
    // keeps a bracket deep inside the message from being taken for the prefix.
    const std::size_t start = last.find_first_not_of(" [");
    last = start == std::string::npos ? last : last.substr(start);
    const std::size_t colon = last.find("] ");
    if (colon != std::string::npos && colon < 40) last = last.substr(colon + 2);
    return last.size() > 200 ? last.substr(0, 200) : last;
}

/// The header's geometry as NRRD text (for the outputs) and as numbers.
void geometryOf(const Nrrd& n, NrrdGeometry& nrrd, GridGeometry& g) {
    if (n.spaceDim == 3) {
        if (n.space != nrrdSpaceUnknown) nrrd.space = airEnumStr(nrrdSpace, n.space);
        else nrrd.spaceDimension = 3;
        bool originKnown = true;
        for (int c = 0; c < 3; ++c) originKnown = originKnown && std::isfinite(n.spaceOrigin[c]);
        // An origin with any non-finite component is dropped whole, leaving both forms at their
        // defaults.
        if (originKnown) {
            nrrd.origin = nrrdVector(n.spaceOrigin);
            for (int c = 0; c < 3; ++c) g.origin[c] = n.spaceOrigin[c];
        }
        for (int a = 0; a < 3; ++a) {
            const double* d = n.axis[a].spaceDirection;
            nrrd.directions[a] = nrrdVector(d);
            const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            // A zero or non-finite direction keeps the default spacing and axis in the numbers,
            // while its text has already been stored above.
            if (!(length > 0) || !std::isfinite(length)) continue;
            g.spacing[a] = length;
            // The vector's length becomes the spacing and the rest a unit direction: (0, 0, 2.5)
            // gives spacing 2.5 along (0, 0, 1).
            for (int c = 0; c < 3; ++c) g.directions[a][c] = d[c] / length;
        }
        g.space = nrrd.space;
        return;
    }
    // The first axis decides whether per-axis spacings are used at all.
    if (!std::isfinite(n.axis[0].spacing)) return;
    for (int a = 0; a < 3; ++a) {
        const double s = n.axis[a].spacing;
        nrrd.spacings[a] = std::isfinite(s) ? nrrdNumber(s) : "1";
        // A negative or zero spacing goes into the text as it stands, but the numeric geometry
        // keeps its default of 1.
        if (std::isfinite(s) && s > 0) g.spacing[a] = s;
    }
}

}  // namespace

bool readNRRDTeem(const char* path, int border, SampleGrid& grid, NrrdGeometry& nrrd) {
    // Both results are reset here and filled only after the last refusal, so a false return leaves
    // them at their defaults.
    grid = SampleGrid();
    nrrd = NrrdGeometry();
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
    // The border counts only towards this size check; the samples are stored without it.
    if (!gridSizeFits(nx, ny, nz, border, error)) return refuse(error);
    std::printf("readNRRDTeem: loading volume of dimensions: %lld %lld %lld.\n", nx, ny, nz);

    // Fresh objects are needed: the old I/O state still has skipData set, and the second load must
    // fetch the samples.
    n.reset(nrrdNew());
    io.reset(nrrdIoStateNew());
    if (nrrdLoad(n.get(), path, io.get())) return refuse(teemError());
    // The second load reads the header anew, so its sizes must match the checked ones before they
    // bound the loop over the data.
    if (n->dim != 3 || (long long)n->axis[0].size != nx || (long long)n->axis[1].size != ny ||
        (long long)n->axis[2].size != nz || n->type == nrrdTypeBlock)
        return refuse("the file changed while it was read");
    const std::size_t count = std::size_t(nx * ny * nz);
    grid.samples.resize(count);
    // teem's table picks the reader for the file's sample type, so one loop converts every scalar
    // type through double.
    double (*lookup)(const void*, size_t) = nrrdDLookup[n->type];
    for (std::size_t i = 0; i < count; ++i) {
        grid.samples[i] = toFloatSample(lookup(n->data, i));
    }
    grid.size[0] = int(nx);
    grid.size[1] = int(ny);
    grid.size[2] = int(nz);
    geometryOf(*n, nrrd, grid.geometry);
    return true;
}

}  // namespace fluxskel

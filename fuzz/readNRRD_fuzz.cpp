// Fuzz target: an NRRD file read by readNRRD (attached header, raw or gzip)
// and by teem's reader (every encoding, detached data files), with the
// driver's border; and the loading stage's header peek, as every format.
#include <cstring>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_grid.h"
#include "formats/model_header.h"
#include "formats/nrrd.h"
#include "formats/nrrd_teem.h"

// teem 1.12 leaks on some refused files (its gzip state in _nrrdGzOpen, its
// line arrays in _nrrdRead; measured); the loading stage reads one file per
// process, so those leaks are not this program's to report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libteem.so\n"; }

void fuzzOne(const fuzzinput::Input& input) {
    Volume<unsigned char> v;
    const bool ok = fluxskel::readNRRD(input.path, fuzzinput::kBorder, v);
    fuzzinput::require(ok == (v.getDepth() > 0));
    fuzzinput::checkLoaded(v, fuzzinput::kBorder);
    for (const fluxskel::ModelFormat format :
         {fluxskel::ModelFormat::AVSField, fluxskel::ModelFormat::VTKField, fluxskel::ModelFormat::BinaryField,
          fluxskel::ModelFormat::NRRD}) {
        fluxskel::ModelHeader h;
        fluxskel::peekModelHeader(input.path, format, h);
    }
    // bzip2 has no bound on its expansion that would let a short input be
    // refused before teem decompresses it; the fuzzer's memory limit would
    // report its large claims.
    const std::string text(reinterpret_cast<const char*>(input.data), input.size);
    if (text.find("bz") != std::string::npos) return;
    fluxskel::SampleGrid grid;
    fluxskel::NrrdGeometry geometry;
    fuzzinput::checkGrid(fluxskel::readNRRDTeem(input.path, fuzzinput::kBorder, grid, geometry), grid);
}

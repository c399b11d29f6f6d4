// Fuzz target: an NRRD model (header, geometry fields, raw or gzip data)
// loaded with the driver's border, and the header peek of the loading stage
// read as every format.
#include "fuzz/fuzz_input.h"
#include "volume/model_header.h"
#include "volume/nrrd.h"

void fuzzOne(const fuzzinput::Input& input) {
    Volume<unsigned char> v;
    const bool loaded = fluxskel::readNRRD(input.path, fuzzinput::kBorder, v);
    fuzzinput::require(loaded == (v.getDepth() > 0));
    fuzzinput::checkLoaded(v, fuzzinput::kBorder);
    for (const fluxskel::ModelFormat format :
         {fluxskel::ModelFormat::AVSField, fluxskel::ModelFormat::VTKField, fluxskel::ModelFormat::BinaryField,
          fluxskel::ModelFormat::NRRD}) {
        fluxskel::ModelHeader h;
        fluxskel::peekModelHeader(input.path, format, h);
    }
}

// Fuzz target: readMetaImage on any file, with the driver's border; the grid
// is then marked into a volume under the default rule and a level.
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_grid.h"
#include "formats/metaimage.h"

void fuzzOne(const fuzzinput::Input& input) {
    fluxskel::SampleGrid grid;
    const bool ok = fluxskel::readMetaImage(input.path, fuzzinput::kBorder, grid);
    fuzzinput::checkGrid(ok, grid);
}

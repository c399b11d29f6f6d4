// Fuzz target: readNIfTI on any file, with the driver's border; the grid is
// then marked into a volume under the default rule and a level. nifticlib
// accepts only names ending in .nii, .nii.gz, .hdr ..., so the input is
// copied to a file named by its first bytes: .nii.gz for gzip data.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_grid.h"
#include "formats/nifti.h"

namespace {

const std::string& scratchDir() {
    // Under $TMPDIR when set (run_all.sh points it to its scratch folder).
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/fluxskel-fuzz-nifti-XXXXXX";
        if (!mkdtemp(&tmpl[0])) std::abort();
        return tmpl;
    }();
    return dir;
}

}  // namespace

void fuzzOne(const fuzzinput::Input& input) {
    const bool gz = input.size >= 2 && input.data[0] == 0x1f && input.data[1] == 0x8b;
    const std::string path = scratchDir() + (gz ? "/in.nii.gz" : "/in.nii");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (input.size && std::fwrite(input.data, 1, input.size, f) != input.size) std::abort();
    std::fclose(f);
    fluxskel::SampleGrid grid;
    const bool ok = fluxskel::readNIfTI(path.c_str(), fuzzinput::kBorder, grid);
    fuzzinput::checkGrid(ok, grid);
    unlink(path.c_str());
}

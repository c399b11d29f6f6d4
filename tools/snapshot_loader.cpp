// fluxskel-batch's pictures through the drawing module: the module (OSMesa,
// GLU, libpng and the LLVM behind OSMesa) is opened on the first picture
// only. Linked into the executable, these libraries made up about 52 of the
// 56 MB resident at the start of every run, pictures or not.
#include <cstdio>
#include <string>

#include "process/plugin.h"
#include "skeleton/collapseSkel3d.h"
#include "tools/snapshot.h"

namespace fluxskel {

namespace {

std::string modulePath() { return besideExecutable(kSnapshotModuleFile); }

}  // namespace

std::string snapshotUnavailable() {
    const std::string path = modulePath();
    if (moduleFilePresent(path)) return {};
    return "its drawing module " + (path.empty() ? std::string(kSnapshotModuleFile) : path) + " is missing";
}

bool writePictures(const SnapshotRequest& r, const collapseSkel3d& skel, float max_depth,
                   const SnapshotContext& context) {
    std::string error;
    void* entry = loadModuleSymbol(modulePath(), kSnapshotEntryName, error);
    if (entry == nullptr) {
        std::fprintf(stderr, "fluxskel-batch: cannot load the drawing module: %s.\n", error.c_str());
        return false;
    }
    SnapshotEntry* write = reinterpret_cast<SnapshotEntry*>(entry);
    return write(snapshotModuleKey(sizeof(collapseSkel3d)), &r, &skel, max_depth, &context) == 1;
}

}  // namespace fluxskel

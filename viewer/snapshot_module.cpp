// The drawing module of fluxskel-batch: the render library behind one C
// entry point, opened by the batch when a picture is asked for.
#include <cstdio>
#include <type_traits>

#include "skeleton/collapseSkel3d.h"
#include "tools/snapshot.h"

extern "C" __attribute__((visibility("default"))) int fluxskel_snapshot_write(
    unsigned long long key, const fluxskel::SnapshotRequest* r, const collapseSkel3d* skel, float max_depth,
    const fluxskel::SnapshotContext* context) {
    if (key != fluxskel::snapshotModuleKey(sizeof(collapseSkel3d))) {
        std::fprintf(stderr, "fluxskel-batch: the drawing module %s was built from other sources.\n",
                     fluxskel::kSnapshotModuleFile);
        return 0;
    }
    return fluxskel::writePictures(*r, *skel, max_depth, *context) ? 1 : 0;
}

static_assert(std::is_same<decltype(fluxskel_snapshot_write), fluxskel::SnapshotEntry>::value,
              "the entry point has the type the batch calls it through");

/*
 * Makes the output folder, then locks it, and turns each failure into one line on standard error
 * and kExitWriteFailed. The folder must exist first because the lock file lies inside it. The
 * caller owns the lock object, so the claim outlasts this call.
 */
#include "tools/batch/output_folder.h"

#include <cstdio>

#include "process/printable.h"
#include "tools/batch/options.h"
#include "report/outputs.h"

namespace fluxskel {
namespace batch {

int claimOutputFolder(const std::string& dir, FolderLock& lock) {
    const std::string shown = printable(dir);
    if (!report::makeFolder(dir)) {
        std::fprintf(stderr, "fluxskel-batch: cannot make the output folder %s.\n", shown.c_str());
        return kExitWriteFailed;
    }
    std::string error;
    // A three-argument overload, not recursion; its error text is printed only for Failed.
    switch (claimOutputFolder(dir, lock, error)) {
        case FolderLock::Result::Locked:
            break;
        case FolderLock::Result::Busy:
            std::fprintf(stderr, "fluxskel-batch: another run is writing into the output folder %s; this one stops.\n",
                         shown.c_str());
            return kExitWriteFailed;
        case FolderLock::Result::Failed:
            std::fprintf(stderr, "fluxskel-batch: %s.\n", printable(error).c_str());
            return kExitWriteFailed;
    }
    return 0;
}

}  // namespace batch
}  // namespace fluxskel

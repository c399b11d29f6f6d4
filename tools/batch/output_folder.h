// One fluxskel-batch run per output folder.
//
// Before the model is loaded the run makes its folder, takes the folder's
// lock (the file ".fluxskel-batch.lock" in it, held to the end of the
// process and dropped by the kernel however the process ends) and removes
// the temporary files that killed runs left there. A second run into a folder
// whose lock is held stops at once. The Python module's out= takes the same
// lock and leaves the same temporaries (process/folder_lock.h).
#pragma once

#include <string>

#include "process/folder_lock.h"

namespace fluxskel {
namespace batch {

/// Returns 0 with `lock` held, or kExitWriteFailed after one line on
/// standard error saying why the folder cannot be used.
int claimOutputFolder(const std::string& dir, FolderLock& lock);

}  // namespace batch
}  // namespace fluxskel

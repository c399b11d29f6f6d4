// The report of an allocation that fails although the estimate let the run
// start: one line that says "out of memory" and names the model's grid, the
// memory it needs and what the machine has, instead of the allocator's
// condition text; exit status kExitNoMemory.
#pragma once

#include <string>

namespace fluxskel {
namespace batch {

/// Remembers the model's bordered grid and the bytes a voxel costs on the
/// chosen road (LoadChecks::onGrid).
void rememberGrid(long long width, long long height, long long depth, double bytesPerVoxel);

/// "fluxskel-batch: out of memory: ..." without a newline.
std::string outOfMemoryMessage();

/// Prints the message on standard error and ends the process with status
/// kExitNoMemory.
[[noreturn]] void reportOutOfMemory();

/// True for the fatal checks that stand for a failed allocation.
bool isAllocationFailure(const char* unit, const char* condition);

/// Starts the run's `threads` worker threads before the volumes are made
/// (startWorkerThreads). 0, or kExitNoMemory after one line on standard
/// error when they cannot be had.
int startThreads(int threads);

/// Makes a failed operator new a fatal allocation failure (through the
/// installed fatal handler) instead of an uncaught exception.
void failNewAsOutOfMemory();

}  // namespace batch
}  // namespace fluxskel

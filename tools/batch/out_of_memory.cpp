/*
 * Turns a failed allocation or thread start into one line on standard error and the status
 * kExitNoMemory. The grid that rememberGrid stores in file-level globals is later combined with
 * the machine's memory figures by outOfMemoryMessage. Once failNewAsOutOfMemory has installed the
 * handler, a failed operator new enters onFailedNew, which hands fatal() the unit and condition
 * that isAllocationFailure recognises. reportOutOfMemory raises a flag before it builds its text,
 * so a second failure inside the report ends with a fixed line instead of starting another report.
 */
#include "tools/batch/out_of_memory.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "process/fatal.h"
#include "process/memory_budget.h"
#include "process/worker_threads.h"
#include "pipeline/command_line.h"

namespace fluxskel {
namespace batch {
namespace {

constexpr const char* kUnit = "fluxskel-batch";
constexpr const char* kNewCondition = "operator new";

long long g_grid[3] = {0, 0, 0};
double g_bytesPerVoxel = 0;

std::atomic<bool> g_reporting{false};

void onFailedNew() {
    // The report itself allocates a little; if even that fails, a fixed line.
    if (g_reporting.load()) {
        // write and _exit need neither the heap nor a stdio buffer, so this path still works when
        // nothing can be allocated. The -1 leaves out the terminating NUL.
        static const char kLine[] = "fluxskel-batch: out of memory.\n";
        if (write(STDERR_FILENO, kLine, sizeof kLine - 1) < 0) _exit(kExitNoMemory);
        _exit(kExitNoMemory);
    }
    fatal(kUnit, "allocate", kNewCondition);
}

}  // namespace

void rememberGrid(long long width, long long height, long long depth, double bytesPerVoxel) {
    g_grid[0] = width, g_grid[1] = height, g_grid[2] = depth;
    g_bytesPerVoxel = bytesPerVoxel;
}

std::string outOfMemoryMessage() {
    const MachineMemory m = machineMemory();
    std::string text = "fluxskel-batch: out of memory";
    if (g_grid[0] > 0) {
        char grid[200];
        // Multiplied as double so that three large sides cannot overflow an integer product.
        const double voxels = double(g_grid[0]) * double(g_grid[1]) * double(g_grid[2]);
        std::snprintf(grid, sizeof grid, ": the model's %lld x %lld x %lld voxels (with the border) need about %s",
                      g_grid[0], g_grid[1], g_grid[2], byteSize((long long)(voxels * g_bytesPerVoxel)).c_str());
        text += grid;
    }
    const std::string figures = describe(m);
    // The figures follow "; " after the grid, or ": " when no grid has been remembered yet.
    if (!figures.empty()) text += (g_grid[0] > 0 ? "; " : ": ") + figures;
    return text;
}

void reportOutOfMemory() {
    g_reporting.store(true);
    std::fprintf(stderr, "%s.\n", outOfMemoryMessage().c_str());
    std::fflush(stderr);
    std::_Exit(kExitNoMemory);
}

bool isAllocationFailure(const char* unit, const char* condition) {
    if (std::strcmp(unit, kUnit) == 0) return std::strcmp(condition, kNewCondition) == 0;
    // The slices of every volume.
    return std::strcmp(unit, "Image") == 0 &&
           (std::strcmp(condition, "pixels[0]") == 0 || std::strcmp(condition, "pixels") == 0);
}

int startThreads(int threads) {
    std::string why;
    if (startWorkerThreads(threads, why)) return 0;
    std::fprintf(stderr, "%s: out of memory: cannot start %d worker threads (%s); fewer with --threads.\n", kUnit,
                 threads, why.c_str());
    return kExitNoMemory;
}

void failNewAsOutOfMemory() { std::set_new_handler(onFailedNew); }

}  // namespace batch
}  // namespace fluxskel

// Will a computation fit the memory this process can get?
//
// The programs estimate their need from the model's header (voxels times the
// bytes a voxel costs on the chosen road) and compare it, before allocating
// anything large, with what the machine offers: the memory the kernel reports
// as available (MemAvailable of /proc/meminfo) and the room left under the
// address-space limit (RLIMIT_AS minus the address space already mapped).
// Sizes are in bytes; -1 means "not known" or "no limit".
#pragma once

#include <string>

namespace fluxskel {

struct MachineMemory {
    long long available = -1;     ///< MemAvailable, or -1 when unknown
    long long addressLimit = -1;  ///< soft RLIMIT_AS, or -1 when unlimited
    long long addressInUse = 0;   ///< this process's mapped address space now
    /// The smaller of the available memory and the room under the limit; -1
    /// when neither is known.
    long long room() const;
};

/// Reads the figures of this process and machine now.
MachineMemory machineMemory();

/// The peak resident size of this process in KiB (VmHWM of
/// /proc/self/status; where that is missing, getrusage's ru_maxrss), 0 when
/// neither is known. Not ru_maxrss first: Linux carries into it the resident
/// size of the program that forked this one before it ran its own, so a run
/// started from a Python session holding 400 MiB reported 430 MiB for a
/// 38 MiB job.
long peakResidentKiB();

/// Makes every thread allocate from one heap. glibc otherwise gives each
/// thread that allocates a heap of its own: each reserves 64 MiB of address
/// space, so that a run of 8 threads that fits an address-space limit with
/// one heap fails with several (bunny at 256^3, curvature-corrected flux:
/// 1.0 GB is enough, 1.1 to 1.4 GB are not), and what the threads free
/// stays resident in their heaps, out of reach of returnFreedMemory (14
/// heaps of 2.4 MB under the ball's thinning at 256^3, of 9.4 MB at
/// 512^3). No effect off glibc. Call it before any thread starts.
void shareOneHeap();

/// shareOneHeap() under an address-space limit only: for work whose threads
/// allocate all along (one skeleton per label and thread), where one heap
/// costs time (the labels of a packed 256^3 grid: 0.83 s against 1.37).
void shareOneHeapUnderAddressLimit();

/// "1.5 GiB", "730.0 MiB", "12.0 KiB", "512 bytes".
std::string byteSize(long long bytes);

/// "the machine has 19.6 GiB available and the address-space limit (ulimit
/// -v) is 2.0 GiB, 190.0 MiB of it in use", with the figures that are known
/// (empty when none is).
std::string describe(const MachineMemory& m);

/// The bytes a voxel costs at a computation's peaks: of its resident set,
/// which the available memory must hold, and of its address space, which
/// must fit under the address-space limit (mapped but never touched memory,
/// such as the unused part of a reserve, counts there only). One figure
/// stands for both.
struct VoxelCost {
    double resident = 0;
    double address = 0;
    constexpr VoxelCost() = default;
    constexpr VoxelCost(double both) : resident(both), address(both) {}  // NOLINT: a figure is a cost
    constexpr VoxelCost(double residentBytes, double addressBytes) : resident(residentBytes), address(addressBytes) {}
};

/// memoryRefusal for `voxels` at `cost`: empty when voxels * cost.resident
/// bytes fit in m.available and voxels * cost.address bytes in the room
/// under m.addressLimit (a figure that is not known leaves room); otherwise
/// the line for the first that does not fit, `what` being `before`, the
/// figure ("16 bytes a voxel", "%g") and `after`.
std::string memoryRefusal(double voxels, const VoxelCost& cost, const MachineMemory& m, const std::string& before,
                          const std::string& after);

/// Empty when `need` bytes fit in `m.room()` (or the room is unknown);
/// otherwise one line without a trailing newline: "<what> needs about N, but
/// <the figures>". `what` names the job, e.g. "skeletonizing 516 x 516 x 516
/// voxels at 40 bytes a voxel".
std::string memoryRefusal(long long need, const MachineMemory& m, const std::string& what);

}  // namespace fluxskel

/*
 * Reads from /proc and the resource limits what memory this process can still get, and words a
 * refusal when an estimated need exceeds it. machineMemory() takes a snapshot, room() reduces it
 * to one bound, and both forms of memoryRefusal() compare a need with such figures, an empty
 * string meaning that the job fits. An available or limit figure that cannot be read stays at -1
 * and refuses nothing.
 */
#include "process/memory_budget.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fluxskel {

long long MachineMemory::room() const {
    long long r = available;
    if (addressLimit >= 0) {
        // Clamped at 0, since a negative difference would read as "not known". With 8 GiB
        // available, a 2 GiB limit and 0.5 GiB in use, the result is 1.5 GiB.
        const long long left = addressLimit > addressInUse ? addressLimit - addressInUse : 0;
        if (r < 0 || left < r) r = left;
    }
    return r;
}

MachineMemory machineMemory() {
    MachineMemory m;
    std::ifstream info("/proc/meminfo");
    std::string key;
    long long kib = 0;
    std::string unit;
    while (info >> key >> kib) {
        // Takes the rest of the line, unit included, so that the next read starts at a key.
        std::getline(info, unit);
        if (key == "MemAvailable:") {
            m.available = kib * 1024;
            break;
        }
    }
    struct rlimit rl;
    if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) m.addressLimit = (long long)rl.rlim_cur;
    std::ifstream statm("/proc/self/statm");
    long long pages = 0;
    // The first field of statm is the total mapped size, in pages.
    if (statm >> pages) m.addressInUse = pages * sysconf(_SC_PAGESIZE);
    return m;
}

long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmHWM:") == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    struct rusage ru;
    return getrusage(RUSAGE_SELF, &ru) == 0 ? ru.ru_maxrss : 0;  // KiB on Linux
}

void shareOneHeap() {
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 1);
#endif
}

void shareOneHeapUnderAddressLimit() {
    struct rlimit rl;
    if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) shareOneHeap();
}

// The unit is chosen before rounding: 1536 gives "1.5 KiB", but 1048575 gives "1024.0 KiB".
std::string byteSize(long long bytes) {
    char text[48];
    const double b = double(bytes);
    if (b >= 1024.0 * 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f GiB", b / (1024.0 * 1024 * 1024));
    else if (b >= 1024.0 * 1024)
        std::snprintf(text, sizeof text, "%.1f MiB", b / (1024.0 * 1024));
    else if (b >= 1024.0)
        std::snprintf(text, sizeof text, "%.1f KiB", b / 1024.0);
    else
        std::snprintf(text, sizeof text, "%lld bytes", bytes);
    return text;
}

std::string describe(const MachineMemory& m) {
    std::ostringstream out;
    if (m.available >= 0) out << "the machine has " << byteSize(m.available) << " available";
    if (m.addressLimit >= 0) {
        if (m.available >= 0) out << " and ";
        out << "the address-space limit (ulimit -v) is " << byteSize(m.addressLimit) << ", "
            << byteSize(m.addressInUse) << " of it in use";
    }
    return out.str();
}

namespace {

std::string refusalLine(long long need, const MachineMemory& m, const std::string& what) {
    return what + " needs about " + byteSize(need) + ", but " + describe(m);
}

}  // namespace

std::string memoryRefusal(long long need, const MachineMemory& m, const std::string& what) {
    const long long room = m.room();
    // A room of 0 is a known figure and refuses any positive need; only a negative one lets
    // everything pass.
    if (room < 0 || need <= room) return std::string();
    return refusalLine(need, m, what);
}

std::string memoryRefusal(double voxels, const VoxelCost& cost, const MachineMemory& m, const std::string& before,
                          const std::string& after) {
    const auto what = [&](double bytesPerVoxel) {
        char figure[64];
        std::snprintf(figure, sizeof figure, "%g bytes a voxel", bytesPerVoxel);
        return before + figure + after;
    };
    // For example, 512^3 voxels at 16 bytes make 2 GiB.
    const long long resident = (long long)(voxels * cost.resident), address = (long long)(voxels * cost.address);
    if (m.available >= 0 && resident > m.available) return refusalLine(resident, m, what(cost.resident));
    MachineMemory underLimit = m;
    // Hides the available memory so that room() yields the address-space room alone; the refusal
    // still describes the full `m`.
    underLimit.available = -1;
    const long long room = underLimit.room();
    if (room >= 0 && address > room) return refusalLine(address, m, what(cost.address));
    return std::string();
}

}  // namespace fluxskel

#include "process/memory_budget.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using fluxskel::MachineMemory;

constexpr long long GiB = 1024LL * 1024 * 1024;

TEST(MemoryBudget, RoomIsTheSmallerOfAvailableAndTheAddressSpaceLeft) {
    // A value of -1 means unknown or unlimited. In the fourth row 2 GiB less 0.5 GiB in use leaves
    // 1.5 GiB, which is below the 8 GiB available. Past the limit the room is 0, since a negative
    // result could be taken for unknown.
    struct Case {
        long long available, limit, inUse, room;
    } const cases[] = {
        {-1, -1, 0, -1},               // nothing known
        {8 * GiB, -1, GiB, 8 * GiB},   // no limit
        {-1, 2 * GiB, GiB / 2, 3 * GiB / 2},
        {8 * GiB, 2 * GiB, GiB / 2, 3 * GiB / 2},
        {GiB, 4 * GiB, 0, GiB},
        {8 * GiB, GiB, 2 * GiB, 0},    // already past the limit
    };
    for (const Case& c : cases) {
        MachineMemory m;
        m.available = c.available;
        m.addressLimit = c.limit;
        m.addressInUse = c.inUse;
        EXPECT_EQ(m.room(), c.room);
    }
}

TEST(MemoryBudget, RefusalNamesTheNeedAndWhatTheMachineHas) {
    MachineMemory m;
    m.available = 20 * GiB;
    m.addressLimit = 2 * GiB;
    m.addressInUse = 100 * 1024 * 1024;
    // The room is 2 GiB less 100 MiB, so 1 GiB fits and the text is empty, while 5.5 GiB below
    // does not.
    EXPECT_EQ(fluxskel::memoryRefusal(GiB, m, "job"), "");
    EXPECT_EQ(fluxskel::memoryRefusal(5 * GiB + GiB / 2, m, "skeletonizing 516 x 516 x 516 voxels"),
              "skeletonizing 516 x 516 x 516 voxels needs about 5.5 GiB, but the machine has 20.0 GiB available "
              "and the address-space limit (ulimit -v) is 2.0 GiB, 100.0 MiB of it in use");
    m.addressLimit = -1;
    EXPECT_EQ(fluxskel::memoryRefusal(21 * GiB, m, "job"), "job needs about 21.0 GiB, but the machine has 20.0 GiB available");
    m.available = -1;
    EXPECT_EQ(fluxskel::memoryRefusal(1000 * GiB, m, "job"), "") << "nothing known: no refusal";
}

// The resident figure answers to the available memory, the address figure to
// the room under the limit, each alone: a run whose untouched reserve only
// maps address space is not refused for want of memory, nor the other way.
TEST(MemoryBudget, AVoxelCostsResidentMemoryAndAddressSpaceApart) {
    MachineMemory m;
    m.available = 20 * GiB;
    m.addressLimit = 30 * GiB;
    m.addressInUse = 2 * GiB;
    const double voxels = double(GiB);  // a figure of N bytes a voxel needs N GiB
    const std::string figures =
        "the machine has 20.0 GiB available and the address-space limit (ulimit -v) is 30.0 GiB, 2.0 GiB of it in use";
    struct Case {
        fluxskel::VoxelCost cost;
        std::string refusal;
    } cases[] = {
        {{19.5, 27.5}, ""},
        {{19.5, 28.5}, "job at 28.5 bytes a voxel, first, needs about 28.5 GiB, but " + figures},
        {{20.5, 21}, "job at 20.5 bytes a voxel, first, needs about 20.5 GiB, but " + figures},
        {{21, 29}, "job at 21 bytes a voxel, first, needs about 21.0 GiB, but " + figures},  // the memory first
        {25, "job at 25 bytes a voxel, first, needs about 25.0 GiB, but " + figures},        // one figure for both
    };
    for (const Case& c : cases)
        EXPECT_EQ(fluxskel::memoryRefusal(voxels, c.cost, m, "job at ", ", first,"), c.refusal)
            << c.cost.resident << " " << c.cost.address;
    m.addressLimit = -1;
    EXPECT_EQ(fluxskel::memoryRefusal(voxels, {19.5, 1000}, m, "job at ", ""), "") << "no limit: no address figure";
    m.available = -1;
    EXPECT_EQ(fluxskel::memoryRefusal(voxels, 1000, m, "job at ", ""), "") << "nothing known: no refusal";
}

TEST(MemoryBudget, ByteSizes) {
    EXPECT_EQ(fluxskel::byteSize(512), "512 bytes");
    EXPECT_EQ(fluxskel::byteSize(12 * 1024), "12.0 KiB");
    EXPECT_EQ(fluxskel::byteSize(730LL * 1024 * 1024), "730.0 MiB");
    EXPECT_EQ(fluxskel::byteSize(3 * GiB / 2), "1.5 GiB");
}

// The figures of a process under an address-space limit (in a child, so that
// the limit does not reach the other tests).
TEST(MemoryBudget, ReadsTheLimitAndTheAddressSpaceInUse) {
    const MachineMemory before = fluxskel::machineMemory();
    EXPECT_GT(before.addressInUse, 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // One GiB above the present use leaves a room of about that size. The check below accepts
        // anything over half a GiB, as the use may grow between the two measurements.
        const long long limit = before.addressInUse + GiB;
        struct rlimit rl;
        getrlimit(RLIMIT_AS, &rl);
        rl.rlim_cur = rlim_t(limit);
        if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(2);
        const MachineMemory m = fluxskel::machineMemory();
        const bool ok = m.addressLimit == limit && m.room() <= GiB && m.room() > GiB / 2;
        // The child reports through its exit status, because a failed expectation in it would not
        // reach the parent. _exit ends it without returning to the test runner or running exit
        // handlers.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

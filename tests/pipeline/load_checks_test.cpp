/*
 * Writes small model files into a temporary folder and runs the library's model load on them, to
 * check which inputs are refused and with what text. The tests go through load(), which runs
 * fluxskel::loadModel under the program name "prog" and gathers the failure code and both message
 * streams in an Outcome; one seed check calls checkSeedVectors directly. le64 and binaryField
 * build the binary fields byte by byte, so a header can claim a depth that its samples do not
 * match. The memory test also reads g_grid and g_cost, which its callback fills while the load
 * runs.
 */
#include "pipeline/load_checks.h"
#include "process/message_sink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace {

using fluxskel::LoadChecks;

using fluxskel::LoadFailure;

// What one load left behind; an empty out is how the tests see that the reader printed nothing.
struct Outcome {
    LoadFailure failure;
    std::string out, err;  ///< the lines for standard output and standard error
};

// The library load of `path` as program "prog", with its lines.
Outcome load(const std::string& path, const LoadChecks& checks = LoadChecks(), bool corrected = false) {
    // Declared before the options because options.echo points at it, and it has to outlive the
    // loadModel call.
    fluxskel::MessageCapture lines;
    fluxskel::LoadOptions options;
    options.checks = checks;
    // The parameter overwrites whatever checks.corrected held, so callers choose the method
    // through the third argument only.
    options.checks.corrected = corrected;
    options.program = "prog";
    options.echo = &lines;
    fluxskel::LoadedModel model;
    Outcome o;
    std::string error;
    // The return value and the error text are dropped; the tests judge the load by o.failure and
    // the echoed lines.
    fluxskel::loadModel(path, options, model, o.failure, error);
    o.out = lines.out();
    o.err = lines.err();
    return o;
}

// The eight bytes of v, lowest first, whatever the byte order of the machine: 258 gives 02 01 and
// six zero bytes.
std::string le64(long long v) {
    std::string s;
    // The cast to unsigned comes before the shift, so a negative depth gives its two's complement
    // bytes.
    for (int i = 0; i < 8; ++i) s += char((unsigned long long)v >> (8 * i) & 0xff);
    return s;
}

// A binary field of depth x 4 x 4 samples (all object) with the given seeds.
std::string binaryField(long long depth, const std::vector<float>& seedVectors = {}) {
    // The samples are capped at 8 slices of 16 bytes, so a claimed depth of 2^32 + 2 writes 128
    // samples and not gigabytes; a negative depth writes none.
    const int samples = int(std::max(0LL, std::min(depth, 8LL))) * 16;
    // The header is one zero byte and then the three sizes as 64-bit numbers, which leaves room
    // for depths that no 32-bit int can hold.
    std::string s = std::string(1, '\0') + le64(depth) + le64(4) + le64(4) + std::string(samples, '\1');
    const int n = int(seedVectors.size() / 3);
    // The seed count goes in as the machine's own four bytes, unlike the sizes; it is written even
    // when it is 0.
    s.append(reinterpret_cast<const char*>(&n), 4);
    // All positions come first and all vectors after them, so the two cannot be appended in one
    // loop.
    for (int i = 0; i < n; ++i) {
        // Index 3 is the last one along the two sides of 4, so seeds need a depth of at least 4 to
        // lie inside the field; the seed test uses 8.
        const std::int32_t pos[3] = {3, 3, 3};
        s.append(reinterpret_cast<const char*>(pos), 12);
    }
    s.append(reinterpret_cast<const char*>(seedVectors.data()), 4 * seedVectors.size());
    return s;
}

TEST(LoadChecks, AModelThatIsNotARegularFileIsRefusedInOneLine) {
    testutil::TempDir dir;
    ASSERT_EQ(mkdir(dir.file("folder.vtk").c_str(), 0700), 0);
    // Opening a pipe that has no writer would block, so a load that tried to read this one could
    // hang the test instead of failing it.
    ASSERT_EQ(mkfifo(dir.file("pipe.nrrd").c_str(), 0600), 0);
    // The link itself is not what gets reported: the expected text names its target, a device.
    ASSERT_EQ(symlink("/dev/null", dir.file("null.fld").c_str()), 0);
    const struct {
        const char* name;
        const char* kind;
    } cases[] = {{"folder.vtk", "a folder"}, {"pipe.nrrd", "a named pipe"}, {"null.fld", "a device"}};
    for (const auto& c : cases) {
        const Outcome o = load(dir.file(c.name));
        EXPECT_EQ(o.failure, LoadFailure::NotLoaded) << c.name;
        EXPECT_EQ(o.err, "prog: " + dir.file(c.name) + " is " + c.kind + ", not a model file.\n");
        EXPECT_EQ(o.out, "") << "the reader never runs";
    }
}

// The batch refuses samples the reader cannot use; the viewer keeps the
// reader's zeroed volume and its message.
TEST(LoadChecks, NonByteSamplesAreARefusalOnlyWhenAsked) {
    testutil::TempDir dir;
    const std::string path = dir.file("float.fld");
    // 2 x 2 x 2 floats of 4 bytes make the 32 bytes of data, so the sample type is the only thing
    // wrong with the file.
    testutil::writeFile(path, "ndim=3\ndim1=2\ndim2=2\ndim3=2\nnspace=3\nveclen=1\ndata=float\n" + std::string(32, 'x'));
    LoadChecks batch;
    batch.refuseNonByteSamples = true;
    const Outcome refused = load(path, batch);
    EXPECT_EQ(refused.failure, LoadFailure::NotLoaded);
    EXPECT_EQ(refused.err, "prog: " + path + " holds AVS field data=float samples; only byte samples can be read.\n");
    // With the default checks the same file counts as loaded, and the complaint arrives on
    // standard output instead of standard error.
    const Outcome viewer = load(path);
    EXPECT_EQ(viewer.failure, LoadFailure::None);
    EXPECT_EQ(viewer.out, "readAVSField: loading volume of dimensions: 2 2 2.\n"
                          "readAVSField: data type 'float' is not supported, only byte.\n");
}

TEST(LoadChecks, BinaryFieldDimensionsAreCheckedBeforeNarrowing) {
    testutil::TempDir dir;
    // Cut to 32 bits, the first two would both become 2, a plausible depth, and the third would
    // become -2^31. The message has to show the full 64-bit value.
    const long long cases[] = {(1LL << 32) + 2, -(1LL << 32) + 2, 1LL << 31};
    for (const long long depth : cases) {
        const std::string path = dir.file("deep.dat");
        testutil::writeFile(path, binaryField(depth));
        const Outcome o = load(path);
        EXPECT_EQ(o.failure, LoadFailure::NotLoaded) << depth;
        EXPECT_EQ(o.err, "prog: " + path + ": the binary field's depth " + std::to_string(depth) +
                             " does not fit 32 bits.\n");
    }
    // The depth that the first two cases would have been cut down to loads without trouble when it
    // is really meant.
    const std::string fine = dir.file("fine.dat");
    testutil::writeFile(fine, binaryField(2));
    EXPECT_EQ(load(fine).failure, LoadFailure::None);
}

TEST(LoadChecks, SeedVectorsThatWouldOverflowTheFluxAreRefused) {
    testutil::TempDir dir;
    const float big = float(fluxskel::kMaxSeedLength);
    // Each row gives three floats per seed, in the order z, y, x. The seed number in the message
    // counts from 0, so {0, 0, 1, 3e38, 0, 0} is refused for seed 1. The last row's length is
    // sqrt(3) * 1e37 = 1.73205e37.
    const struct {
        std::vector<float> vectors;
        LoadFailure failure;
        const char* text;
    } cases[] = {
        {{0.5f, 0, -1}, LoadFailure::None, ""},
        {{0, 0, big}, LoadFailure::None, ""},  // the longest vector allowed
        {{0, 0, 1, 3e38f, 0, 0}, LoadFailure::NotLoaded, "seed 1 has the vector (z, y, x) = (3e+38, 0, 0) of length 3e+38"},
        {{1e37f, 1e37f, 1e37f}, LoadFailure::NotLoaded, "seed 0 has the vector (z, y, x) = (1e+37, 1e+37, 1e+37) of length 1.73205e+37"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file("seeds.dat");
        testutil::writeFile(path, binaryField(8, c.vectors));
        const Outcome o = load(path);
        EXPECT_EQ(o.failure, c.failure) << o.err;
        if (c.failure != LoadFailure::None) {
            // Only a part of the line is compared, as the text around it also holds the temporary
            // path.
            EXPECT_NE(o.err.find(c.text), std::string::npos) << o.err;
        }
    }
    // A component that is not finite is left to the skeletonizer's own check.
    const float nan = std::nanf("");
    std::string error;
    // The temporary vector lives until the end of the full expression, so the pointer to its first
    // element stays valid during the call.
    EXPECT_TRUE(fluxskel::checkSeedVectors("x.dat", 1, &std::vector<float>{nan, 0, 0}[0], error));
}

// rememberGrid leaves its arguments here, in the order width, height, depth, for the test to read
// once the load has returned.
long long g_grid[3];
double g_cost = 0;
void rememberGrid(long long w, long long h, long long d, double cost) {
    g_grid[0] = w, g_grid[1] = h, g_grid[2] = d;
    g_cost = cost;
}

TEST(LoadChecks, ARunThatWouldNotFitTheMemoryIsRefusedBeforeReading) {
    testutil::TempDir dir;
    const std::string path = dir.file("m.dat");
    testutil::writeFile(path, binaryField(4));
    LoadChecks checks;
    // 512 voxels at 1e15 bytes are 5.12e17 bytes, and divided by 2^30 that is the 476837158.2 GiB
    // of the message. The field is 4 x 4 x 4; the border adds 4 voxels along each axis.
    checks.bytesPerVoxel = 1e15;  // 8 x 8 x 8 voxels at a petabyte each
    checks.onGrid = rememberGrid;
    const Outcome o = load(path, checks);
    EXPECT_EQ(o.failure, LoadFailure::NoMemory);
    // rfind with position 0 tests for a prefix; the memory size that follows differs between
    // machines and is not compared.
    EXPECT_EQ(o.err.rfind("prog: not enough memory: skeletonizing 8 x 8 x 8 voxels (with the border) at 1e+15 bytes "
                          "a voxel needs about 476837158.2 GiB, but the machine has ", 0), 0u) << o.err;
    EXPECT_EQ(o.out, "") << "the reader never runs";
    EXPECT_EQ(g_grid[0], 8);
    EXPECT_EQ(g_grid[1], 8);
    EXPECT_EQ(g_grid[2], 8);
    // The callback receives the cost of one voxel, not the total, and it is called even though the
    // load is then refused.
    EXPECT_EQ(g_cost, 1e15);
    // From here the costs are set one after another, each with a value of its own, so the number
    // in the message tells which field was used.
    checks.correctedBytesPerVoxel = 2e15;
    const Outcome corrected = load(path, checks, true);
    EXPECT_NE(corrected.err.find("at 2e+15 bytes a voxel"), std::string::npos) << "the method's own cost";
    // This file holds no seeds, yet the seeded cost applies. With the corrected method the load
    // still reports 2e15, because no seeded cost is set for that method yet.
    checks.seededBytesPerVoxel = 3e15;  // a binary field may carry seeds
    EXPECT_NE(load(path, checks).err.find("at 3e+15 bytes a voxel"), std::string::npos) << "method 0, seeded";
    EXPECT_NE(load(path, checks, true).err.find("at 2e+15 bytes a voxel"), std::string::npos) << "method 1";
    checks.seededCorrectedBytesPerVoxel = 4e15;
    EXPECT_NE(load(path, checks, true).err.find("at 4e+15 bytes a voxel"), std::string::npos) << "method 1, seeded";
    EXPECT_NE(load(path, checks).err.find("at 3e+15 bytes a voxel"), std::string::npos) << "method 0, seeded";
    // Both costs that an uncorrected load can use have to go back to 0. correctedBytesPerVoxel may
    // stay at 2e15, since the last load is not corrected.
    checks.seededCorrectedBytesPerVoxel = 0;
    checks.seededBytesPerVoxel = 0;
    checks.bytesPerVoxel = 0;  // no estimate
    EXPECT_EQ(load(path, checks).failure, LoadFailure::None);
}

}  // namespace

/*
 * Runs the model loader as a command line would, with model files written to a temporary folder,
 * and checks the exit status, the exact console text and the loaded fields. Arguments pass through
 * Args, which supplies the argc and argv that loadModel expects. Shapes are generated, written in
 * one of the supported formats, loaded back and compared with the source volume or with a second
 * load. Standard output is captured around the loader calls, and each capture has to be fetched
 * before the next one starts.
 */
#include "volume/loadModel.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/test_util.h"
#include "volume/nrrd.h"
#include "tools/shapes.h"

namespace {

using fluxskel::LoadedModel;
using fluxskel::ModelFormat;

// Owns the argument strings and a mutable argv that points into them. The pointers hold only while
// words is left unchanged, and a copy of this object would still point into the original's
// strings.
struct Args {
    std::vector<std::string> words;
    std::vector<char*> argv;
    explicit Args(std::vector<std::string> w) : words(std::move(w)) {
        for (std::string& s : words) argv.push_back(s.data());
        // Ends the array with a null pointer, as for main. argc() counts words and so leaves it
        // out.
        argv.push_back(nullptr);
    }
    int argc() const { return int(words.size()); }
};

// The whole path is searched, folders included, and the first match wins in the order .fld, .vtk,
// .dat, .nrrd. So "dir.vtk/a.dat" is a VTK field, "a.nrrd.dat" is a binary field, and a bare "vtk"
// without the dot matches nothing.
TEST(ModelFormat, ChosenBySubstringInOrder) {
    struct Case {
        const char* path;
        ModelFormat format;
    };
    const Case cases[] = {
        {"a.fld", ModelFormat::AVSField},        {"a.fld.vtk", ModelFormat::AVSField},
        {"a.vtk.dat", ModelFormat::VTKField},    {"dir.vtk/a.dat", ModelFormat::VTKField},
        {"a.dat.bak", ModelFormat::BinaryField}, {"a.raw", ModelFormat::Unknown},
        {"vtk", ModelFormat::Unknown},         {"a.nrrd", ModelFormat::NRRD},
        {"a.nrrd.vtk", ModelFormat::VTKField}, {"a.nrrd.dat", ModelFormat::BinaryField},
        {"a.fld.nrrd", ModelFormat::AVSField}, {"a.nrrd.gz", ModelFormat::NRRD},
        {"a.nrd", ModelFormat::Unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(fluxskel::modelFormat(c.path), c.format) << c.path;
}

TEST(LoadModel, WrongArgumentCountPrintsUsage) {
    const std::string usage =
        "\nUsage: prog threshold method model.vtk\n"
        "\twith threshold: negative value to threshold flux (e.g. in range [-1e+3f, -1e-3f])\n"
        "\t        method: 0-original H-J or 1-curvature-corrected\n\n";
    // One word too few and one too many: argc is 3 and then 5, where the loader wants 4.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"prog", "-1", "0"}, std::vector<std::string>{"prog", "-1", "0", "a.vtk", "x"}}) {
        Args args(words);
        LoadedModel model;
        testing::internal::CaptureStdout();
        EXPECT_EQ(fluxskel::loadModel(args.argc(), args.argv.data(), model), fluxskel::kExitUsage);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), usage);
    }
}

TEST(LoadModel, UnknownFormatIs255) {
    // No such file is created; the name alone leads to the message.
    Args args({"prog", "-1", "0", "model.raw"});
    LoadedModel model;
    testing::internal::CaptureStdout();
    EXPECT_EQ(fluxskel::loadModel(args.argc(), args.argv.data(), model), 255);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unknown file format.\n");
}

TEST(LoadModel, NoVolumeIsAFailureWithAMessage) {
    testutil::TempDir dir;
    const std::string ascii = dir.file("ascii.vtk");
    testutil::writeFile(ascii, "# vtk\nASCII\n");
    // One file exists but is not a loadable volume, the other does not exist. Both must end in the
    // same status, and the message is searched for rather than compared because a reader may print
    // its own line first.
    for (const std::string& path : {ascii, dir.file("missing.fld")}) {
        Args args({"prog", "-1", "0", path});
        LoadedModel model;
        testing::internal::CaptureStdout();
        EXPECT_EQ(fluxskel::loadModel(args.argc(), args.argv.data(), model), fluxskel::kExitNotLoaded);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("No volume could be loaded from " + path + "."), std::string::npos) << out;
    }
}

TEST(LoadModel, ParsesArgumentsAndFlattensTheBorderedVolume) {
    testutil::TempDir dir;
    Volume<unsigned char> shape;
    ASSERT_TRUE(shapes::make("box", 12, shape));
    struct Case {
        std::string file, threshold, method;
        float expectThreshold;
        bool corrected;
    };
    // The method is not limited to 0 and 1: "2" and "-1" also switch the correction on. A
    // threshold of zero is accepted as well.
    const Case cases[] = {
        {"m.vtk", "-2.5", "0", -2.5f, false}, {"m.fld", "0", "2", 0.0f, true},
        {"m.dat", "-1e3", "-1", -1000.0f, true}, {"m.vtk", "-1", "0", -1.0f, false},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(c.file);
        ASSERT_TRUE(shapes::writeByExtension(path, shape, {}));
        Args args({"prog", c.threshold, c.method, path});
        LoadedModel model;
        testing::internal::CaptureStdout();
        ASSERT_EQ(fluxskel::loadModel(args.argc(), args.argv.data(), model), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(model.threshold, c.expectThreshold);
        EXPECT_EQ(model.corrected, c.corrected);
        // The 12 voxels of the box gain a border of two on both sides, hence 16 along each axis.
        EXPECT_EQ(model.width, 16);
        EXPECT_EQ(model.height, 16);
        EXPECT_EQ(model.depth, 16);
        // One and a half times the diagonal of the bordered grid: 1.5 * sqrt(3 * 16 * 16), about
        // 41.57.
        EXPECT_FLOAT_EQ(model.maxDepth, float(1.5 * std::sqrt(3.0 * 256)));
        // The flat array runs x fastest, then y, then z. Voxel (0, 0, 0) of the shape becomes (2,
        // 2, 2), at index 2 + 16 * (2 + 16 * 2) = 546.
        ASSERT_EQ(model.flat.size(), 16u * 16 * 16);
        // Object voxels land two voxels further along every axis.
        for (int z = 0; z < 12; ++z)
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 12; ++x)
                    ASSERT_EQ(model.flat[(x + 2) + 16 * ((y + 2) + 16 * (z + 2))] != 0, shape(x, y, z) != 0);
        // Empties both the volume and the flat copy, so it has to come after the comparison above.
        model.releaseInput();
        EXPECT_EQ(model.volume.getDepth(), 0);
        EXPECT_TRUE(model.flat.empty());
    }
}

TEST(LoadModel, MaxDepthOfA64x32x16Volume) {
    testutil::TempDir dir;
    // With the border of two on each side this becomes 64 x 32 x 16. The diagonal is sqrt(4096 +
    // 1024 + 256) = 73.32, and 1.5 times that is 109.98. Unequal sides show that every axis enters
    // the sum.
    Volume<unsigned char> v(60, 28, 12);
    const std::string path = dir.file("m.fld");
    ASSERT_TRUE(shapes::writeAVS(path, v));
    Args args({"prog", "-1", "0", path});
    LoadedModel model;
    testing::internal::CaptureStdout();
    ASSERT_EQ(fluxskel::loadModel(args.argc(), args.argv.data(), model), 0);
    // The printed dimensions are those in the file, without the border.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "readAVSField: loading volume of dimensions: 60 28 12.\n");
    EXPECT_NEAR(model.maxDepth, 109.98, 0.01);
}

TEST(LoadModel, BinaryFieldHandsOverTheSeeds) {
    testutil::TempDir dir;
    Volume<unsigned char> shape;
    ASSERT_TRUE(shapes::make("ball", 16, shape));
    // The seeds are picked with the reader's border, so their positions already refer to the
    // bordered volume and must come back unchanged.
    const std::vector<shapes::Seed> seeds = shapes::pickSeeds(shape, 3, fluxskel::kReaderBorder);
    const std::string path = dir.file("m.dat");
    ASSERT_TRUE(shapes::writeDAT(path, shape, seeds));
    Args args({"prog", "-1", "0", path});
    LoadedModel model;
    testing::internal::CaptureStdout();
    ASSERT_EQ(fluxskel::loadModel(args.argc(), args.argv.data(), model), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "readBinaryField: loading volume of dimensions: 16 16 16.\n");
    ASSERT_EQ(model.nseeds, 3);
    for (int s = 0; s < 3; ++s) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(model.seedpos[3 * s + k], seeds[s].pos[k]);
            EXPECT_EQ(model.seedvec[3 * s + k], seeds[s].vec[k]);
        }
        // The seed positions name object voxels of the bordered volume.
        EXPECT_EQ(model.volume(model.seedpos[3 * s + 2], model.seedpos[3 * s + 1], model.seedpos[3 * s]), 255);
    }
}

// A shape as an NRRD file of bytes 0/255, x fastest, raw or gzip.
bool writeShapeNRRD(const std::string& path, Volume<unsigned char>& shape, bool gzip) {
    fluxskel::NrrdLayout L;
    L.type = fluxskel::NrrdType::UInt8;
    L.sizes[0] = shape.getWidth();
    L.sizes[1] = shape.getHeight();
    L.sizes[2] = shape.getDepth();
    // The gzip variant starts from a raw file written next to the target, whose header and samples
    // are then split and reassembled.
    const std::string raw = path + ".raw.nrrd";
    // The writer asks for one row at a time by y and z; a row is copied whole, one byte per voxel.
    if (!fluxskel::writeNRRD(gzip ? raw : path, L, [&](int y, int z, void* row) {
            std::memcpy(row, shape[z][y], std::size_t(L.sizes[0]));
        }))
        return false;
    if (!gzip) return true;
    // The same header with gzip encoding, then the samples as one gzip member.
    std::string bytes = testutil::readFile(raw);
    // The header ends at the first blank line. Adding 2 keeps both newlines in the header, so the
    // samples start exactly at this offset.
    const std::size_t data = bytes.find("\n\n") + 2;
    std::string header = bytes.substr(0, data);
    header.replace(header.find("encoding: raw"), 13, "encoding: gzip");
    testutil::writeFile(path, header);
    // Append mode keeps the plain-text header just written and puts the compressed samples after
    // it.
    gzFile gz = gzopen(path.c_str(), "ab");
    if (!gz) return false;
    const int n = int(bytes.size() - data);
    const bool ok = gzwrite(gz, bytes.data() + data, unsigned(n)) == n;
    // gzclose comes first in the condition so that it runs even after a failed write. It also
    // flushes the remaining data, so its result counts towards success.
    return gzclose(gz) == Z_OK && ok;
}

TEST(LoadModel, NrrdModelGivesTheSameObjectAsVtk) {
    testutil::TempDir dir;
    Volume<unsigned char> shape;
    ASSERT_TRUE(shapes::make("torus", 20, shape));
    const std::string vtk = dir.file("m.vtk");
    ASSERT_TRUE(shapes::writeVTK(vtk, shape));
    Args vargs({"prog", "-1", "0", vtk});
    LoadedModel reference;
    testing::internal::CaptureStdout();
    ASSERT_EQ(fluxskel::loadModel(vargs.argc(), vargs.argv.data(), reference), 0);
    testing::internal::GetCapturedStdout();
    // Both file names contain ".nrrd", so it is the encoding field in the header that tells the
    // two variants apart.
    for (const bool gzip : {false, true}) {
        const std::string path = dir.file(gzip ? "m.gz.nrrd" : "m.nrrd");
        ASSERT_TRUE(writeShapeNRRD(path, shape, gzip));
        Args args({"prog", "-1", "1", path});
        LoadedModel model;
        testing::internal::CaptureStdout();
        ASSERT_EQ(fluxskel::loadModel(args.argc(), args.argv.data(), model), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "readNRRD: loading volume of dimensions: 20 20 20.\n");
        EXPECT_TRUE(model.corrected);
        EXPECT_EQ(model.nseeds, 0);
        ASSERT_EQ(model.flat.size(), reference.flat.size());
        EXPECT_EQ(model.maxDepth, reference.maxDepth);
        // Voxels are compared by which side of the object level they fall on, not by value, since
        // the two formats need not yield the same bytes.
        for (std::size_t i = 0; i < model.flat.size(); ++i)
            ASSERT_EQ(model.flat[i] > fluxskel::kObjectLevel, reference.flat[i] > fluxskel::kObjectLevel) << i;
    }
}

TEST(LoadModel, MalformedNrrdIsAFailureWithItsReason) {
    testutil::TempDir dir;
    const std::string path = dir.file("bad.nrrd");
    // A consistent header with four samples for 2 x 2, so the dimension is what gets it rejected.
    // The reader's reason must be printed before the general message.
    testutil::writeFile(path, "NRRD0004\ntype: uint8\ndimension: 2\nsizes: 2 2\nencoding: raw\n\n....");
    Args args({"prog", "-1", "0", path});
    LoadedModel model;
    testing::internal::CaptureStdout();
    EXPECT_EQ(fluxskel::loadModel(args.argc(), args.argv.data(), model), fluxskel::kExitNotLoaded);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "readNRRD: only 3-dimensional volumes are supported, not 2.\nNo volume could be loaded from " + path +
                  ".\n");
}

}  // namespace

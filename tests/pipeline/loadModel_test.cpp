#include "pipeline/loadModel.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/test_util.h"
#include "formats/nrrd.h"
#include "tools/shapes.h"

namespace {

using fluxskel::LoadedModel;
using fluxskel::ModelFormat;

struct Args {
    std::vector<std::string> words;
    std::vector<char*> argv;
    explicit Args(std::vector<std::string> w) : words(std::move(w)) {
        for (std::string& s : words) argv.push_back(s.data());
        argv.push_back(nullptr);
    }
    int argc() const { return int(words.size()); }
};

TEST(ModelFormat, ChosenBySubstringInOrder) {
    struct Case {
        const char* path;
        ModelFormat format;
    };
    const Case cases[] = {
        {"a.fld", ModelFormat::AVSField},        {"a.fld.vtk", ModelFormat::AVSField},
        {"a.vtk.dat", ModelFormat::VTKField},    {"dir.vtk/a.dat", ModelFormat::BinaryField},
        {"a.dat.bak", ModelFormat::BinaryField}, {"a.raw", ModelFormat::Unknown},
        {"vtk", ModelFormat::Unknown},         {"a.nrrd", ModelFormat::NRRD},
        {"a.nrrd.vtk", ModelFormat::VTKField}, {"a.nrrd.dat", ModelFormat::BinaryField},
        {"a.fld.nrrd", ModelFormat::AVSField}, {"a.nrrd.gz", ModelFormat::NRRD},
        {"a.nrd", ModelFormat::Unknown},
        // A folder's name never picks the reader.
        {"proj.fld.d/scan.nrrd", ModelFormat::NRRD}, {"/x.vtk/y.dat.d/z.nii", ModelFormat::NIfTI},
        {"data.tif/", ModelFormat::Unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(fluxskel::modelFormat(c.path), c.format) << c.path;
}

TEST(LoadModel, WrongArgumentCountPrintsUsage) {
    const std::string usage =
        "\nUsage: prog threshold method model.vtk\n"
        "\twith threshold: negative value to threshold flux (e.g. in range [-1e+3f, -1e-3f])\n"
        "\t        method: 0-original H-J or 1-curvature-corrected\n\n";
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
        EXPECT_EQ(model.width, 16);
        EXPECT_EQ(model.height, 16);
        EXPECT_EQ(model.depth, 16);
        EXPECT_FLOAT_EQ(model.maxDepth, float(1.5 * std::sqrt(3.0 * 256)));
        ASSERT_EQ(model.flat.size(), 16u * 16 * 16);
        // Object voxels land two voxels further along every axis.
        for (int z = 0; z < 12; ++z)
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 12; ++x)
                    ASSERT_EQ(model.flat[(x + 2) + 16 * ((y + 2) + 16 * (z + 2))] != 0, shape(x, y, z) != 0);
        model.releaseInput();
        EXPECT_EQ(model.volume.getDepth(), 0);
        EXPECT_TRUE(model.flat.empty());
    }
}

TEST(LoadModel, MaxDepthOfA64x32x16Volume) {
    testutil::TempDir dir;
    Volume<unsigned char> v(60, 28, 12);
    const std::string path = dir.file("m.fld");
    ASSERT_TRUE(shapes::writeAVS(path, v));
    Args args({"prog", "-1", "0", path});
    LoadedModel model;
    testing::internal::CaptureStdout();
    ASSERT_EQ(fluxskel::loadModel(args.argc(), args.argv.data(), model), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "readAVSField: loading volume of dimensions: 60 28 12.\n");
    EXPECT_NEAR(model.maxDepth, 109.98, 0.01);
}

TEST(LoadModel, BinaryFieldHandsOverTheSeeds) {
    testutil::TempDir dir;
    Volume<unsigned char> shape;
    ASSERT_TRUE(shapes::make("ball", 16, shape));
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
    const std::string raw = path + ".raw.nrrd";
    if (!fluxskel::writeNRRD(gzip ? raw : path, L, [&](int y, int z, void* row) {
            std::memcpy(row, shape[z][y], std::size_t(L.sizes[0]));
        }))
        return false;
    if (!gzip) return true;
    // The same header with gzip encoding, then the samples as one gzip member.
    std::string bytes = testutil::readFile(raw);
    const std::size_t data = bytes.find("\n\n") + 2;
    std::string header = bytes.substr(0, data);
    header.replace(header.find("encoding: raw"), 13, "encoding: gzip");
    testutil::writeFile(path, header);
    gzFile gz = gzopen(path.c_str(), "ab");
    if (!gz) return false;
    const int n = int(bytes.size() - data);
    const bool ok = gzwrite(gz, bytes.data() + data, unsigned(n)) == n;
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
        for (std::size_t i = 0; i < model.flat.size(); ++i)
            ASSERT_EQ(model.flat[i] > fluxskel::kObjectLevel, reference.flat[i] > fluxskel::kObjectLevel) << i;
    }
}

TEST(LoadModel, MalformedNrrdIsAFailureWithItsReason) {
    testutil::TempDir dir;
    const std::string path = dir.file("bad.nrrd");
    testutil::writeFile(path, "NRRD0004\ntype: uint8\ndimension: 2\nsizes: 2 2\nencoding: raw\n\n....");
    Args args({"prog", "-1", "0", path});
    LoadedModel model;
    testing::internal::CaptureStdout();
    EXPECT_EQ(fluxskel::loadModel(args.argc(), args.argv.data(), model), fluxskel::kExitNotLoaded);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "readNRRD: only 3-dimensional volumes are supported, not 2.\nNo volume could be loaded from " + path +
                  ".\n");
}

TEST(LoadModel, ArgumentTyposAreRefusedWithTheUsageText) {
    const std::string usage =
        "\nUsage: prog threshold method model.vtk\n"
        "\twith threshold: negative value to threshold flux (e.g. in range [-1e+3f, -1e-3f])\n"
        "\t        method: 0-original H-J or 1-curvature-corrected\n\n";
    struct Case {
        const char *threshold, *method, *why;
    } cases[] = {
        {"abc", "0", "prog: the threshold 'abc' is not a number.\n"},
        {"-0,5", "0", "prog: the threshold '-0,5' is not a number.\n"},
        {"", "0", "prog: the threshold '' is not a number.\n"},
        {"-1", "x", "prog: the method 'x' is not a whole number.\n"},
        {"-1", "1.0", "prog: the method '1.0' is not a whole number.\n"},
    };
    for (const Case& c : cases) {
        Args args({"prog", c.threshold, c.method, "model.vtk"});  // not opened
        LoadedModel model;
        testing::internal::CaptureStdout();
        EXPECT_EQ(fluxskel::loadModel(args.argc(), args.argv.data(), model), fluxskel::kExitUsage);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.why + usage);
        EXPECT_EQ(model.volume.getDepth(), 0);
    }
}

TEST(ModelFormat, StandardGridFormatsAfterTheOthers) {
    struct Case {
        const char* path;
        ModelFormat format;
    };
    const Case cases[] = {
        {"a.nhdr", ModelFormat::DetachedNRRD}, {"a.nii", ModelFormat::NIfTI},      {"a.nii.gz", ModelFormat::NIfTI},
        {"a.tif", ModelFormat::TIFFStack},     {"a.tiff", ModelFormat::TIFFStack}, {"a.mha", ModelFormat::MetaImage},
        {"a.mhd", ModelFormat::MetaImage},     {"a.nii.vtk", ModelFormat::VTKField}, {"a.tif.nrrd", ModelFormat::NRRD},
        {"a.ni", ModelFormat::Unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(fluxskel::modelFormat(c.path), c.format) << c.path;
}

// A 6 x 4 x 3 label volume: 1 in x < 3, 2 in x >= 3 (y, z inside a margin of 1).
Volume<unsigned char> labelVolume() {
    Volume<unsigned char> v(6, 4, 3);
    for (int z = 1; z < 2; ++z)
        for (int y = 1; y < 3; ++y)
            for (int x = 0; x < 6; ++x) v(x, y, z) = x < 3 ? 1 : 2;
    return v;
}

int objectVoxels(const LoadedModel& m) {
    int n = 0;
    for (unsigned char b : m.flat) n += b > fluxskel::kObjectLevel;
    return n;
}

TEST(LoadModel, LevelAndLabelInEveryFormat) {
    testutil::TempDir dir;
    Volume<unsigned char> labels = labelVolume();
    // fluxskel-shapes writes the volume's bytes into AVS and VTK files, 0/255 into a binary field.
    for (const char* name : {"l.fld", "l.vtk", "l.dat"}) ASSERT_TRUE(shapes::writeByExtension(dir.file(name), labels, {}));
    ASSERT_TRUE(writeShapeNRRD(dir.file("l.nrrd"), labels, false));
    using Kind = fluxskel::ObjectRule::Kind;
    struct Case {
        const char* file;
        Kind kind;
        double value;
        int object;
    } cases[] = {
        // The defaults: bytes 1 and 2 are no object after the VTK mapping, but
        // are in AVS (as bytes they are below 150: none), binary field and NRRD.
        {"l.vtk", Kind::Default, 0, 0},  {"l.fld", Kind::Default, 0, 0},  {"l.dat", Kind::Default, 0, 12},
        {"l.nrrd", Kind::Default, 0, 12},
        {"l.vtk", Kind::Label, 1, 6},    {"l.vtk", Kind::Level, 1, 6},    {"l.vtk", Kind::Level, 0, 12},
        {"l.fld", Kind::Label, 2, 6},    {"l.fld", Kind::Level, 2, 0},
        {"l.dat", Kind::Label, 1, 0},    {"l.dat", Kind::Level, 254, 12},
        {"l.nrrd", Kind::Label, 2, 6},   {"l.nrrd", Kind::Level, 0, 12},
    };
    for (const Case& c : cases) {
        Args args({"prog", "-1", "0", dir.file(c.file)});
        fluxskel::LoadOptions options;
        options.object.kind = c.kind;
        options.object.value = c.value;
        LoadedModel model;
        testing::internal::CaptureStdout();
        ASSERT_EQ(fluxskel::loadModel(args.argc(), args.argv.data(), options, model), 0) << c.file;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(objectVoxels(model), c.object) << c.file << " rule " << int(c.kind) << " " << c.value;
        EXPECT_EQ(model.width, 10);
        EXPECT_EQ(model.depth, 7);
    }
}

TEST(LoadModel, VTKFileWithATitleLineTakesVTKsAxisOrder) {
    testutil::TempDir dir;
    // DIMENSIONS 3 2 1, x fastest: the '#'-titled reader would read 3 planes.
    const std::string path = dir.file("t.vtk");
    testutil::writeFile(path, std::string("# vtk DataFile Version 3.0\nvtk output\nBINARY\nDATASET STRUCTURED_POINTS\n"
                              "DIMENSIONS 3 2 1\nSPACING 1 2 3\nORIGIN 0 0 0\nPOINT_DATA 6\n"
                              "SCALARS s unsigned_char\nLOOKUP_TABLE default\n" + std::string("\x80\0\0\0\0\x80", 6)));
    Args args({"prog", "-1", "0", path});
    LoadedModel model;
    testing::internal::CaptureStdout();
    ASSERT_EQ(fluxskel::loadModel(args.argc(), args.argv.data(), model), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "readVTKStandard: loading volume of dimensions: 3 2 1 (VTK axis order, BINARY unsigned_char).\n");
    ASSERT_EQ(model.width, 7);
    ASSERT_EQ(model.height, 6);
    ASSERT_EQ(model.depth, 5);
    EXPECT_EQ(model.volume(2, 2, 2), 255);  // byte 128 mapped as readVTKField maps it
    EXPECT_EQ(model.volume(4, 3, 2), 255);
    EXPECT_EQ(objectVoxels(model), 2);
    EXPECT_EQ(model.geometry.directions[1], "(0,2,0)");
}

TEST(LoadModel, SpacingReplacesTheGeometryOfEveryFormat) {
    testutil::TempDir dir;
    Volume<unsigned char> labels = labelVolume();
    ASSERT_TRUE(shapes::writeByExtension(dir.file("l.fld"), labels, {}));
    Args args({"prog", "-1", "0", dir.file("l.fld")});
    fluxskel::LoadOptions options;
    LoadedModel plain;
    testing::internal::CaptureStdout();
    ASSERT_EQ(fluxskel::loadModel(args.argc(), args.argv.data(), options, plain), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(plain.geometry.hasSpace());  // as before: the unit grid
    options.overrideSpacing = true;
    options.spacing[0] = 0.5;
    LoadedModel spaced;
    testing::internal::CaptureStdout();
    ASSERT_EQ(fluxskel::loadModel(args.argc(), args.argv.data(), options, spaced), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(spaced.geometry.directions[0], "(0.5,0,0)");
    EXPECT_EQ(spaced.geometry.directions[2], "(0,0,1)");
}

}  // namespace

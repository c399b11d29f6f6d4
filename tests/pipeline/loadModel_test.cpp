/*
 * Checks the way from a model file to the bordered, flattened volume: the reader is chosen from
 * the file's name, the samples are read and an object rule may pick voxels by level or label, and
 * the result carries sizes, seeds and geometry. Inputs are small shapes written to a temporary
 * folder, handmade headers, or files of the fuzz corpus. A helper loads them with a message sink
 * attached, so the readers' lines can be compared as text. Expected sizes are the file's plus 4
 * along each axis, two voxels of border on either side. The last tests check that library loads
 * print nothing and that loads running at once keep their messages apart.
 */
#include "pipeline/loadModel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "process/message_sink.h"
#include "pipeline/pipeline.h"
#include "tests/test_util.h"
#include "formats/nrrd.h"
#include "tools/shapes.h"

namespace {

using fluxskel::LoadedModel;
using fluxskel::ModelFormat;

using fluxskel::LoadFailure;

// What a load reports besides the model, which the caller passes in and keeps.
struct Loaded {
    bool ok;
    LoadFailure failure;
    std::string error;  ///< the load's error text
    std::string out;    ///< the lines for standard output
};

// The library load of `path`, its lines kept.
Loaded load(const std::string& path, LoadedModel& model, fluxskel::LoadOptions options = fluxskel::LoadOptions()) {
    // The sink lives only for this call. Since options is a copy, the pointer to it set in the
    // next line does not reach the caller's options and cannot outlive the sink there.
    fluxskel::MessageCapture lines;
    options.echo = &lines;
    Loaded l;
    // Set beforehand, so that a load which does not touch the field reads as None.
    l.failure = LoadFailure::None;
    l.ok = fluxskel::loadModel(path, options, model, l.failure, l.error);
    l.out = lines.out();
    return l;
}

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



// Two ways to get no volume: a file that exists but whose contents the reader turns down, and a
// file that is not there. Both end with the same closing line.
TEST(LoadModel, NoVolumeIsAFailureWithAMessage) {
    testutil::TempDir dir;
    const std::string ascii = dir.file("ascii.vtk");
    testutil::writeFile(ascii, "# vtk\nASCII\n");
    for (const std::string& path : {ascii, dir.file("missing.fld")}) {
        LoadedModel model;
        const Loaded l = load(path, model);
        EXPECT_FALSE(l.ok);
        EXPECT_EQ(l.failure, LoadFailure::NotLoaded);
        EXPECT_NE(l.out.find("No volume could be loaded from " + path + "."), std::string::npos) << l.out;
        // On failure the error text repeats what went to the sink, the reader's lines included;
        // after a success it stays empty, as the 64 x 32 x 16 test checks.
        EXPECT_EQ(l.error, l.out);
    }
}

// Runs one shape through three formats and expects the same layout from each: 12 voxels plus a
// border of 2 on both sides make 16 per axis.
TEST(LoadModel, FlattensTheBorderedVolume) {
    testutil::TempDir dir;
    Volume<unsigned char> shape;
    ASSERT_TRUE(shapes::make("box", 12, shape));
    for (const char* file : {"m.vtk", "m.fld", "m.dat"}) {
        const std::string path = dir.file(file);
        ASSERT_TRUE(shapes::writeByExtension(path, shape, {}));
        LoadedModel model;
        ASSERT_TRUE(load(path, model).ok);
        EXPECT_EQ(model.path, path);
        EXPECT_EQ(model.width, 16);
        EXPECT_EQ(model.height, 16);
        EXPECT_EQ(model.depth, 16);
        // One and a half times the diagonal of the bordered box: 1.5 * sqrt(3 * 16 * 16) is about
        // 41.57.
        EXPECT_FLOAT_EQ(model.maxDepth, float(1.5 * std::sqrt(3.0 * 256)));
        // The flat array runs x fastest, then y, then z. Voxel (0, 0, 0) of the shape is therefore
        // at 2 + 16 * (2 + 16 * 2) = 546.
        ASSERT_EQ(model.flat.size(), 16u * 16 * 16);
        // Object voxels land two voxels further along every axis.
        for (int z = 0; z < 12; ++z)
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 12; ++x)
                    ASSERT_EQ(model.flat[(x + 2) + 16 * ((y + 2) + 16 * (z + 2))] != 0, shape(x, y, z) != 0);
        // Empties both the volume and its flat copy, so the voxel comparisons have to come before
        // it.
        model.releaseInput();
        EXPECT_EQ(model.volume.getDepth(), 0);
        EXPECT_TRUE(model.flat.empty());
    }
}

// Unequal sides show that every axis enters the diagonal. With the border 60 x 28 x 12 becomes 64
// x 32 x 16, and 1.5 * sqrt(4096 + 1024 + 256) = 1.5 * 73.32 = 109.98.
TEST(LoadModel, MaxDepthOfA64x32x16Volume) {
    testutil::TempDir dir;
    Volume<unsigned char> v(60, 28, 12);
    const std::string path = dir.file("m.fld");
    ASSERT_TRUE(shapes::writeAVS(path, v));
    LoadedModel model;
    const Loaded l = load(path, model);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.out, "readAVSField: loading volume of dimensions: 60 28 12.\n");
    EXPECT_EQ(l.error, "") << "no error text after a success";
    EXPECT_NEAR(model.maxDepth, 109.98, 0.01);
}

TEST(LoadModel, BinaryFieldHandsOverTheSeeds) {
    testutil::TempDir dir;
    Volume<unsigned char> shape;
    ASSERT_TRUE(shapes::make("ball", 16, shape));
    // The border width is handed to the picker, so the positions already count in the bordered
    // volume and must come back from the load unshifted.
    const std::vector<shapes::Seed> seeds = shapes::pickSeeds(shape, 3, fluxskel::kReaderBorder);
    const std::string path = dir.file("m.dat");
    ASSERT_TRUE(shapes::writeDAT(path, shape, seeds));
    LoadedModel model;
    const Loaded l = load(path, model);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.out, "readBinaryField: loading volume of dimensions: 16 16 16.\n");
    ASSERT_EQ(model.nseeds, 3);
    // Seed s takes the entries 3 * s to 3 * s + 2. A position is stored as z, y, x, which is why
    // the volume lookup below reads the triple backwards.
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
    // sizes[0] is the fastest axis, so it takes the width; swapping the entries would still give a
    // valid file, but with the shape's axes exchanged.
    fluxskel::NrrdLayout L;
    L.type = fluxskel::NrrdType::UInt8;
    L.sizes[0] = shape.getWidth();
    L.sizes[1] = shape.getHeight();
    L.sizes[2] = shape.getDepth();
    // The gzip variant first writes a raw file beside the target and then takes its header and
    // samples from there.
    const std::string raw = path + ".raw.nrrd";
    // The callback fills one row of L.sizes[0] bytes for a given y and z; shape[z][y] points to
    // the first voxel of that row.
    if (!fluxskel::writeNRRD(gzip ? raw : path, L, [&](int y, int z, void* row) {
            std::memcpy(row, shape[z][y], std::size_t(L.sizes[0]));
        }))
        return false;
    if (!gzip) return true;
    // The same header with gzip encoding, then the samples as one gzip member.
    std::string bytes = testutil::readFile(raw);
    // A blank line ends an NRRD header. The 2 steps over both newlines, so the header keeps them
    // and data is the offset of the first sample.
    const std::size_t data = bytes.find("\n\n") + 2;
    std::string header = bytes.substr(0, data);
    // "encoding: raw" is 13 characters long, the number replaced; the sample bytes are not part of
    // this string and stay untouched.
    header.replace(header.find("encoding: raw"), 13, "encoding: gzip");
    testutil::writeFile(path, header);
    // Opened for appending, because the header is already in the file; opening it for writing
    // would discard that header.
    gzFile gz = gzopen(path.c_str(), "ab");
    if (!gz) return false;
    const int n = int(bytes.size() - data);
    const bool ok = gzwrite(gz, bytes.data() + data, unsigned(n)) == n;
    // The close comes first in the condition, so the file is closed even after a short write. It
    // also flushes the last compressed bytes, so its result counts towards success.
    return gzclose(gz) == Z_OK && ok;
}

// Loads one torus as VTK, raw NRRD and gzip NRRD. Both NRRD names end in .nrrd, so the choice
// between raw and gzip has to come from the header's encoding field.
TEST(LoadModel, NrrdModelGivesTheSameObjectAsVtk) {
    testutil::TempDir dir;
    Volume<unsigned char> shape;
    ASSERT_TRUE(shapes::make("torus", 20, shape));
    const std::string vtk = dir.file("m.vtk");
    ASSERT_TRUE(shapes::writeVTK(vtk, shape));
    LoadedModel reference;
    ASSERT_TRUE(load(vtk, reference).ok);
    for (const bool gzip : {false, true}) {
        const std::string path = dir.file(gzip ? "m.gz.nrrd" : "m.nrrd");
        ASSERT_TRUE(writeShapeNRRD(path, shape, gzip));
        LoadedModel model;
        const Loaded l = load(path, model);
        ASSERT_TRUE(l.ok);
        EXPECT_EQ(l.out, "readNRRD: loading volume of dimensions: 20 20 20.\n");
        EXPECT_EQ(model.nseeds, 0);
        ASSERT_EQ(model.flat.size(), reference.flat.size());
        EXPECT_EQ(model.maxDepth, reference.maxDepth);
        // Compares on which side of kObjectLevel each voxel falls, not the bytes themselves, since
        // the VTK reader maps its samples and the stored values may differ between formats.
        for (std::size_t i = 0; i < model.flat.size(); ++i)
            ASSERT_EQ(model.flat[i] > fluxskel::kObjectLevel, reference.flat[i] > fluxskel::kObjectLevel) << i;
    }
}

// Type, encoding and the four data bytes agree with a 2 x 2 array, so the dimension is the only
// ground for refusal.
TEST(LoadModel, MalformedNrrdIsAFailureWithItsReason) {
    testutil::TempDir dir;
    const std::string path = dir.file("bad.nrrd");
    testutil::writeFile(path, "NRRD0004\ntype: uint8\ndimension: 2\nsizes: 2 2\nencoding: raw\n\n....");
    LoadedModel model;
    const Loaded l = load(path, model);
    EXPECT_FALSE(l.ok);
    EXPECT_EQ(l.failure, LoadFailure::NotLoaded);
    EXPECT_EQ(l.error,
              "readNRRD: only 3-dimensional volumes are supported, not 2.\nNo volume could be loaded from " + path +
                  ".\n");
}


// The older extensions keep their precedence over these: "a.nii.vtk" goes to the VTK reader and
// "a.tif.nrrd" to the NRRD reader. A detached header, .nhdr, is a format of its own, and a
// shortened extension such as ".ni" matches nothing.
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
    // The loops set one z plane, two rows and six columns, 12 voxels in all and six of each label.
    // The counts in the tests rely on the other voxels being zero.
    Volume<unsigned char> v(6, 4, 3);
    for (int z = 1; z < 2; ++z)
        for (int y = 1; y < 3; ++y)
            for (int x = 0; x < 6; ++x) v(x, y, z) = x < 3 ? 1 : 2;
    return v;
}

// Counts over the whole flat array, border included, with a strict comparison: a voxel equal to
// kObjectLevel is not object.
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
    // The last field is the expected number of object voxels. Level is strict: for l.fld, level 2
    // leaves nothing, as no byte exceeds 2. For l.vtk the rule sees the file's own bytes and not
    // the mapped ones, so label 1 finds its six voxels although the default finds none. l.dat
    // stores just 0 and 255, so label 1 matches nothing there while level 254 finds all 12.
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
        fluxskel::LoadOptions options;
        options.object.kind = c.kind;
        options.object.value = c.value;
        LoadedModel model;
        const Loaded l = load(dir.file(c.file), model, options);
        // An empty result is refused only when the caller asked for a level or label. Under the
        // default rule the load succeeds with no object voxel, as for l.vtk, and goes on to the
        // checks below.
        if (c.object == 0 && c.kind != Kind::Default) {
            // A label or level that selects nothing is refused, naming it.
            EXPECT_FALSE(l.ok) << c.file;
            EXPECT_EQ(l.failure, LoadFailure::NotLoaded) << c.file;
            EXPECT_NE(l.error.find(c.kind == Kind::Label ? "no voxel has the label" : "no voxel is above the level"),
                      std::string::npos)
                << l.error;
            continue;
        }
        ASSERT_TRUE(l.ok) << c.file;
        EXPECT_EQ(objectVoxels(model), c.object) << c.file << " rule " << int(c.kind) << " " << c.value;
        // 6 + 4 and 3 + 4: the border does not depend on the object rule.
        EXPECT_EQ(model.width, 10);
        EXPECT_EQ(model.depth, 7);
    }
}

TEST(LoadModel, VTKFileWithATitleLineTakesVTKsAxisOrder) {
    testutil::TempDir dir;
    // DIMENSIONS 3 2 1, x fastest: the '#'-titled reader would read 3 planes.
    const std::string path = dir.file("t.vtk");
    // The samples are given with their length, 6, because they contain zero bytes at which a plain
    // C string would end.
    testutil::writeFile(path, std::string("# vtk DataFile Version 3.0\nvtk output\nBINARY\nDATASET STRUCTURED_POINTS\n"
                              "DIMENSIONS 3 2 1\nSPACING 1 2 3\nORIGIN 0 0 0\nPOINT_DATA 6\n"
                              "SCALARS s unsigned_char\nLOOKUP_TABLE default\n" + std::string("\x80\0\0\0\0\x80", 6)));
    LoadedModel model;
    const Loaded l = load(path, model);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.out, "readVTKStandard: loading volume of dimensions: 3 2 1 (VTK axis order, BINARY unsigned_char).\n");
    // The sizes 3, 2 and 1 each gain 4. A reader taking the dimensions in the other order would
    // exchange width and depth, which the three different numbers make visible.
    ASSERT_EQ(model.width, 7);
    ASSERT_EQ(model.height, 6);
    ASSERT_EQ(model.depth, 5);
    EXPECT_EQ(model.volume(2, 2, 2), 255);  // byte 128 mapped as readVTKField maps it
    // The last sample has index 5 = 2 + 3 * 1, which is x = 2, y = 1, z = 0, and the border moves
    // it to (4, 3, 2).
    EXPECT_EQ(model.volume(4, 3, 2), 255);
    EXPECT_EQ(objectVoxels(model), 2);
    // The y spacing of 2 becomes the second axis direction, so the file's geometry survives the
    // load.
    EXPECT_EQ(model.geometry.directions[1], "(0,2,0)");
}

TEST(LoadModel, SpacingReplacesTheGeometryOfEveryFormat) {
    testutil::TempDir dir;
    Volume<unsigned char> labels = labelVolume();
    ASSERT_TRUE(shapes::writeByExtension(dir.file("l.fld"), labels, {}));
    fluxskel::LoadOptions options;
    LoadedModel plain;
    ASSERT_TRUE(load(dir.file("l.fld"), plain, options).ok);
    EXPECT_FALSE(plain.geometry.hasSpace());  // as before: the unit grid
    // The same options serve both loads, so the plain one has to run before the override is
    // switched on. Only the x spacing is changed; the z direction checked below shows that the
    // others keep their default of 1.
    options.overrideSpacing = true;
    options.spacing[0] = 0.5;
    LoadedModel spaced;
    ASSERT_TRUE(load(dir.file("l.fld"), spaced, options).ok);
    EXPECT_EQ(spaced.geometry.directions[0], "(0.5,0,0)");
    EXPECT_EQ(spaced.geometry.directions[2], "(0,0,1)");
}

// --- the library load -------------------------------------------------------------

std::string corpus(const std::string& file) { return std::string(FLUXSKEL_SOURCE_DIR) + "/fuzz/corpus/" + file; }

TEST(LibraryLoad, EveryFormatLoadsWithItsReadersLine) {
    using Kind = fluxskel::ObjectRule::Kind;
    // u8-raw.nrrd is listed twice because the object rule changes the reader: under the default
    // rule readNRRD takes it, under a level rule readNRRDTeem does, and both have to find the same
    // object.
    struct Case {
        const char* file;
        const char* line;  ///< the reader's line, up to the dimensions
        int size[3];
        Kind object;
        int seeds;
    } cases[] = {
        {"readAVSField/ball8.fld", "readAVSField: loading volume of dimensions: 8 8 8.", {8, 8, 8}, Kind::Default, 0},
        {"readVTKField/ball8.vtk", "readVTKField: loading volume of dimensions: 8 8 8.", {8, 8, 8}, Kind::Default, 0},
        {"readBinaryField/ball8-seeds3.dat", "readBinaryField: loading volume of dimensions: 8 8 8.", {8, 8, 8},
         Kind::Default, 3},
        {"readNRRD/u8-raw.nrrd", "readNRRD: loading volume of dimensions: 6 5 4.", {6, 5, 4}, Kind::Default, 0},
        {"readNRRD/u8-gzip.nrrd", "readNRRD: loading volume of dimensions: 6 5 4.", {6, 5, 4}, Kind::Default, 0},
        {"readNRRD/u8-raw.nrrd", "readNRRDTeem: loading volume of dimensions: 6 5 4.", {6, 5, 4}, Kind::Level, 0},
        {"readNIfTI/u8.nii", "readNIfTI: loading volume of dimensions: 6 5 4.", {6, 5, 4}, Kind::Default, 0},
        {"readNIfTI/u8.nii.gz", "readNIfTI: loading volume of dimensions: 6 5 4.", {6, 5, 4}, Kind::Default, 0},
        {"readTIFFStack/u8.tif", "readTIFFStack: loading volume of dimensions: 6 5 4.", {6, 5, 4}, Kind::Default, 0},
        {"readMetaImage/u8.mha", "readMetaImage: loading volume of dimensions: 6 5 4.", {6, 5, 4}, Kind::Default, 0},
        {"readVTKStandard/u8-binary.vtk", "readVTKStandard: loading volume of dimensions: 6 5 4 (VTK axis order",
         {6, 5, 4}, Kind::Default, 0},
    };
    // The 6 x 5 x 4 files hold one object; the NRRD reader's is the reference.
    LoadedModel reference;
    ASSERT_TRUE(load(corpus("readNRRD/u8-raw.nrrd"), reference).ok);
    for (const Case& c : cases) {
        fluxskel::LoadOptions options;
        options.object.kind = c.object;  // --level 0: the non-zero samples, read by teem
        LoadedModel model;
        // Both streams are captured around the load and released before the ASSERT that follows,
        // so an early exit from the test never leaves a capture open.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const Loaded l = load(corpus(c.file), model, options);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.file << ": the lines go to the sink only";
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.file;
        ASSERT_TRUE(l.ok) << c.file << ": " << l.error;
        // rfind with position 0 can match only at the start, so this asks whether the output
        // begins with the line; the VTK reader adds its encoding and type after the part given.
        EXPECT_EQ(l.out.rfind(c.line, 0), 0u) << l.out;
        EXPECT_EQ(model.width, c.size[0] + 4) << c.file;
        EXPECT_EQ(model.height, c.size[1] + 4) << c.file;
        EXPECT_EQ(model.depth, c.size[2] + 4) << c.file;
        EXPECT_EQ(model.nseeds, c.seeds) << c.file;
        // A width of 6 singles out the files that share the reference object. The VTK file is left
        // out of the count, since that format's mapping of bytes can put other voxels above the
        // object level.
        if (c.size[0] == 6 && std::strstr(c.file, "VTKStandard") == nullptr) {
            EXPECT_EQ(objectVoxels(model), objectVoxels(reference)) << c.file;
        }
    }
}

// What a failed load reports, each with its kind: the readers' lines first,
// then the refusals'; nothing is printed.
TEST(LibraryLoad, FailuresGiveTheMessagesWithoutPrinting) {
    testutil::TempDir dir;
    // The folder's name ends in .vtk, so it passes the choice of format and the refusal has to
    // come from the check for folders.
    ASSERT_EQ(mkdir(dir.file("folder.vtk").c_str(), 0700), 0);
    const std::string flat = dir.file("flat.nrrd"), garbage = dir.file("garbage.tif"), big = dir.file("big.fld");
    testutil::writeFile(flat, "NRRD0004\ntype: uint8\ndimension: 2\nsizes: 2 2\nencoding: raw\n\n....");
    testutil::writeFile(garbage, "not a tiff");
    Volume<unsigned char> shape;
    ASSERT_TRUE(shapes::make("box", 12, shape));
    ASSERT_TRUE(shapes::writeByExtension(big, shape, {}));
    const std::string missing = dir.file("missing.fld");
    // Each error is compared only as a prefix, which lets the memory message go on after the
    // sizes. That case asks for 1e15 bytes for each of the 16 * 16 * 16 = 4096 voxels, about 4e18
    // bytes, so it fails whatever the machine's memory.
    struct Case {
        std::string path;
        LoadFailure failure;
        std::string error;
        double bytesPerVoxel;
    } cases[] = {
        {missing, LoadFailure::NotLoaded,
         "readAVSField: cannot open file " + missing + ".\nNo volume could be loaded from " + missing + ".\n", 0},
        {flat, LoadFailure::NotLoaded,
         "readNRRD: only 3-dimensional volumes are supported, not 2.\nNo volume could be loaded from " + flat + ".\n", 0},
        {garbage, LoadFailure::NotLoaded,
         "readTIFFStack: cannot read a TIFF file from " + garbage + ".\nNo volume could be loaded from " + garbage +
             ".\n",
         0},
        {dir.file("folder.vtk"), LoadFailure::NotLoaded,
         "prog: " + dir.file("folder.vtk") + " is a folder, not a model file.\n", 0},
        {dir.file("m.raw"), LoadFailure::UnknownFormat, "Unknown file format.\n", 0},
        {big, LoadFailure::NoMemory, "prog: not enough memory: skeletonizing 16 x 16 x 16 voxels", 1e15},
    };
    for (const Case& c : cases) {
        fluxskel::LoadOptions options;
        options.program = "prog";
        options.checks.bytesPerVoxel = c.bytesPerVoxel;
        // Calls the pipeline's load directly, without the helper and so without a sink; the
        // messages must then arrive in error alone.
        fluxskel::pipeline::Model model;
        LoadFailure failure = LoadFailure::None;
        std::string error;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool ok = fluxskel::pipeline::load(c.path, options, model, failure, error);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.path;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.path;
        EXPECT_FALSE(ok) << c.path;
        EXPECT_EQ(failure, c.failure) << c.path;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

// Loads in different threads each receive their own lines.
TEST(LibraryLoad, ConcurrentLoadsKeepTheirOwnMessages) {
    testutil::TempDir dir;
    const std::string flat = dir.file("flat.nrrd"), garbage = dir.file("garbage.tif"), nifti = dir.file("bad.nii"),
                      teem = dir.file("bad.nhdr");
    testutil::writeFile(flat, "NRRD0004\ntype: uint8\ndimension: 2\nsizes: 2 2\nencoding: raw\n\n....");
    testutil::writeFile(garbage, "not a tiff");
    // 400 bytes are more than the 348 of a NIfTI-1 header, so the file is not merely too short;
    // its fields are all zero.
    testutil::writeFile(nifti, std::string(400, '\0'));
    // The header is complete but names a data file that is never written, so this load needs a
    // second file and cannot find it.
    testutil::writeFile(teem, "NRRD0004\ntype: uint8\ndimension: 3\nsizes: 2 2 2\nencoding: raw\n"
                              "data file: " + dir.file("none.raw") + "\n");
    const std::vector<std::string> paths = {flat, garbage, nifti, teem, dir.file("missing.fld"),
                                            corpus("readAVSField/ball8.fld")};
    std::vector<std::string> expected;
    for (const std::string& p : paths) {
        LoadedModel model;
        const Loaded l = load(p, model);
        // Keeps the reader's lines for a path that loads and the error text for one that fails,
        // the same choice the threads make below.
        expected.push_back(l.ok ? l.out : l.error);
        EXPECT_NE(expected.back(), "") << p;
    }
    constexpr int kThreads = 6, kRounds = 40;
    // One counter per thread: thread t writes only wrong[t], so no lock is needed, and the
    // counters are read after the joins.
    std::vector<int> wrong(kThreads, 0);
    // The capture redirects the streams of the whole process, so it has to start before the first
    // thread and end after the last join.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                // With six paths and six threads, the threads take different files in the same
                // round: in round 5 thread 0 loads path 5 and thread 2 loads path 7 % 6 = 1.
                const std::size_t k = std::size_t(t + r) % paths.size();
                LoadedModel model;
                const Loaded l = load(paths[k], model);
                wrong[t] += (l.ok ? l.out : l.error) != expected[k];
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace

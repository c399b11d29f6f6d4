// The NIfTI reader on files written by nifticlib: NIfTI-1 and -2, gzip,
// the sform and the voxel sizes as geometry, the scaling, the refusals.
#include "formats/nifti.h"

#include <gtest/gtest.h>
#include <nifti2_io.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "tests/test_util.h"

namespace {

using fluxskel::SampleGrid;

/// A 5 x 3 x 2 volume of int16 samples x + 10y + 100z - 50 (or `type`, `nt`
/// time points) written by nifticlib, after `edit` changed the image.
std::string writeNifti(const std::string& path, int fileType, int datatype = DT_INT16, int nt = 1,
                       bool sform = true, double slope = 0,
                       const std::function<void(nifti_image&)>& edit = [](nifti_image&) {}) {
    // dims[0] holds the number of dimensions, so it becomes 4 only when there are several time
    // points; dims[4] then carries nt.
    const int64_t dims[8] = {nt > 1 ? 4 : 3, 5, 3, 2, nt, 1, 1, 1};
    nifti_image* nim = nifti_make_new_nim(dims, datatype, 1);
    // Only int16 images get the pattern, since the pointer cast fits no other type. The index
    // splits into x, y and z with x fastest: i = 29 gives 4 + 20 + 100 - 50 = 74. With two time
    // points the z term wraps, so both hold the same volume.
    if (datatype == DT_INT16) {
        auto* d = static_cast<int16_t*>(nim->data);
        for (int i = 0; i < 30 * nt; ++i) d[i] = int16_t(i % 5 + 10 * (i / 5 % 3) + 100 * (i / 15 % 2) - 50);
    }
    // The image keeps each voxel size twice, as a named field and in pixdim, and the two must
    // agree whichever one is read.
    nim->dx = nim->pixdim[1] = 0.5;
    nim->dy = nim->pixdim[2] = 2;
    nim->dz = nim->pixdim[3] = 3;
    if (sform) {
        // Axis 0 along -y with length 0.5, axis 1 along x with 2, axis 2 along z with 3.
        nim->sform_code = NIFTI_XFORM_SCANNER_ANAT;
        // Only the nonzero terms are set below, so the matrix has to be cleared first. Column a is
        // the step along voxel axis a, its length the spacing: column 0 is (0, -0.5, 0), which
        // gives spacing 0.5 and direction (0, -1, 0).
        std::memset(&nim->sto_xyz, 0, sizeof nim->sto_xyz);
        nim->sto_xyz.m[1][0] = -0.5;
        nim->sto_xyz.m[0][1] = 2;
        nim->sto_xyz.m[2][2] = 3;
        nim->sto_xyz.m[0][3] = 7, nim->sto_xyz.m[1][3] = -8, nim->sto_xyz.m[2][3] = 9.5;
        nim->sto_xyz.m[3][3] = 1;
    }
    // In NIfTI a slope of 0 means that the samples are not scaled, so the intercept is set only
    // along with a real slope.
    nim->scl_slope = slope;
    nim->scl_inter = slope != 0 ? 1 : 0;
    // Runs after the defaults and before the write, so a test can override any field set above.
    edit(*nim);
    if (fileType == NIFTI_FTYPE_NIFTI2_1) {
        // nifticlib 3.0.1's nifti_image_write does not write single NIfTI-2
        // files; its header conversion does, and the samples follow at 544.
        nifti_2_header hdr;
        nifti_convert_nim2n2hdr(nim, &hdr);
        // The header takes 540 bytes and four zero bytes follow it to say that there are no
        // extensions, so the samples start at 544.
        hdr.vox_offset = 544;
        // The magic contains a zero byte, so it is copied by length, not as a string.
        std::memcpy(hdr.magic, "n+2\0\r\n\032\n", 8);
        std::string bytes(reinterpret_cast<const char*>(&hdr), sizeof hdr);
        bytes += std::string(4, '\0') + std::string(static_cast<const char*>(nim->data), nim->nvox * nim->nbyper);
        const bool gz = path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0;
        // The T mode makes zlib write the bytes through uncompressed, so one path of calls serves
        // both .nii and .nii.gz.
        gzFile f = gzopen(path.c_str(), gz ? "wb" : "wbT");
        gzwrite(f, bytes.data(), unsigned(bytes.size()));
        gzclose(f);
    } else {
        // The 0 turns off the check for an existing file. The .gz suffix of the name makes
        // nifticlib compress what it writes.
        nifti_set_filenames(nim, path.c_str(), 0, 1);
        nifti_image_write(nim);
    }
    nifti_image_free(nim);
    return path;
}

// Catches the reader's stdout along with its result, because the tests compare the message word
// for word.
bool read(const std::string& path, SampleGrid& g, std::string& out) {
    bool ok = false;
    out = testutil::stdoutOf([&] { ok = fluxskel::readNIfTI(path.c_str(), 2, g); });
    return ok;
}

TEST(NIfTI, VersionsAndCompressionGiveTheSameGrid) {
    testutil::TempDir dir;
    for (const auto& file : {std::make_pair("one.nii", NIFTI_FTYPE_NIFTI1_1), std::make_pair("one.nii.gz", NIFTI_FTYPE_NIFTI1_1),
                             std::make_pair("two.nii", NIFTI_FTYPE_NIFTI2_1), std::make_pair("two.nii.gz", NIFTI_FTYPE_NIFTI2_1)}) {
        SampleGrid g;
        std::string out;
        const std::string path = writeNifti(dir.file(file.first), file.second);
        ASSERT_TRUE(read(path, g, out)) << file.first << ": " << out;
        // zlib also reads files that are not compressed, so the same calls fetch the first four
        // bytes of all four files. They hold the header's own size, 348 or 540, which proves that
        // the helper wrote the version the case asks for.
        gzFile gz = gzopen(path.c_str(), "rb");
        int headerSize = 0;
        gzread(gz, &headerSize, 4);
        gzclose(gz);
        EXPECT_EQ(headerSize, file.second == NIFTI_FTYPE_NIFTI2_1 ? 540 : 348) << file.first;
        EXPECT_EQ(out, "readNIfTI: loading volume of dimensions: 5 3 2.\n");
        ASSERT_EQ(g.samples.size(), 30u);
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 5; ++x)
                    ASSERT_EQ(g.samples[x + 5 * (y + 3 * z)], float(x + 10 * y + 100 * z - 50)) << file.first;
        EXPECT_EQ(g.geometry.space, "right-anterior-superior");
        const double spacing[3] = {0.5, 2, 3}, origin[3] = {7, -8, 9.5};
        // These are the columns of the sform divided by their lengths: (2, 0, 0) for axis 1
        // becomes (1, 0, 0) with spacing 2.
        const double directions[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(g.geometry.spacing[a], spacing[a]) << file.first;
            EXPECT_EQ(g.geometry.origin[a], origin[a]) << file.first;
            for (int c = 0; c < 3; ++c) EXPECT_EQ(g.geometry.directions[a][c], directions[a][c]) << file.first;
        }
    }
}

TEST(NIfTI, VoxelSizesWithoutATransformAndTheScaling) {
    testutil::TempDir dir;
    SampleGrid g;
    std::string out;
    // With no sform the spacing must come from the voxel sizes and the origin stays 0. The slope 2
    // brings the intercept 1, so the first sample -50 reads as -99 and the last, 74, as 149.
    ASSERT_TRUE(read(writeNifti(dir.file("plain.nii"), NIFTI_FTYPE_NIFTI1_1, DT_INT16, 1, false, 2), g, out)) << out;
    EXPECT_EQ(g.geometry.spacing[0], 0.5);
    EXPECT_EQ(g.geometry.spacing[2], 3);
    EXPECT_EQ(g.geometry.origin[0], 0);
    EXPECT_EQ(g.samples[0], 2 * -50 + 1);  // slope 2, intercept 1
    EXPECT_EQ(g.samples[29], 2 * (4 + 20 + 100 - 50) + 1);
}

TEST(NIfTI, RefusedWithOneLine) {
    testutil::TempDir dir;
    const std::string four = writeNifti(dir.file("four.nii"), NIFTI_FTYPE_NIFTI1_1, DT_INT16, 2);
    const std::string rgb = writeNifti(dir.file("rgb.nii"), NIFTI_FTYPE_NIFTI1_1, DT_RGB24);
    const std::string cut = writeNifti(dir.file("cut.nii"), NIFTI_FTYPE_NIFTI1_1);
    // Header and extension bytes take 352 bytes, so 50 of the 60 sample bytes remain and the
    // header itself is still intact.
    testutil::writeFile(cut, testutil::readFile(cut).substr(0, 352 + 50));
    // A NIfTI-2 dimension count above 7 (nifticlib would overrun its arrays).
    const std::string many = writeNifti(dir.file("many.nii"), NIFTI_FTYPE_NIFTI2_1);
    std::string bytes = testutil::readFile(many);
    // Makes sure that the file is a little-endian NIfTI-2 file before bytes are patched by
    // position: 0x021c is 540.
    ASSERT_EQ(bytes.substr(0, 4), std::string("\x1c\x02\0\0", 4));  // a NIfTI-2 header (540 bytes)
    // dim[0] starts at byte 16, low byte first, and 0x3203 is 12803. Its higher bytes are already
    // 0, as the count was 3.
    bytes[16] = char(0x03), bytes[17] = char(0x32);  // dim[0] = 12803
    testutil::writeFile(many, bytes);
    const std::string junk = dir.file("junk.nii");
    // 400 bytes are more than a NIfTI-1 header needs, so the refusal comes from the content and
    // not from a file too short to hold one.
    testutil::writeFile(junk, std::string(400, 'x'));
    // Geometry that cannot be a grid, with and without a transform.
    const std::string flat = writeNifti(dir.file("flat.nii"), NIFTI_FTYPE_NIFTI1_1, DT_INT16, 1, false, 0,
                                        [](nifti_image& n) { n.qform_code = 0, n.dy = n.pixdim[2] = 0; });
    const std::string negative = writeNifti(dir.file("negative.nii"), NIFTI_FTYPE_NIFTI1_1, DT_INT16, 1, false, 0,
                                            [](nifti_image& n) { n.qform_code = 0; });
    bytes = testutil::readFile(negative);
    const float minusThree = -3;
    std::memcpy(&bytes[88], &minusThree, 4);  // pixdim[3], as nifticlib's writer would not store it
    testutil::writeFile(negative, bytes);
    // Clearing this term leaves column 2 all zero. The voxel size along z is still 3, so the
    // expected spacing 0 also shows that the sform takes precedence.
    const std::string column = writeNifti(dir.file("column.nii"), NIFTI_FTYPE_NIFTI1_1, DT_INT16, 1, true, 0,
                                          [](nifti_image& n) { n.sto_xyz.m[2][2] = 0; });
    const std::string nowhere = writeNifti(dir.file("nowhere.nii"), NIFTI_FTYPE_NIFTI1_1, DT_INT16, 1, true, 0,
                                           [](nifti_image& n) { n.sto_xyz.m[0][3] = std::nanf(""); });
    // This is the only nonzero term of column 1, so the tiny value becomes the spacing along y,
    // although it stands in the x row.
    const std::string tiny = writeNifti(dir.file("tiny.nii"), NIFTI_FTYPE_NIFTI1_1, DT_INT16, 1, true, 0,
                                        [](nifti_image& n) { n.sto_xyz.m[0][1] = 1e-30; });
    // gzip data whose checksum is wrong, or cut off.
    const std::string crc = writeNifti(dir.file("crc.nii.gz"), NIFTI_FTYPE_NIFTI1_1);
    testutil::writeFile(crc, testutil::withBadChecksum(testutil::readFile(crc)));
    const std::string trailer = writeNifti(dir.file("trailer.nii.gz"), NIFTI_FTYPE_NIFTI1_1);
    bytes = testutil::readFile(trailer);
    // A gzip file ends with a 4-byte checksum and a 4-byte length; without these 8 bytes the
    // compressed samples are still complete.
    testutil::writeFile(trailer, bytes.substr(0, bytes.size() - 8));
    struct Case {
        std::string path, reason;
    } cases[] = {
        {four, "only 3-dimensional volumes are supported"},
        {rgb, "data type RGB24 is not supported"},
        {cut, "the file is too short for the samples its header announces"},
        {junk, "cannot read a NIfTI header from " + junk},
        {many, "cannot read a NIfTI header from " + many},
        {flat, "the spacing 0 along y is not above 0"},
        {negative, "the spacing -3 along z is not above 0"},
        {column, "the spacing 0 along z is not above 0"},
        {nowhere, "the origin nan along x is not a finite number"},
        {tiny, "the spacing 1e-30 along y is below 1e-18, where distances would not be finite"},
        {crc, "the gzip data fail their checksum"},
        {trailer, "the gzip data end before their checksum"},
        {dir.file("missing.nii"), "cannot read a NIfTI header from " + dir.file("missing.nii")},
    };
    for (const Case& c : cases) {
        SampleGrid g;
        std::string out;
        EXPECT_FALSE(read(c.path, g, out)) << c.path;
        // The header can be readable and the samples complete, yet the loading line must not
        // appear: a refusal prints its reason and nothing else.
        EXPECT_EQ(out, "readNIfTI: " + c.reason + ".\n");
        EXPECT_TRUE(g.samples.empty());
    }
}

}  // namespace

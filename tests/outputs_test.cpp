// fluxskel-batch's importance.fld: the volume writer's bytes with the header
// naming "out.fld", written without changing the working folder and without
// leaving a temporary file behind.
#include "tools/batch/outputs.h"

#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/test_util.h"

namespace {

// Entry names in the folder, hidden ones included. The order is whatever readdir yields, so
// callers that compare lists sort them first. A folder that cannot be opened gives an empty list.
std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);  // the temporaries start with '.'
        }
        closedir(d);
    }
    return names;
}

// Returns an empty string when getcwd fails, for example because the path does not fit the buffer.
std::string workingFolder() {
    char buf[4096];
    return getcwd(buf, sizeof buf) ? buf : "";
}

TEST(Outputs, FldHeaderNamesTheGivenFileAndTheRestIsTheWritersBytes) {
    testutil::TempDir dir;
    Volume<float> v(5, 4, 3);
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) v[z][y][x] = 0.25f * float(x - y) + float(z) * 1e-3f;
    const std::string reference = dir.file("reference.fld"), named = dir.file("importance.fld");
    ASSERT_TRUE(v.exportAVSField(reference.c_str()));
    // Taken after the reference export, so the later comparison covers only the call under test.
    const std::string cwd = workingFolder();
    ASSERT_TRUE(fluxskel::batch::writeAVSFieldNamed(v, named, "out.fld"));
    EXPECT_EQ(workingFolder(), cwd);

    const std::string a = testutil::readFile(reference), b = testutil::readFile(named);
    EXPECT_EQ(b.substr(0, b.find('\n')), "# AVS field file out.fld");
    // Both texts are cut at their first newline, so everything but the line naming the file must
    // match byte for byte, samples included.
    EXPECT_EQ(a.substr(a.find('\n')), b.substr(b.find('\n')));
    std::vector<std::string> left = filesIn(dir.path());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"importance.fld", "reference.fld"})) << "no temporary file is left";
}

TEST(Outputs, FldInAMissingFolderFailsWithAMessage) {
    testutil::TempDir dir;
    Volume<float> v(2, 2, 2);
    testing::internal::CaptureStderr();
    // The parent folder does not exist. The call must return false and explain why, with the full
    // target path in the message.
    EXPECT_FALSE(fluxskel::batch::writeAVSFieldNamed(v, dir.file("missing/importance.fld"), "out.fld"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "fluxskel-batch: cannot write " + dir.file("missing/importance.fld") +
                       ": cannot open its folder: No such file or directory.\n");
    // Neither the missing folder nor a temporary may have been created on the way to the failure.
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

}  // namespace

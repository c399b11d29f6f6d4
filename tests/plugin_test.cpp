// Shared modules opened beside the executable.
#include "process/plugin.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace {

using testutil::TempDir;
using testutil::writeFile;

TEST(Plugin, BesideExecutableIsInTheTestsFolder) {
    // The folder of this test program, from the kernel's view of the process.
    char self[PATH_MAX];
    // readlink writes no terminating zero, so the length n is the only mark of where the path
    // ends; a failed call gives -1 and stops the test below.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    std::string dir(self, std::size_t(n));
    // The slash stays: "/a/b/tests" has its last slash at 4 and is cut to 5 characters, "/a/b/".
    // Names can then be appended directly, and an empty name gives the folder itself.
    dir.resize(dir.find_last_of('/') + 1);
    EXPECT_EQ(fluxskel::besideExecutable("part.so"), dir + "part.so");
    EXPECT_EQ(fluxskel::besideExecutable(""), dir);
}

TEST(Plugin, ModuleFilePresent) {
    TempDir tmp;
    const std::string file = tmp.path() + "/m.so";
    writeFile(file, "x");
    EXPECT_TRUE(fluxskel::moduleFilePresent(file));
    EXPECT_FALSE(fluxskel::moduleFilePresent(tmp.path()));  // a folder
    EXPECT_FALSE(fluxskel::moduleFilePresent(tmp.path() + "/none.so"));
    EXPECT_FALSE(fluxskel::moduleFilePresent(""));
}

TEST(Plugin, LoadsASymbolOfARealModule) {
    // The C maths library, wherever this system keeps it.
    Dl_info info{};
    // std::cos is overloaded, so the typed pointer is what selects the double version; its address
    // then leads dladdr to the file of the library that holds it.
    double (*system_cos)(double) = &std::cos;
    ASSERT_NE(dladdr(reinterpret_cast<void*>(system_cos), &info), 0);
    ASSERT_NE(info.dli_fname, nullptr);
    std::string error;
    void* symbol = fluxskel::loadModuleSymbol(info.dli_fname, "cos", error);
    ASSERT_NE(symbol, nullptr) << error;
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(reinterpret_cast<double (*)(double)>(symbol)(0.0), 1.0);

    // The error string was empty after the load above, so the name found in it must come from this
    // failure.
    EXPECT_EQ(fluxskel::loadModuleSymbol(info.dli_fname, "no_such_symbol_here", error), nullptr);
    EXPECT_NE(error.find("no_such_symbol_here"), std::string::npos) << error;
}

TEST(Plugin, RefusesWhatIsNoModule) {
    TempDir tmp;
    const std::string garbage = tmp.path() + "/garbage.so";
    writeFile(garbage, "not an ELF file\n");
    const struct {
        std::string path, says;
    } cases[] = {
        {tmp.path() + "/missing.so", "missing.so"},
        {garbage, "garbage.so"},
        {tmp.path(), tmp.path()},
    };
    for (const auto& c : cases) {
        // A fresh string for each case, so a message left by an earlier case cannot satisfy the
        // search.
        std::string error;
        EXPECT_EQ(fluxskel::loadModuleSymbol(c.path, "entry", error), nullptr) << c.path;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.path << ": " << error;
    }
}

}  // namespace

// The files of a run: importance.fld is the volume writer's bytes with the
// header naming "out.fld", written without changing the working folder and
// without leaving a temporary file behind; an output request writes the
// files it asks for, in their order, with its geometry, and nothing else.
#include "report/outputs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "process/worker_threads.h"
#include "skeleton/collapseSkel3d.h"
#include "tests/test_util.h"
#include "tools/shapes.h"

namespace {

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
    const std::string cwd = workingFolder();
    ASSERT_TRUE(fluxskel::report::writeAVSFieldNamed(v, named, "out.fld"));
    EXPECT_EQ(workingFolder(), cwd);

    const std::string a = testutil::readFile(reference), b = testutil::readFile(named);
    EXPECT_EQ(b.substr(0, b.find('\n')), "# AVS field file out.fld");
    EXPECT_EQ(a.substr(a.find('\n')), b.substr(b.find('\n')));
    std::vector<std::string> left = filesIn(dir.path());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"importance.fld", "reference.fld"})) << "no temporary file is left";
}

TEST(Outputs, FldInAMissingFolderFailsWithAMessage) {
    testutil::TempDir dir;
    Volume<float> v(2, 2, 2);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(fluxskel::report::writeAVSFieldNamed(v, dir.file("missing/importance.fld"), "out.fld"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "fluxskel-batch: cannot write " + dir.file("missing/importance.fld") +
                       ": cannot open its folder: No such file or directory.\n");
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

// The skeletonizer after the flux thinning of a sample shape.
void thinShape(const char* shape, int size, collapseSkel3d& skel) {
    Volume<unsigned char> v;
    ASSERT_TRUE(shapes::make(shape, size, v));
    skel.init(v, 150, 0, nullptr, nullptr);
    skel.hj3d(false, -5.0f);
}

struct RunFiles {
    bool ok;
    std::vector<std::string> written;  // bare names, in order
    std::string err;
    std::vector<std::string> left;     // the folder's entries afterwards, sorted
    std::vector<std::string> bytes;    // of `written`
};

// The --dump files of a small skeleton into `dir`, with `threads` worker
// threads (more than one writes the files at once).
RunFiles writeRun(collapseSkel3d& skel, const std::string& dir, int threads) {
    fluxskel::report::OutputRequest o;
    o.folder = dir;
    o.dump = true;
    std::vector<std::string> paths;
    fluxskel::setWorkerThreads(threads);
    testing::internal::CaptureStderr();
    RunFiles r;
    r.ok = fluxskel::report::writeOutputs(o, skel, paths);
    r.err = testing::internal::GetCapturedStderr();
    fluxskel::setWorkerThreads(1);
    for (const std::string& p : paths) {
        r.written.push_back(p.substr(dir.size() + 1));
        r.bytes.push_back(testutil::readFile(p));
    }
    r.left = filesIn(dir);
    std::sort(r.left.begin(), r.left.end());
    return r;
}

// Written one after the other or all at once, the run's files come out the
// same and are named in the same order; when one cannot be written, the
// ones before it are in place, the ones after it keep their old contents,
// only its message is printed and no temporary is left.
TEST(Outputs, FilesWrittenAtOnceAreTheSameAndNamedInTurn) {
    collapseSkel3d skel;
    ASSERT_NO_FATAL_FAILURE(thinShape("torus", 24, skel));
    const std::vector<std::string> all = {"importance.fld", "skeleton.nrrd", "importance.nrrd", "distance.nrrd",
                                          "flux.nrrd",      "logdensity.nrrd", "velocity.nrrd", "feature.nrrd"};
    std::vector<RunFiles> runs;
    for (const int threads : {1, 4}) {
        testutil::TempDir whole, blocked;
        const RunFiles r = writeRun(skel, whole.path(), threads);
        EXPECT_TRUE(r.ok) << r.err;
        EXPECT_EQ(r.written, all) << threads << " threads";
        EXPECT_EQ(r.err, "");
        runs.push_back(r);

        // A folder under the third name, an old file under the fourth.
        ASSERT_EQ(mkdir(blocked.file("importance.nrrd").c_str(), 0777), 0);
        testutil::writeFile(blocked.file("distance.nrrd"), "old");
        const RunFiles f = writeRun(skel, blocked.path(), threads);
        EXPECT_FALSE(f.ok);
        EXPECT_EQ(f.written, (std::vector<std::string>{"importance.fld", "skeleton.nrrd"})) << threads;
        EXPECT_EQ(f.err, "writeNRRD: cannot write file " + blocked.file("importance.nrrd") + ": it is a folder.\n");
        EXPECT_EQ(testutil::readFile(blocked.file("distance.nrrd")), "old") << threads << " threads";
        EXPECT_EQ(f.left, (std::vector<std::string>{"distance.nrrd", "importance.fld", "importance.nrrd",
                                                    "skeleton.nrrd"}))
            << "no temporary and no later file";
        rmdir(blocked.file("importance.nrrd").c_str());
    }
    EXPECT_TRUE(runs[0].bytes == runs[1].bytes);
}

// Each request writes its files and only those, in their order, into its
// folder; the NRRD headers repeat the request's geometry.
TEST(Outputs, TheRequestWritesWhatItAsksForWithItsGeometry) {
    collapseSkel3d skel;
    ASSERT_NO_FATAL_FAILURE(thinShape("ball", 12, skel));
    const struct {
        bool collapse, dump;
        std::vector<std::string> names;
    } cases[] = {
        {false, false, {"importance.fld", "skeleton.nrrd", "importance.nrrd"}},
        {true, false, {"importance.fld", "skeleton.nrrd", "importance.nrrd", "density.nrrd"}},
        {false, true,
         {"importance.fld", "skeleton.nrrd", "importance.nrrd", "distance.nrrd", "flux.nrrd", "logdensity.nrrd",
          "velocity.nrrd", "feature.nrrd"}},
        {true, true,
         {"importance.fld", "skeleton.nrrd", "importance.nrrd", "density.nrrd", "distance.nrrd", "velocity.nrrd",
          "feature.nrrd"}},
    };
    for (const auto& c : cases) {
        testutil::TempDir dir;
        fluxskel::report::OutputRequest request;
        request.folder = dir.file("run");
        request.collapse = c.collapse;
        request.dump = c.dump;
        request.geometry.space = "right-anterior-superior";
        request.geometry.directions[0] = "(2,0,0)";
        request.geometry.directions[1] = "(0,3,0)";
        request.geometry.directions[2] = "(0,0,4)";
        request.geometry.origin = "(1,2,3)";
        ASSERT_TRUE(fluxskel::report::makeFolder(request.folder));
        std::vector<std::string> written;
        ASSERT_TRUE(fluxskel::report::writeOutputs(request, skel, written));
        std::vector<std::string> names;
        for (const std::string& p : written) {
            EXPECT_EQ(p.substr(0, request.folder.size() + 1), request.folder + "/");
            names.push_back(p.substr(request.folder.size() + 1));
        }
        const std::string what = std::string("collapse ") + (c.collapse ? "on" : "off") + ", dump " +
                                 (c.dump ? "on" : "off");
        EXPECT_EQ(names, c.names) << what;
        std::vector<std::string> sorted = c.names, left = filesIn(request.folder);
        std::sort(sorted.begin(), sorted.end());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, sorted) << what << ": nothing else in the folder";
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"run"}) << what << ": nothing beside it";
        const std::string header = testutil::readFile(request.folder + "/skeleton.nrrd");
        EXPECT_NE(header.find("space: right-anterior-superior\n"), std::string::npos) << what;
        EXPECT_NE(header.find("space directions: (2,0,0) (0,3,0) (0,0,4)\n"), std::string::npos) << what;
        EXPECT_NE(header.find("space origin: (1,2,3)\n"), std::string::npos) << what;
    }
}

}  // namespace

// Graph files: the format by extension, the SWC trees of a skeleton with a
// loop (parents first, one root per tree, the cut listed), the CSV table,
// and writes that fail without leaving a file.
#include "graph/graph_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using fluxskel::GraphFormat;

// Two components: a ring of radius 10 with a spur of 8 voxels leaving it
// (one junction, one loop), and a straight line of 12 voxels.
fluxskel::SkeletonGraph ringWithSpurAndLine() {
    const int n = 48;
    Volume<unsigned char> marks(n, n, n);
    Volume<float> dist(n, n, n), imp(n, n, n);
    // Volumes are indexed [z][y][x], the reverse of the argument order. The distance of 2 set here
    // is the radius that the SWC test expects in every sample.
    auto set = [&](int x, int y, int z) {
        marks[z][y][x] = 255;
        dist[z][y][x] = 2.0f;
        imp[z][y][x] = 0.25f;
    };
    // The circumference is about 63 voxels, so 160 samples lie about 0.4 voxels apart. Consecutive
    // samples round to the same voxel or to touching ones, which leaves the ring without a gap;
    // writing a voxel twice changes nothing.
    for (int i = 0; i < 160; ++i) {
        const double a = 2 * M_PI * i / 160;
        set(int(std::lround(20 + 10 * std::cos(a))), int(std::lround(20 + 10 * std::sin(a))), 10);
    }
    // The ring reaches x = 30 at angle 0, so a spur starting at x = 31 touches it.
    for (int x = 31; x <= 38; ++x) set(x, 20, 10);
    // The ring lies in z = 10 and this line in z = 30, so the two cannot join into one component.
    for (int x = 5; x < 17; ++x) set(x, 40, 30);
    return fluxskel::buildSkeletonGraph(marks, dist, imp, 2, fluxskel::GridGeometry{});
}

TEST(GraphFiles, FormatByExtension) {
    // The extension counts in any letter case. It must follow a dot in the last path component: a
    // bare "swc", a dot in a directory name and an empty extension all give Unknown.
    const std::pair<const char*, GraphFormat> cases[] = {
        {"a.swc", GraphFormat::Swc},       {"dir/b.VTP", GraphFormat::Vtp}, {"c.json", GraphFormat::Json},
        {"d.Csv", GraphFormat::Csv},       {"e.txt", GraphFormat::Unknown}, {"swc", GraphFormat::Unknown},
        {"x.swc/f", GraphFormat::Unknown}, {"g.", GraphFormat::Unknown},
    };
    for (const auto& [path, format] : cases) EXPECT_EQ(fluxskel::graphFormatOf(path), format) << path;
}

TEST(GraphFiles, SwcTreesWithTheLoopCut) {
    const fluxskel::SkeletonGraph g = ringWithSpurAndLine();
    ASSERT_EQ(g.totals.components, 2);
    ASSERT_EQ(g.totals.loops, 1);
    std::istringstream in(fluxskel::graphSwc(g));
    std::string line;
    int samples = 0, roots = 0, cuts = 0;
    while (std::getline(in, line)) {
        // Cut lines also begin with '#', so they must be counted before comment lines are skipped.
        if (line.rfind("# cut:", 0) == 0) ++cuts;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        int id, type, parent;
        double x, y, z, r;
        ASSERT_TRUE(f >> id >> type >> x >> y >> z >> r >> parent) << line;
        // Ids run 1, 2, 3 without gaps. Together with parent < id this puts parents first and
        // rules out cycles.
        EXPECT_EQ(id, ++samples);
        EXPECT_TRUE(parent == -1 || (parent >= 1 && parent < id)) << line;
        EXPECT_DOUBLE_EQ(r, 2.0);
        roots += parent == -1;
    }
    long long pathVoxels = 0;
    for (const auto& b : g.branches) pathVoxels += (long long)b.path.size();
    // A node or path voxel written twice, for instance at the cut of the loop, would break this
    // sum.
    EXPECT_EQ(samples, (long long)g.nodes.size() + pathVoxels);
    EXPECT_EQ(roots, 2);
    EXPECT_EQ(cuts, 1);
}

TEST(GraphFiles, CsvTableAndFailedWrites) {
    const fluxskel::SkeletonGraph g = ringWithSpurAndLine();
    const std::string csv = fluxskel::graphCsv(g);
    std::size_t rows = 0;
    for (const char c : csv) rows += c == '\n';
    EXPECT_EQ(rows, 1 + g.branches.size());
    EXPECT_EQ(csv.rfind("branch,node_a,node_b,kind,", 0), 0u);

    char dir[] = "/tmp/graph-files-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so dir has to be a writable array.
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string good = std::string(dir) + "/g.csv";
    std::string error;
    ASSERT_TRUE(fluxskel::writeGraphFile(g, good, error)) << error;
    std::ifstream back(good);
    std::stringstream text;
    text << back.rdbuf();
    EXPECT_EQ(text.str(), csv);

    EXPECT_FALSE(fluxskel::writeGraphFile(g, std::string(dir) + "/g.txt", error));
    EXPECT_NE(error.find("graph format"), std::string::npos) << error;
    const std::string missing = std::string(dir) + "/no/g.json";
    EXPECT_FALSE(fluxskel::writeGraphFile(g, missing, error));
    EXPECT_NE(error.find(missing), std::string::npos) << error;
    std::remove(good.c_str());
    // rmdir succeeds on an empty directory only, hence the removal of g.csv just before.
    EXPECT_EQ(rmdir(dir), 0) << "a temporary file was left behind";
}

}  // namespace

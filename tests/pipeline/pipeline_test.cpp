// The pipeline against the road written out by hand: the same skeletonizer
// state bit for bit, for the thinning and for the collapse scheme (whose
// earlier form ran init twice and kept the velocity of a full hj3d); the
// grid geometry of the model files; the stage helper.
#include "pipeline/pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "skeleton/branch_points.h"
#include "skeleton/collapseSkel3d.h"
#include "skeleton/collapse_run.h"
#include "skeleton/flux_stats.h"
#include "skeleton/prune.h"
#include "tests/skel_test_util.h"
#include "tests/test_util.h"
#include "tools/shapes.h"

namespace {

namespace pipeline = fluxskel::pipeline;

template <class T>
bool sameBits(Volume<T>& a, Volume<T>& b) {
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight() || a.getDepth() != b.getDepth()) return false;
    for (int z = 0; z < a.getDepth(); ++z)
        for (int y = 0; y < a.getHeight(); ++y)
            if (std::memcmp(a[z][y], b[z][y], sizeof(T) * std::size_t(a.getWidth())) != 0) return false;
    return true;
}

// Checks the skeleton, importance, both density buffers, velocity and counters for exact equality,
// with no tolerance. The distance volume is not among them; the lean check compares it separately.
void expectSameState(collapseSkel3d& a, collapseSkel3d& b) {
    EXPECT_TRUE(sameBits(a.thin_img, b.thin_img));
    EXPECT_TRUE(sameBits(a.imp, b.imp));
    EXPECT_TRUE(sameBits(a.dens[0], b.dens[0]));
    EXPECT_TRUE(sameBits(a.dens[1], b.dens[1]));
    EXPECT_TRUE(sameBits(a.vx, b.vx) && sameBits(a.vy, b.vy) && sameBits(a.vz, b.vz));
    EXPECT_EQ(a.iter, b.iter);
    EXPECT_EQ(a.curr_dst, b.curr_dst);
    EXPECT_EQ(a.dens_norm, b.dens_norm);
}

// A shape written as a model file and loaded by the pipeline.
bool loadShape(const testutil::TempDir& dir, const std::string& file, const std::vector<shapes::Seed>& seeds,
               pipeline::Model& model) {
    // The extension of the file name picks the format that gets written. False can mean that the
    // shape, the writing or the loading failed.
    Volume<unsigned char> v;
    if (!shapes::make("tjunction", 28, v) || !shapes::writeByExtension(dir.file(file), v, seeds)) return false;
    std::string error;
    return pipeline::load(dir.file(file), fluxskel::LoadOptions(), model, error);
}

// The run's threshold and method.
pipeline::RunOptions thresholdAndMethod(float threshold, bool corrected) {
    pipeline::RunOptions options;
    options.threshold = threshold;
    options.corrected = corrected;
    return options;
}

TEST(Pipeline, ThinningIsTheRoadWrittenOut) {
    testutil::TempDir dir;
    for (const bool corrected : {false, true}) {
        pipeline::Model model;
        ASSERT_TRUE(loadShape(dir, "t.dat", {{14, 14, 14, 0.5f, 0.0f, 1.0f}}, model));
        ASSERT_TRUE(pipeline::surfaceIsValid(model));
        // Being static, both objects enter the second pass with the state of the first, so init
        // also has to clear what an earlier run left behind.
        static collapseSkel3d byHand, piped;
        fluxskel::LoadedModel& m = model.input;
        byHand.init(m.volume, fluxskel::kObjectLevel, m.nseeds, m.seedpos.get(), m.seedvec.get());
        byHand.hj3d(corrected, -2);

        pipeline::StageTimes times;
        // No count of removed voxels can be -1, so the comparison below also fails if the observer
        // is never called.
        long long reported = -1;
        pipeline::RunOptions options = thresholdAndMethod(-2, corrected);
        // Each call overwrites the count, which leaves the last report, the running total at the
        // end of the thinning.
        options.onThinning = [&](long long removed) { reported = removed; };
        const pipeline::RunResult r = pipeline::run(model, options, piped, times);
        expectSameState(byHand, piped);
        EXPECT_EQ(r.objectVoxels, pipeline::objectVoxels(model));
        long long survivors = 0;
        for (int z = 0; z < piped.thin_img.getDepth(); ++z)
            for (int y = 0; y < piped.thin_img.getHeight(); ++y)
                for (int x = 0; x < piped.thin_img.getWidth(); ++x) survivors += piped.thin_img[z][y][x] != 0;
        EXPECT_EQ(reported, r.objectVoxels - survivors) << "the observer's last count is every removal";
        EXPECT_EQ(piped.thinning_progress, nullptr) << "the hook does not outlive the run";
        // Neither statistics nor pruning were asked for, so no further stage may appear.
        ASSERT_EQ(times.stages().size(), 2u);
        EXPECT_EQ(times.stages()[0].key, "init");
        EXPECT_EQ(times.stages()[1].key, "flux_and_thinning");
    }
}

// The collapse scheme as it was first written: init, a full hj3d for its
// velocity, init again with the velocity put back; then the calls.
void collapseByHand(fluxskel::LoadedModel& m, float step, long long objectVoxels, collapseSkel3d& s,
                    long long& calls) {
    // This first pass serves only to get the corrected velocity; everything else it computes is
    // overwritten or set again below.
    s.init(m.volume, fluxskel::kObjectLevel, m.nseeds, m.seedpos.get(), m.seedvec.get());
    s.hj3d(true, -2);
    Volume<float> vx, vy, vz;
    // The slices are swapped out, not copied, so that the second init cannot touch the velocity.
    // They go back in the same way once it is done.
    vx.slices.swap(s.vx.slices);
    vy.slices.swap(s.vy.slices);
    vz.slices.swap(s.vz.slices);
    s.init(m.volume, fluxskel::kObjectLevel, m.nseeds, m.seedpos.get(), m.seedvec.get());
    s.vx.slices.swap(vx.slices);
    s.vy.slices.swap(vy.slices);
    s.vz.slices.swap(vz.slices);
    // Two units for each object voxel, set after the second init and before the collapse starts;
    // the pipeline must arrive at the same value by itself.
    s.dens_norm = 2.0f * float(objectVoxels);
    calls = fluxskel::runCollapse(s, step, 1LL << 40).calls;
}

// For three step sizes, the pipeline must reach the state of collapseByHand although it computes
// the velocity in a stage of its own and does not repeat the initialisation.
TEST(Pipeline, CollapseIsTheSchemeWithItsVelocityComputedOnce) {
    testutil::TempDir dir;
    for (const float step : {0.5f, 1.0f, 2.5f}) {
        pipeline::Model model;
        ASSERT_TRUE(loadShape(dir, "t.dat", {{10, 14, 14, 1.0f, 0.0f, 0.0f}}, model));
        const long long voxels = pipeline::objectVoxels(model);
        static collapseSkel3d byHand, piped;
        long long calls = 0;
        // The scheme prints its statistics as it goes; they are caught here and dropped. The
        // pipeline's own output is kept and searched further down.
        testutil::stdoutOf([&] { collapseByHand(model.input, step, voxels, byHand, calls); });

        pipeline::RunOptions options = thresholdAndMethod(-2, true);
        // A step above 0 is what turns the run from the flux thinning to the collapse scheme.
        options.collapseStep = step;
        long long observed = 0;
        options.onCollapseCall = [&](const pipeline::CollapseProgress& p) { observed = p.calls; };
        pipeline::StageTimes times;
        pipeline::RunResult r;
        const std::string printed = testutil::stdoutOf([&] { r = pipeline::run(model, options, piped, times); });
        expectSameState(byHand, piped);
        EXPECT_TRUE(r.converged);
        EXPECT_EQ(r.collapseCalls, calls);
        EXPECT_EQ(observed, calls);
        EXPECT_EQ(r.densNorm, 2.0f * float(voxels));
        EXPECT_NE(printed.find("tdens: "), std::string::npos) << "the statistics still go to standard output";
        // The stages are the initialisation, the velocity and the collapse, with no second init
        // between them.
        ASSERT_EQ(times.stages().size(), 3u);
        EXPECT_EQ(times.stages()[1].key, "velocity");
        EXPECT_EQ(times.stages()[2].key, "collapse");
    }
}

// The new options of the flux thinning against their steps by hand: a
// threshold given as a quantile, the curve end points, the statistics, the
// pruning of the thinned skeleton.
TEST(Pipeline, ThinningOptionsAreTheirStepsByHand) {
    testutil::TempDir dir;
    // A share below 0 means that no quantile is asked for and the fixed threshold of -2 holds.
    struct Case {
        const char* name;
        double share;
        bool curve, prune;
    };
    const Case cases[] = {{"quantile", 0.02, false, false},
                          {"curve", -1, true, false},
                          {"prune", -1, false, true},
                          {"quantile, curve and prune", 0.05, true, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        pipeline::Model model;
        ASSERT_TRUE(loadShape(dir, "t.vtk", {}, model));
        fluxskel::LoadedModel& m = model.input;
        static collapseSkel3d byHand, piped;
        byHand.init(m.volume, fluxskel::kObjectLevel, 0, nullptr, nullptr);
        // The flux and the thinning are separate calls here, where hj3d does both, because the
        // quantile has to be read from the flux before the thinning uses it.
        byHand.compute_flux(false);
        float threshold = -2.0f;
        if (k.share >= 0)
            threshold = fluxskel::fluxStatistics(byHand.dens[0], byHand.dist, {k.share}).quantiles[0].value;
        byHand.thin_by_flux(threshold, fluxskel::ThinningRules{k.curve});
        // Pruning needs the finished skeleton and its importance, so it comes after the thinning,
        // and it gets the curve flag to follow the same rule for ends.
        if (k.prune) fluxskel::pruneSkeleton(byHand.thin_img, byHand.imp, byHand.dist, 0.004f, k.curve);

        pipeline::RunOptions options = thresholdAndMethod(-2, false);
        options.thresholdShare = k.share;
        options.thinning.curve = k.curve;
        // Switched on in every row, also where the threshold is fixed, so the summary can be
        // checked each time.
        options.fluxStatistics = true;
        options.prune = k.prune;
        options.pruneValue = 0.004f;
        pipeline::StageTimes times;
        const pipeline::RunResult r = pipeline::run(model, options, piped, times);
        expectSameState(byHand, piped);
        // The result reports the threshold really used: the quantile's value where a share was
        // given, and -2 elsewhere.
        EXPECT_EQ(r.threshold, threshold);
        EXPECT_TRUE(r.hasFlux);
        EXPECT_EQ(r.flux.quantiles.size(), fluxskel::summaryShares().size());
        // If the smallest flux lay above the threshold, the threshold would not separate any
        // voxels and the case would test little.
        EXPECT_LE(r.flux.min, r.threshold);
        // A quantile forces the statistics to run before the thinning, so the thinning comes last.
        // With a fixed threshold the statistics are the last stage, and pruning follows either of
        // them.
        const char* last = k.prune ? "pruning" : k.share >= 0 ? "flux_and_thinning" : "flux_statistics";
        EXPECT_EQ(times.stages().back().key, last);
        // One component with Euler number 1 is the topology of a solid piece without holes, which
        // the T shape has and both thinning and pruning must keep.
        EXPECT_EQ(skeltest::countComponents(piped.thin_img, true), 1);
        EXPECT_EQ(skeltest::eulerNumber(piped.thin_img), 1);
        if (k.curve) {
            EXPECT_EQ(fluxskel::countBranchPoints(piped.thin_img).simpleNotEnds, 0) << "only curve ends are simple";
        }

        // The lean state keeps the skeleton, the importance, the distance and
        // the statistics, measured before the flux becomes the importance.
        static collapseSkel3d lean;
        // The same options run again with only this flag changed, so any difference from piped
        // comes from the lean state.
        options.lean = true;
        pipeline::StageTimes leanTimes;
        const pipeline::RunResult l = pipeline::run(model, options, lean, leanTimes);
        EXPECT_TRUE(sameBits(lean.thin_img, piped.thin_img));
        EXPECT_TRUE(sameBits(lean.imp, piped.imp));
        EXPECT_TRUE(sameBits(lean.dist, piped.dist));
        // A depth of 0 means the volume was given away, so nothing may read dens[0] after a lean
        // run.
        EXPECT_EQ(lean.dens[0].getDepth(), 0) << "the flux became the importance";
        EXPECT_EQ(l.threshold, r.threshold);
        // The statistics must match those of the full run, although the flux they were measured on
        // is gone by now.
        EXPECT_EQ(l.flux.voxels, r.flux.voxels);
        EXPECT_EQ(l.flux.min, r.flux.min);
        EXPECT_EQ(l.flux.max, r.flux.max);
        ASSERT_EQ(l.flux.quantiles.size(), r.flux.quantiles.size());
        for (std::size_t i = 0; i < l.flux.quantiles.size(); ++i)
            EXPECT_EQ(l.flux.quantiles[i].value, r.flux.quantiles[i].value) << i;
        EXPECT_EQ(l.pruned, r.pruned);
    }
}

// Pruning after the collapse starts from the whole object: one branch
// structure per component, nothing loose.
TEST(Pipeline, PruningAfterTheCollapseStartsFromTheWholeObject) {
    testutil::TempDir dir;
    pipeline::Model model;
    ASSERT_TRUE(loadShape(dir, "t.vtk", {}, model));
    pipeline::RunOptions options = thresholdAndMethod(-2, false);
    // With this step the run takes the collapse scheme, even though the corrected flag is false.
    options.collapseStep = 1;
    options.prune = true;
    options.pruneValue = 0.05f;
    static collapseSkel3d piped;
    pipeline::StageTimes times;
    pipeline::RunResult r;
    testutil::stdoutOf([&] { r = pipeline::run(model, options, piped, times); });
    // The collapse moves mass along without losing it; up to 0.1 percent is allowed for rounding.
    EXPECT_GE(r.massLeft, 0.999 * r.mass);
    const long long left = skeltest::countObject(piped.thin_img);
    // The sum comes out only if pruning started from every object voxel. Had it started from what
    // the collapse left, the pruned count would be far smaller.
    EXPECT_EQ(r.pruned + left, r.objectVoxels);
    EXPECT_GT(left, 10) << "more than the one voxel the collapse leaves";
    EXPECT_EQ(skeltest::countComponents(piped.thin_img, true), 1);
    EXPECT_EQ(skeltest::eulerNumber(piped.thin_img), 1);
    // A T junction: three branch ends.
    EXPECT_EQ(fluxskel::countBranchPoints(piped.thin_img).ends, 3);
    EXPECT_EQ(times.stages().back().key, "pruning");
}

// The grid of a model file: NRRD files give theirs, the text kept as written.
TEST(Pipeline, GridOfTheModelFile) {
    testutil::TempDir dir;
    pipeline::Model vtk;
    ASSERT_TRUE(loadShape(dir, "t.vtk", {}, vtk));
    // This file brings no geometry of its own, so the grid falls back to unit spacing along the
    // coordinate axes, and fromFile tells that apart from a file that states the same values.
    EXPECT_FALSE(vtk.grid.fromFile);
    EXPECT_EQ(vtk.grid.spacing[0], 1.0);
    EXPECT_EQ(vtk.grid.axes[2][2], 1.0);
    EXPECT_EQ(vtk.size(0), 28);

    // Header lines and the grid expected from them. An axis keeps its length and is not
    // normalised: the direction (0,0.5,0) gives spacing 0.5 and axis (0,0.5,0), and "spacings: 2 3
    // 4" gives (0,3,0).
    struct Case {
        const char* lines;
        double origin[3], spacing[3], axis1[3];
        bool fromFile;
    } cases[] = {
        {"space: right-anterior-superior\nspace directions: (0.5,0,0) (0,0.5,0) (0,0,2)\nspace origin: (10,-4.5,3)\n",
         {10, -4.5, 3}, {0.5, 0.5, 2}, {0, 0.5, 0}, true},
        {"spacings: 2 3 4\n", {0, 0, 0}, {2, 3, 4}, {0, 3, 0}, true},
        {"", {0, 0, 0}, {1, 1, 1}, {0, 1, 0}, false},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("m.nrrd");
        std::string bytes = std::string("NRRD0004\ntype: uint8\ndimension: 3\nsizes: 6 6 6\n") + c.lines +
                            "encoding: raw\n\n" + std::string(216, '\0');
        // The 216 data bytes end the file, so size - 216 is where they start. The offset 2 + 6 *
        // (2 + 6 * 2) = 86 is the voxel x = y = z = 2, the only one that is not zero.
        bytes[bytes.size() - 216 + 2 + 6 * (2 + 6 * 2)] = char(255);
        testutil::writeFile(path, bytes);
        pipeline::Model model;
        std::string error;
        ASSERT_TRUE(pipeline::load(path, fluxskel::LoadOptions(), model, error)) << error;
        EXPECT_EQ(model.grid.fromFile, c.fromFile) << c.lines;
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(model.grid.origin[a], c.origin[a]) << c.lines;
            EXPECT_EQ(model.grid.spacing[a], c.spacing[a]) << c.lines;
            EXPECT_EQ(model.grid.axes[1][a], c.axis1[a]) << c.lines;
        }
    }
}

TEST(Pipeline, StageTimesRecordWhatSucceeded) {
    pipeline::StageTimes times;
    // The hooks write into one list, so the order between begin and end events is checked as well.
    std::vector<std::string> events;
    times.onBegin = [&](const std::string& name) { events.push_back("begin " + name); };
    times.onEnd = [&](const pipeline::StageTimes::Stage& s) { events.push_back("end " + s.key); };
    int ran = 0;
    // This step returns nothing, and that counts as success; the other two decide by the bool they
    // return.
    EXPECT_TRUE(times.run("first stage", "first", [&] { ++ran; }));
    // ran goes from 1 to 2, and 2 < 0 is false: the step does its work and then reports failure.
    EXPECT_FALSE(times.run("failing stage", "failing", [&] { return ++ran < 0; }));
    EXPECT_TRUE(times.run("last stage", "last", [&] { return ++ran > 0; }));
    EXPECT_EQ(ran, 3);
    // The failed stage leaves no entry, so the last stage sits at index 1 and not 2.
    ASSERT_EQ(times.stages().size(), 2u);
    EXPECT_EQ(times.stages()[0].name, "first stage");
    EXPECT_EQ(times.stages()[1].key, "last");
    EXPECT_GE(times.stages()[0].seconds, 0.0);
    // A failed stage has a begin but no end, so an observer must not count on the two coming in
    // pairs.
    const std::vector<std::string> expected = {"begin first stage", "end first", "begin failing stage",
                                               "begin last stage", "end last"};
    EXPECT_EQ(events, expected);
}

TEST(Pipeline, SpacingRunsOnlyThePlainThinning) {
    struct Case {
        fluxskel::GridSpacing spacing;
        bool corrected;
        float step;
        bool runs;
    };
    // With unit spacing every method runs. As soon as one spacing differs, the corrected flux and
    // a collapse step above 0 are each refused.
    const Case cases[] = {
        {{1, 1, 1}, true, 0, true},  {{1, 1, 1}, false, 0.5f, true}, {{1, 1, 2}, false, 0, true},
        {{1, 1, 2}, true, 0, false}, {{0.3, 1, 1}, false, 1, false},
    };
    for (const Case& c : cases) {
        pipeline::RunOptions o;
        o.spacing = c.spacing;
        o.corrected = c.corrected;
        o.collapseStep = c.step;
        // unsupported() returns the reason as text, and null when the options can run.
        EXPECT_EQ(o.unsupported() == nullptr, c.runs) << c.spacing.x << " " << c.spacing.z << " " << c.corrected;
    }
    // The spacing reaches the skeletonizer: the box is thinnest along z,
    // so thick slices make it deeper.
    Volume<unsigned char> box;
    ASSERT_TRUE(shapes::make("box", 20, box));
    pipeline::Model model;
    // Only the volume is filled in by hand, as no file is loaded here.
    model.input.volume = box;
    float deepest[2];
    for (int thick = 0; thick < 2; ++thick) {
        pipeline::RunOptions o;
        // The first pass has slices 1 thick, the second 2 thick; the box itself is the same.
        o.spacing = fluxskel::GridSpacing{1, 1, thick ? 2.0 : 1.0};
        collapseSkel3d skel;
        pipeline::StageTimes times;
        pipeline::initialise(model, o, skel, times);
        EXPECT_EQ(skel.spacing.z, o.spacing.z);
        // The largest distance to the surface. It can only grow between the passes if the
        // distances take the slice thickness into account.
        deepest[thick] = skel.max_dst;
    }
    EXPECT_GT(deepest[1], deepest[0]);
}

}  // namespace

// The snapshot options of fluxskel-batch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/snapshot.h"

namespace {

using fluxskel::SnapshotRequest;
using fluxskel::SnapshotView;
using fluxskel::OptionParse;

// Parses the words as fluxskel-batch's option loop hands them over: returns
// the last result and the index after the option.
OptionParse parse(std::vector<std::string> words, SnapshotRequest& r, int& next) {
    // The parser gets plain char pointers into words, which is the function's own copy and must
    // not be resized while argv is in use. An empty word still has its terminating null to point
    // at, which the case of an empty --snapshot value needs.
    std::vector<char*> argv;
    static char prog[] = "fluxskel-batch";
    argv.push_back(prog);
    for (std::string& w : words) argv.push_back(&w[0]);
    OptionParse result = OptionParse::NotMine;
    for (int i = 1; i < int(argv.size()); ++i) {
        // The call moves i on to the last word the option used, so the loop's own step lands on
        // the next option: for --size 400 300, i goes from the option to 300.
        result = fluxskel::parseSnapshotOption(int(argv.size()), argv.data(), i, r);
        next = i + 1;
        // The first word that is refused or not recognised ends the loop, so the result tells of
        // that word and not of later ones.
        if (result != OptionParse::Taken) break;
    }
    return result;
}

TEST(SnapshotOptions, AcceptedValues) {
    SnapshotRequest r;
    int next = 0;
    ASSERT_EQ(parse({"--snapshot", "t.png", "--view", "importance", "--imp-thr", "2e-5", "--size", "400", "300",
                     "--turn", "-30", "45.5"},
                    r, next), OptionParse::Taken);
    // Twelve words after the program name were used up, so the next index is 13; a smaller one
    // would mean that a value was left to be read as an option.
    EXPECT_EQ(next, 13);
    EXPECT_EQ(r.path, "t.png");
    EXPECT_EQ(r.view, SnapshotView::Importance);
    EXPECT_FLOAT_EQ(r.imp_thr, 2e-5f);
    EXPECT_EQ(r.width, 400);
    EXPECT_EQ(r.height, 300);
    EXPECT_FLOAT_EQ(r.turn_x, -30.0f);
    EXPECT_FLOAT_EQ(r.turn_y, 45.5f);
    EXPECT_TRUE(fluxskel::checkSnapshotOptions(r));

    // The start values of the window, and the --name=value forms.
    SnapshotRequest d;
    EXPECT_EQ(d.view, SnapshotView::Skeleton);
    EXPECT_FLOAT_EQ(d.imp_thr, 1e-5f);
    EXPECT_EQ(d.width, 800);
    EXPECT_EQ(d.height, 800);
    ASSERT_EQ(parse({"--snapshot=a.png", "--view=velocity", "--imp-thr=0.5"}, d, next), OptionParse::Taken);
    EXPECT_EQ(d.path, "a.png");
    EXPECT_EQ(d.view, SnapshotView::Velocity);
    EXPECT_FLOAT_EQ(d.imp_thr, 0.5f);
    // The --name=value form takes one word each, so three options end at index 4.
    EXPECT_EQ(next, 4);
    EXPECT_FALSE(d.impThrFromRun);
    EXPECT_FALSE(d.fit);

    // The run's own threshold, the radius view and the fitted camera; a
    // later number takes the threshold back from the run.
    SnapshotRequest f;
    ASSERT_EQ(parse({"--snapshot", "f.png", "--view=radius", "--imp-thr", "run", "--fit"}, f, next), OptionParse::Taken);
    EXPECT_EQ(f.view, SnapshotView::Radius);
    EXPECT_TRUE(f.impThrFromRun);
    EXPECT_TRUE(f.fit);
    // The same request is parsed into again, so earlier settings stay and a repeated option
    // replaces its value.
    ASSERT_EQ(parse({"--imp-thr=0.25"}, f, next), OptionParse::Taken);
    EXPECT_FALSE(f.impThrFromRun);
    EXPECT_FLOAT_EQ(f.imp_thr, 0.25f);
}

TEST(SnapshotOptions, RefusedValuesAndForeignOptions) {
    struct Case {
        std::vector<std::string> words;
        // Bad is for an option of this parser with a missing, malformed or out-of-range value;
        // NotMine leaves the word to the caller. Names must match in full: --surfaces and --snap
        // are not taken for --surface and --snapshot. 1e99 is a well-formed number but too large
        // for a float.
        OptionParse result;
    } cases[] = {
        {{"--snapshot"}, OptionParse::Bad},
        {{"--snapshot", ""}, OptionParse::Bad},
        {{"--view", "side"}, OptionParse::Bad},
        {{"--view", "Skeleton"}, OptionParse::Bad},
        {{"--imp-thr", "abc"}, OptionParse::Bad},
        {{"--imp-thr", "1e99"}, OptionParse::Bad},
        {{"--imp-thr", "nan"}, OptionParse::Bad},
        {{"--size", "400"}, OptionParse::Bad},
        {{"--size", "0", "400"}, OptionParse::Bad},
        {{"--size", "400", "8193"}, OptionParse::Bad},
        {{"--size", "40x", "40"}, OptionParse::Bad},
        {{"--size=400", "400"}, OptionParse::Bad},
        {{"--turn", "10", "inf"}, OptionParse::Bad},
        {{"--views"}, OptionParse::Bad},
        {{"--views="}, OptionParse::Bad},
        {{"--opacity", "0"}, OptionParse::Bad},
        {{"--opacity", "1.5"}, OptionParse::Bad},
        {{"--opacity", "nan"}, OptionParse::Bad},
        {{"--opacity", "-0.5"}, OptionParse::Bad},
        {{"--surface=1"}, OptionParse::Bad},
        {{"--legend=yes"}, OptionParse::Bad},
        {{"--fit=1"}, OptionParse::Bad},
        {{"--imp-thr", "Run"}, OptionParse::Bad},
        {{"--view", "radii"}, OptionParse::Bad},
        {{"--surfaces"}, OptionParse::NotMine},
        {{"--dump"}, OptionParse::NotMine},
        {{"--snap", "x.png"}, OptionParse::NotMine},
        {{"-v", "skeleton"}, OptionParse::NotMine},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& w : c.words) line += w + " ";
        SnapshotRequest r;
        int next = 0;
        EXPECT_EQ(parse(c.words, r, next), c.result) << line;
    }
}

TEST(SnapshotOptions, SettingsNeedASnapshot) {
    SnapshotRequest r;
    int next = 0;
    EXPECT_TRUE(fluxskel::checkSnapshotOptions(r));
    ASSERT_EQ(parse({"--turn", "0", "90"}, r, next), OptionParse::Taken);
    // Parsing accepts --turn by itself; only this check, made after the last option, asks for an
    // output path. That lets --snapshot come after the settings that need it.
    EXPECT_FALSE(fluxskel::checkSnapshotOptions(r));
    r.path = "x.png";
    EXPECT_TRUE(fluxskel::checkSnapshotOptions(r));

    // The surface and the legend need a picture too; a contact sheet is one.
    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{"--surface"}, {"--legend"}, {"--opacity", "0.5"}, {"--fit"}}) {
        SnapshotRequest e;
        ASSERT_EQ(parse(words, e, next), OptionParse::Taken) << words[0];
        EXPECT_FALSE(fluxskel::checkSnapshotOptions(e)) << words[0];
        e.sheetPath = "sheet.png";
        EXPECT_TRUE(fluxskel::checkSnapshotOptions(e)) << words[0];
    }
}

TEST(SnapshotOptions, PictureExtrasAndContactSheet) {
    SnapshotRequest r;
    int next = 0;
    EXPECT_FALSE(r.surface);
    EXPECT_FALSE(r.legend);
    EXPECT_FALSE(r.wanted());
    ASSERT_EQ(parse({"--views", "sheet.png", "--surface", "--opacity=0.6", "--legend", "--view", "importance"}, r,
                    next), OptionParse::Taken);
    EXPECT_EQ(next, 8);
    EXPECT_EQ(r.sheetPath, "sheet.png");
    EXPECT_TRUE(r.path.empty());
    EXPECT_TRUE(r.wanted());
    EXPECT_TRUE(r.surface);
    EXPECT_TRUE(r.legend);
    EXPECT_FLOAT_EQ(r.opacity, 0.6f);
    EXPECT_TRUE(fluxskel::checkSnapshotOptions(r));

    // Front, side, top, then the turned view: --turn, or 30 25 without it.
    const std::vector<fluxskel::SheetView> v = fluxskel::sheetViews(r);
    // Asserted, since the lines below index up to 3.
    ASSERT_EQ(v.size(), 4u);
    EXPECT_STREQ(v[0].name, "front");
    EXPECT_EQ(v[0].turn_x, 0.0f);
    EXPECT_EQ(v[0].turn_y, 0.0f);
    EXPECT_EQ(v[1].turn_y, 90.0f);
    EXPECT_EQ(v[2].turn_x, 90.0f);
    EXPECT_EQ(v[3].turn_x, 30.0f);
    EXPECT_EQ(v[3].turn_y, 25.0f);
    // Until here r had no --turn, so the fourth view had its default of 30 and 25. Parsing into
    // the same r now gives it -10 and 5.
    ASSERT_EQ(parse({"--turn", "-10", "5"}, r, next), OptionParse::Taken);
    EXPECT_EQ(fluxskel::sheetViews(r)[3].turn_x, -10.0f);
    EXPECT_EQ(fluxskel::sheetViews(r)[3].turn_y, 5.0f);

    // Four pictures of the largest --size would not fit in memory.
    ASSERT_EQ(parse({"--size", "4097", "100"}, r, next), OptionParse::Taken);
    // The parse above took 4097, so the tighter limit for a sheet is applied here, where the kind
    // of output is known whatever the order of the options.
    EXPECT_FALSE(fluxskel::checkSnapshotOptions(r));
    // The size stays 4097 x 100. The sheet path has to go first, because with it the tighter limit
    // would still apply.
    r.sheetPath.clear();
    r.path = "one.png";
    EXPECT_TRUE(fluxskel::checkSnapshotOptions(r));
}

}  // namespace

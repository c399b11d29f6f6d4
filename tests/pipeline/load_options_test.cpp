// The load options and the number checks of the command line.
#include "pipeline/load_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A word counts only if all of it is a number: "1x" and "1e" are refused for what is left over.
// Negative numbers must pass, or "--level -3.5" would look like an option without its value.
TEST(NumberArguments, WholeNumbersOnly) {
    // A leading blank, hexadecimal digits and an infinity all pass here, so a caller that needs a
    // finite value has to check that separately.
    for (const char* yes : {"-5", "-.5", "-1e3", "0", "12", "-inf", " -2", "0x10"}) EXPECT_TRUE(fluxskel::isNumberArgument(yes)) << yes;
    for (const char* no : {"", "abc", "-0,5", "1x", "-", "1e"}) EXPECT_FALSE(fluxskel::isNumberArgument(no)) << no;
    for (const char* yes : {"0", "1", "-1", "+2", "12345"}) EXPECT_TRUE(fluxskel::isIntegerArgument(yes)) << yes;
    // "1e3" is a number but not an integer argument, and the twenty digits are refused because
    // they exceed even 64 bits.
    for (const char* no : {"", "x", "1.5", "1e3", "2a", "99999999999999999999"})
        EXPECT_FALSE(fluxskel::isIntegerArgument(no)) << no;
}

// What one takeLoadOption call returned, where it left the index, and the options it filled, which
// start from their defaults.
struct Parsed {
    fluxskel::OptionParse status;
    int next;
    fluxskel::LoadOptions options;
};

// Runs takeLoadOption on a command line made of "prog" and the given words. The words are taken by
// value because argv needs writable characters.
Parsed take(std::vector<std::string> words) {
    words.insert(words.begin(), "prog");
    std::vector<char*> argv;
    // The pointers lead into the strings of words, so they are collected only after the insert,
    // which moves the strings.
    for (std::string& w : words) argv.push_back(&w[0]);
    Parsed p;
    // The index goes in at the option and comes back at the last word used: 2 for "--level -3.5",
    // but still 1 for "--level=150".
    int i = 1;
    // The complaints of the bad cases are caught and thrown away, to keep them out of the test
    // log.
    testing::internal::CaptureStderr();
    p.status = fluxskel::takeLoadOption(int(argv.size()), argv.data(), i, p.options);
    testing::internal::GetCapturedStderr();
    p.next = i;
    return p;
}

TEST(LoadOptions, TakenWithTheirValues) {
    using Kind = fluxskel::ObjectRule::Kind;
    using fluxskel::OptionParse;
    constexpr OptionParse Taken = OptionParse::Taken, NotMine = OptionParse::NotMine, Bad = OptionParse::Bad;
    // For each word list, the expected status, index and object rule. "--levels" is there to show
    // that beginning like a known option is not enough.
    struct Case {
        std::vector<std::string> words;
        fluxskel::OptionParse status;
        int next;
        Kind kind;
        double value;
    } cases[] = {
        {{"--level", "-3.5", "x"}, Taken, 2, Kind::Level, -3.5},
        {{"--level=150"}, Taken, 1, Kind::Level, 150},
        {{"--label", "2"}, Taken, 2, Kind::Label, 2},
        {{"--label=-1"}, Taken, 1, Kind::Label, -1},
        {{"--out", "d"}, NotMine, 1, Kind::Default, 0},
        {{"--levels", "1"}, NotMine, 1, Kind::Default, 0},
        {{"--level"}, Bad, 1, Kind::Default, 0},
        {{"--level", "abc"}, Bad, 2, Kind::Default, 0},
        {{"--level", "nan"}, Bad, 2, Kind::Default, 0},
        {{"--label", "1.5"}, Bad, 2, Kind::Default, 0},
        {{"--label="}, Bad, 1, Kind::Default, 0},
    };
    for (const Case& c : cases) {
        const Parsed p = take(c.words);
        EXPECT_EQ(p.status, c.status) << c.words[0];
        // The index is compared for taken options only; the next values in the other rows are not
        // checked.
        if (c.status == Taken) {
            EXPECT_EQ(p.next, c.next) << c.words[0];
        }
        // Kind and value are compared in every row, so a refused or foreign option must leave the
        // default rule untouched.
        EXPECT_EQ(p.options.object.kind, c.kind) << c.words[0];
        EXPECT_EQ(p.options.object.value, c.value) << c.words[0];
    }
}

TEST(LoadOptions, LevelAndLabelExcludeEachOther) {
    using fluxskel::OptionParse;
    // Two options given in a row. Different kinds refuse each other in either order, while a
    // repeated kind is accepted.
    struct Case {
        const char *first, *second;
        OptionParse status;
    } cases[] = {
        {"--level=3", "--label=2", OptionParse::Bad},
        {"--label=2", "--level=3", OptionParse::Bad},
        {"--level=3", "--level=2", OptionParse::Taken},  // the last one counts, as for every option
    };
    for (const Case& c : cases) {
        std::string program = "prog", first = c.first, second = c.second;
        char* argv[] = {&program[0], &first[0], &second[0], nullptr};
        // One options object goes through both calls; the second call can only notice the conflict
        // through what the first one stored in it.
        fluxskel::LoadOptions options;
        int i = 1;
        ASSERT_EQ(fluxskel::takeLoadOption(3, argv, i, options), OptionParse::Taken);
        // The "=" form uses a single word, so the second option always sits at index 2.
        i = 2;
        testing::internal::CaptureStderr();
        EXPECT_EQ(fluxskel::takeLoadOption(3, argv, i, options), c.status) << c.first << " " << c.second;
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.status == OptionParse::Bad) EXPECT_EQ(err, "prog: --level and --label exclude each other (see --help).\n");
    }
}

TEST(LoadOptions, SpacingNeedsThreePositiveNumbers) {
    const Parsed ok = take({"--spacing", "0.5", "2", "1e-3"});
    EXPECT_EQ(ok.status, fluxskel::OptionParse::Taken);
    // The option is word 1 and its three values are words 2 to 4, so the index ends on the last
    // value.
    EXPECT_EQ(ok.next, 4);
    EXPECT_TRUE(ok.options.overrideSpacing);
    EXPECT_EQ(ok.options.spacing[0], 0.5);
    EXPECT_EQ(ok.options.spacing[2], 1e-3);
    // The bad lists are a missing third value, a zero, a negative number, a word that is no
    // number, and an infinity.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--spacing", "1", "1"}, {"--spacing", "1", "0", "1"}, {"--spacing", "1", "-2", "1"},
          {"--spacing", "1", "x", "1"}, {"--spacing", "inf", "1", "1"}}) {
        const Parsed p = take(bad);
        EXPECT_EQ(p.status, fluxskel::OptionParse::Bad) << bad[2];
        // The flag must stay off even where the first value was good, or a half-read spacing could
        // take effect.
        EXPECT_FALSE(p.options.overrideSpacing);
    }
}

}  // namespace

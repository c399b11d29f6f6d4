#include "process/printable.h"

#include <gtest/gtest.h>

namespace {

TEST(Printable, EscapesControlsAndBrokenUtf8KeepsTheRest) {
    struct Case {
        std::string in, out;
    } const cases[] = {
        {"plain/path_1.nrrd", "plain/path_1.nrrd"},
        {"", ""},
        {"\x1b[31mred", "\\x1b[31mred"},
        {"line\nbreak\r\t", "line\\x0abreak\\x0d\\x09"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7f", "del\\x7f"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},  // é € emoji
        {"csi\xc2\x9b" "2J", "csi\\x9b2J"},   // U+009B, the 8-bit CSI, encoded
        {"raw\x9b" "2J", "raw\\x9b2J"},       // a lone continuation byte
        {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},     // U+00A0 is the first printable after C1
        {"cut\xe2\x82", "cut\\xe2\\x82"},      // a truncated sequence
        {"over\xc0\xaf", "over\\xc0\\xaf"},    // an overlong '/'
        {"surr\xed\xa0\x80", "surr\\xed\\xa0\\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(fluxskel::printable(c.in), c.out) << c.out;
}

}  // namespace

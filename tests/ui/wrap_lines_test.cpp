// Breaking a label that is too long for its box into two lines.
#include "ui/wrap_lines.h"

#include <gtest/gtest.h>

namespace chainrunner::test {
namespace {

TEST(WrapLines, ALongLineBreaksAtTheSpaceNearestTheMiddlePreferringPunctuationNearlyAsNear) {
    struct Case {
        const char* text;
        float width; // canvas pixels, at 38 px and half an em a character (19 px)
        const char* expected;
    };
    const Case cases[] = {
        // Fits: left alone, also when it only just fits.
        {"Grab cups, fill them, dodge the barriers", 930, "Grab cups, fill them, dodge the barriers"},
        {"abcde fghij", 11 * 19, "abcde fghij"},
        // Too wide: the space nearest the middle.
        {"Grab raw stones: gates polish them into jewels, boxes take them", 930,
         "Grab raw stones: gates polish\nthem into jewels, boxes take them"},
        // A colon or comma a little off the middle wins over the plain space at it.
        {"Ring or necklace: pick a side, boxes take your jewels", 930,
         "Ring or necklace: pick a side,\nboxes take your jewels"},
        // Characters count, not bytes: the bullets are three bytes each (36 bytes, 30 characters).
        {"collect \u2022 fill \u2022 cap \u2022 deliver", 31 * 19, "collect \u2022 fill \u2022 cap \u2022 deliver"},
        {"collect \u2022 fill \u2022 cap \u2022 deliver", 20 * 19, "collect \u2022 fill\n\u2022 cap \u2022 deliver"},
        // Nothing to break at, or already broken by the writer: left as it is.
        {"Supercalifragilisticexpialidocious", 100, "Supercalifragilisticexpialidocious"},
        {"one line\nand another one that is long", 100, "one line\nand another one that is long"},
        {"", 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WrapLines::wrap(c.text, c.width, 38.0f, 0.5f), c.expected) << c.text;
}

} // namespace
} // namespace chainrunner::test

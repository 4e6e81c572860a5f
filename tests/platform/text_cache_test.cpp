// The UI's text rasteriser: labels in the display face keep their symbols, drawn from a face that
// has them at the label's size and on its baseline.
#include "platform/internal/gl_text_cache.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace eng::gl {
namespace {

constexpr std::uint8_t kInk = 128;

// The inked part of a raster: its box and the pixels inside it.
struct Ink {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1; // inclusive
    std::vector<std::uint8_t> pixels;
    bool empty() const { return x1 < x0; }
};

Ink inkOf(const TextRaster& r, int fromX = 0, int toX = -1) {
    if (toX < 0) toX = r.size.x;
    Ink ink;
    ink.x0 = r.size.x;
    ink.y0 = r.size.y;
    for (int y = 0; y < r.size.y; ++y)
        for (int x = fromX; x < toX; ++x)
            if (r.coverage[static_cast<std::size_t>(y) * r.size.x + x] >= kInk) {
                ink.x0 = std::min(ink.x0, x);
                ink.x1 = std::max(ink.x1, x);
                ink.y0 = std::min(ink.y0, y);
                ink.y1 = std::max(ink.y1, y);
            }
    for (int y = ink.y0; y <= ink.y1; ++y)
        for (int x = ink.x0; x <= ink.x1; ++x)
            ink.pixels.push_back(r.coverage[static_cast<std::size_t>(y) * r.size.x + x]);
    return ink;
}

// The runs of columns with ink, left to right: one a glyph for glyphs that stand apart.
std::vector<std::pair<int, int>> inkedColumns(const TextRaster& r) {
    std::vector<std::pair<int, int>> spans;
    bool in = false;
    for (int x = 0; x < r.size.x; ++x) {
        bool any = false;
        for (int y = 0; y < r.size.y && !any; ++y)
            any = r.coverage[static_cast<std::size_t>(y) * r.size.x + x] >= kInk;
        if (any && !in) spans.push_back({x, x + 1});
        if (any) spans.back().second = x + 1;
        in = any;
    }
    return spans;
}

class TextRasteriser : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(cache.hasFonts()) << "the DejaVu and Comfortaa fonts are installed"; }
    TextCache cache{"/nonexistent"};
};

TEST_F(TextRasteriser, SymbolsTheDisplayFaceLacksAreTheBoldFacesGlyphsAtTheSameSize) {
    for (const char* symbol : {"\u25b6", "\u266a", "\u25c6"}) {
        const Ink display = inkOf(cache.rasterise(FontFace::Display, 60, TextAlign::Center, symbol));
        const Ink bold = inkOf(cache.rasterise(FontFace::Bold, 60, TextAlign::Center, symbol));
        ASSERT_FALSE(bold.empty()) << symbol;
        EXPECT_EQ(display.x1 - display.x0, bold.x1 - bold.x0) << symbol;
        EXPECT_EQ(display.y1 - display.y0, bold.y1 - bold.y0) << symbol;
        EXPECT_EQ(display.pixels, bold.pixels) << symbol << " is not the bold face's glyph";
    }
}

TEST_F(TextRasteriser, AFallbackSymbolSitsOnTheLabelsBaseline) {
    // A capital stands on the baseline in either face, so the symbol's bottom lies as far from the
    // capital's bottom as it does in the bold face alone.
    const auto gap = [&](FontFace face) {
        const TextRaster r = cache.rasterise(face, 44, TextAlign::Center, "\u25b6 WATCH");
        const auto spans = inkedColumns(r);
        EXPECT_GE(spans.size(), 2u);
        if (spans.size() < 2) return 0;
        const Ink symbol = inkOf(r, spans[0].first, spans[0].second);
        const Ink letter = inkOf(r, spans[1].first, spans[1].second);
        return letter.y1 - symbol.y1;
    };
    EXPECT_NEAR(gap(FontFace::Display), gap(FontFace::Bold), 1);
    // and the rest of the label is still the display face: "WATCH" is narrower in the bold face
    const TextRaster display = cache.rasterise(FontFace::Display, 44, TextAlign::Center, "\u25b6 WATCH");
    const TextRaster bold = cache.rasterise(FontFace::Bold, 44, TextAlign::Center, "\u25b6 WATCH");
    const TextRaster word = cache.rasterise(FontFace::Display, 44, TextAlign::Center, " WATCH");
    EXPECT_NE(display.size.x, bold.size.x);
    EXPECT_GE(display.size.x, word.size.x);
}

TEST_F(TextRasteriser, MixedLinesAreStackedAndAligned) {
    const TextRaster one = cache.rasterise(FontFace::Display, 40, TextAlign::Left, "\u266a ON");
    const TextRaster two = cache.rasterise(FontFace::Display, 40, TextAlign::Right, "\u266a ON\nI");
    ASSERT_GT(one.size.y, 0);
    EXPECT_EQ(two.size.x, one.size.x);
    EXPECT_GE(two.size.y, 2 * one.size.y - 2);
    // the short second line is pushed to the right edge
    TextRaster bottom = two;
    bottom.size.y = two.size.y - one.size.y;
    bottom.coverage.erase(bottom.coverage.begin(), bottom.coverage.begin() + std::ptrdiff_t(one.size.y) * two.size.x);
    const Ink i = inkOf(bottom);
    ASSERT_FALSE(i.empty());
    EXPECT_GT(i.x0, two.size.x / 2);
}

TEST_F(TextRasteriser, MalformedTextWithASymbolStillRasterises) {
    // A cut-off sequence, a stray continuation byte, an overlong end: each is one unknown character.
    const std::string texts[] = {std::string("\xE2\x96") + "\u25c6", "\u25c6\x80 A", "\u25c6\xF0\x9F"};
    for (const std::string& text : texts) {
        const TextRaster r = cache.rasterise(FontFace::Display, 30, TextAlign::Center, text);
        ASSERT_GT(r.size.x, 0);
        EXPECT_EQ(r.coverage.size(), static_cast<std::size_t>(r.size.x) * r.size.y);
        EXPECT_FALSE(inkOf(r).empty());
    }
}

// An outline's channels: r the union of the shifted copies, g their sum over 8, a the fill; the
// picture grows by the shifts' reach, with the fill at origin.
TEST(OutlineRaster, ComposesShiftedCopiesAroundTheFill) {
    TextRaster fill;
    fill.size = {2, 1};
    fill.coverage = {255, 51}; // 1 and 0.2
    const OutlinedRaster o = outlineRaster(fill, {{-1, 0}, {1, 0}, {0, 2}});
    ASSERT_EQ(o.size, glm::ivec2(4, 3));
    EXPECT_EQ(o.origin, glm::ivec2(1, 0));
    ASSERT_EQ(o.rgba.size(), 4u * 3u * 4u);
    const auto at = [&](int x, int y, int channel) { return int(o.rgba[(std::size_t(y) * 4 + x) * 4 + channel]); };
    // Row 0: copies left and right of the fill. x 0: the left copy's 1; x 1: the left copy's 0.2
    // under the fill's 1; x 2: the right copy's 1 under the fill's 0.2; x 3: the right copy's 0.2.
    const int union0[4] = {255, 51, 255, 51}, sum0[4] = {32, 6, 32, 6}, fill0[4] = {0, 255, 51, 0};
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(at(x, 0, 0), union0[x]) << x;
        EXPECT_NEAR(at(x, 0, 1), sum0[x], 1) << x;
        EXPECT_EQ(at(x, 0, 3), fill0[x]) << x;
        EXPECT_EQ(at(x, 1, 0) + at(x, 1, 3), 0) << x; // the row between holds nothing
    }
    EXPECT_EQ(at(1, 2, 0), 255); // the copy two rows down
    EXPECT_EQ(at(2, 2, 0), 51);

    // Two copies over one pixel: 1 - (1 - 0.2)^2 = 0.36.
    TextRaster dot;
    dot.size = {1, 1};
    dot.coverage = {51};
    const OutlinedRaster twice = outlineRaster(dot, {{0, 0}, {0, 0}});
    ASSERT_EQ(twice.size, glm::ivec2(1, 1));
    EXPECT_NEAR(twice.rgba[0], 92, 1);
    EXPECT_NEAR(twice.rgba[1], 13, 1);
    EXPECT_EQ(twice.rgba[3], 51);

    // More than eight copies: the rest are left out (their sum would not fit); an empty fill has no picture.
    std::vector<glm::ivec2> many(8, glm::ivec2(0));
    many.push_back({5, 5});
    EXPECT_EQ(outlineRaster(dot, many).size, glm::ivec2(1, 1));
    EXPECT_EQ(outlineRaster(dot, many).rgba[1], 51); // eight times 0.2, over 8
    EXPECT_TRUE(outlineRaster(TextRaster{}, {{1, 1}}).rgba.empty());

    // A copy shifted farther than the reach is brought in to it: the picture stays small.
    const OutlinedRaster far = outlineRaster(dot, {{1 << 30, -(1 << 30)}});
    EXPECT_EQ(far.size, glm::ivec2(1 + kMaxOutlineReach, 1 + kMaxOutlineReach));
    EXPECT_EQ(far.origin, glm::ivec2(0, kMaxOutlineReach));
}

} // namespace
} // namespace eng::gl

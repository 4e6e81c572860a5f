/*
 * Pins down how a canvas is placed on a drawable of another shape and how points travel back.
 * fitCanvas picks the canvas size for a drawable, letterboxViewport centres that canvas as a pixel
 * rectangle, and glViewportY turns the rectangle's top offset into one from the bottom. Window
 * points go the other way through windowToCanvas, or drawableToCanvas when already in drawable
 * pixels. The tests share only the constant reference canvas, so they can run in any order.
 */
#include "platform/letterbox.h"

#include <cmath>
#include <gtest/gtest.h>

namespace eng {
namespace {

const glm::vec2 kCanvas{1080.0f, 1920.0f};

struct FitCase {
    const char* name;
    glm::ivec2 drawable;
    ViewportRect expected;
};

TEST(Letterbox, FitsTheCanvasCentredWithoutStretching) {
    // At 1920x1080 the width is 1080 * 9 / 16 = 607.5, rounded to 608, and x = (1920 - 608) / 2 =
    // 656. At 1000x1000 the 563 wide viewport leaves 437 pixels, split 218 left and 219 right.
    const FitCase cases[] = {
        {"portrait exact", {540, 960}, {0, 0, 540, 960}},
        {"portrait exact, canvas size", {1080, 1920}, {0, 0, 1080, 1920}},
        {"wide window: pillarbox", {1920, 1080}, {656, 0, 608, 1080}},
        {"square: pillarbox", {1000, 1000}, {218, 0, 563, 1000}},
        {"tall phone: letterbox", {1080, 2400}, {0, 240, 1080, 1920}},
        {"odd spare pixel goes to the far bar", {541, 960}, {0, 0, 540, 960}},
        {"tiny", {1, 1}, {0, 0, 1, 1}},
        {"no drawable", {0, 0}, {0, 0, 0, 0}},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ViewportRect r = letterboxViewport(c.drawable, kCanvas);
        EXPECT_EQ(r, c.expected) << r.x << "," << r.y << " " << r.width << "x" << r.height;
        // Whole-pixel rounding makes the 1x1 viewport square, and 0x0 has no ratio at all, so both
        // skip the shape check.
        if (r.width > 1 && r.height > 1) {
            EXPECT_NEAR(static_cast<double>(r.width) / r.height, 9.0 / 16.0, 0.005);
        }
    }
}

TEST(Letterbox, PortraitScreensGetACanvasOfTheirOwnShapeAndLandscapeKeepsTheReference) {
    struct Case {
        const char* name;
        glm::ivec2 drawable;
        glm::vec2 canvas;
    };
    // The canvas grows in one direction only: 1170x2532 keeps width 1080 and gets height 2337.2,
    // while 1536x2048 keeps height 1920 and gets width 1440. Past 9:22 the growth stops, at 2640
    // high.
    const Case cases[] = {
        {"9:16 phone", {720, 1280}, {1080, 1920}},
        {"19.5:9 phone: taller", {1080, 2340}, {1080, 2340}},
        {"tall phone", {1170, 2532}, {1080, 1080.0f * 2532 / 1170}},
        {"21:9 phone", {1080, 2520}, {1080, 2520}},
        {"3:4 tablet: wider", {1536, 2048}, {1440, 1920}},
        {"taller than 9:22: letterboxed at 9:22", {1000, 3000}, {1080, 1080.0f * 22 / 9}},
        {"4:5, wider than 3:4: pillarboxed at 3:4", {800, 1000}, {1440, 1920}},
        {"landscape: the reference, letterboxed", {1920, 1080}, {1080, 1920}},
        {"no drawable", {0, 0}, {1080, 1920}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const glm::vec2 got = fitCanvas(c.drawable, kCanvas);
        EXPECT_NEAR(got.x, c.canvas.x, 0.5f);
        EXPECT_NEAR(got.y, c.canvas.y, 0.5f);
        // Whatever the shape, nothing shrinks below the reference.
        EXPECT_GE(got.x, kCanvas.x);
        EXPECT_GE(got.y, kCanvas.y);
    }
    // The filled shapes take the whole drawable.
    for (glm::ivec2 d : {glm::ivec2(1080, 2340), glm::ivec2(1170, 2532), glm::ivec2(1536, 2048)}) {
        const ViewportRect r = letterboxViewport(d, fitCanvas(d, kCanvas));
        EXPECT_EQ(r, (ViewportRect{0, 0, d.x, d.y}));
    }
}

TEST(Letterbox, ANarrowerScreenSeesTheSameWidthAndMoreAboveAndBelow) {
    const float ref = 9.0f / 16.0f;
    EXPECT_FLOAT_EQ(fitFovY(60.0f, ref, ref), 60.0f);
    EXPECT_FLOAT_EQ(fitFovY(60.0f, 0.75f, ref), 60.0f); // a tablet sees more at the sides
    for (float aspect : {1080.0f / 2340.0f, 1170.0f / 2532.0f, 9.0f / 21.0f}) {
        const float fov = fitFovY(60.0f, aspect, ref);
        EXPECT_GT(fov, 60.0f);
        // The half-width of the view at unit distance is the reference's.
        const float halfWidth = std::tan(glm::radians(fov) * 0.5f) * aspect;
        EXPECT_NEAR(halfWidth, std::tan(glm::radians(30.0f)) * ref, 1e-5f);
    }
}

TEST(Letterbox, GlViewportYCountsFromTheBottom) {
    const ViewportRect r = letterboxViewport({1080, 2401}, kCanvas); // 240 bar on top, 241 below
    EXPECT_EQ(r.y, 240);
    EXPECT_EQ(glViewportY(r, 2401), 241);
}

struct PointCase {
    const char* name;
    glm::vec2 window;
    glm::vec2 canvas;
    bool inside;
};

TEST(Letterbox, MapsWindowPointsToCanvasPixels) {
    // A landscape 1280x720 window with a 2x drawable: viewport is 810x1440 at x = 875.
    const glm::ivec2 windowSize{1280, 720}, drawable{2560, 1440};
    // Here x = (2 * window.x - 875) * 1080 / 810, so 1200 gives 1525 * 4 / 3 = 2033.33. Points in
    // the bars keep their unclamped position, and the right edge at exactly 1080 already counts as
    // outside.
    const PointCase cases[] = {
        {"top-left corner of the canvas", {437.5f, 0.0f}, {0.0f, 0.0f}, true},
        {"centre", {640.0f, 360.0f}, {540.0f, 960.0f}, true},
        {"just inside bottom-right", {842.0f, 719.5f}, {1078.67f, 1918.67f}, true},
        {"right edge is outside", {842.5f, 360.0f}, {1080.0f, 960.0f}, false},
        {"left bar", {100.0f, 360.0f}, {-900.0f, 960.0f}, false},
        {"right bar", {1200.0f, 100.0f}, {2033.33f, 266.67f}, false},
    };
    for (const PointCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CanvasPoint p = windowToCanvas(c.window, windowSize, drawable, kCanvas);
        EXPECT_NEAR(p.pos.x, c.canvas.x, 0.02f);
        EXPECT_NEAR(p.pos.y, c.canvas.y, 0.02f);
        EXPECT_EQ(p.inside, c.inside);
    }
}

TEST(Letterbox, BarsAboveAndBelowAreOutside) {
    const ViewportRect vp = letterboxViewport({1080, 2400}, kCanvas);
    EXPECT_FALSE(drawableToCanvas({540.0f, 100.0f}, vp, kCanvas).inside);
    EXPECT_FALSE(drawableToCanvas({540.0f, 2300.0f}, vp, kCanvas).inside);
    // The viewport covers rows 240 to 2159, and its first row already belongs to the canvas.
    const CanvasPoint top = drawableToCanvas({540.0f, 240.0f}, vp, kCanvas);
    EXPECT_TRUE(top.inside);
    EXPECT_FLOAT_EQ(top.pos.y, 0.0f);
}

// Zero sizes must yield an outside point or an empty rectangle; for points only the flag is
// checked, so their position carries no promise.
TEST(Letterbox, DegenerateSizesMapToNothing) {
    EXPECT_FALSE(windowToCanvas({10.0f, 10.0f}, {0, 0}, {0, 0}, kCanvas).inside);
    EXPECT_EQ(letterboxViewport({100, 100}, {0.0f, 1920.0f}), ViewportRect{});
    EXPECT_FALSE(drawableToCanvas({0.0f, 0.0f}, ViewportRect{}, kCanvas).inside);
}

} // namespace
} // namespace eng

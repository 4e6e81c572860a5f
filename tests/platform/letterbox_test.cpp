#include "platform/letterbox.h"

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
        if (r.width > 1 && r.height > 1) {
            EXPECT_NEAR(static_cast<double>(r.width) / r.height, 9.0 / 16.0, 0.005);
        }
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
    const CanvasPoint top = drawableToCanvas({540.0f, 240.0f}, vp, kCanvas);
    EXPECT_TRUE(top.inside);
    EXPECT_FLOAT_EQ(top.pos.y, 0.0f);
}

TEST(Letterbox, DegenerateSizesMapToNothing) {
    EXPECT_FALSE(windowToCanvas({10.0f, 10.0f}, {0, 0}, {0, 0}, kCanvas).inside);
    EXPECT_EQ(letterboxViewport({100, 100}, {0.0f, 1920.0f}), ViewportRect{});
    EXPECT_FALSE(drawableToCanvas({0.0f, 0.0f}, ViewportRect{}, kCanvas).inside);
}

} // namespace
} // namespace eng

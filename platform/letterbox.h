#pragma once
// Fitting the portrait game canvas into whatever the window gives us. A portrait screen gets a
// canvas of its own shape (fitCanvas: the reference canvas made taller for a tall phone, wider for
// a tablet), so it fills the screen; other shapes get the largest centred rectangle of the
// canvas's aspect, with bars left/right (pillarbox) or top/bottom (letterbox). Pure functions, no
// GL or SDL; any thread.
#include <glm/glm.hpp>

namespace eng {

// A rectangle in drawable pixels, origin top-left, y down (flip with glViewportY for GL).
struct ViewportRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const ViewportRect&) const = default;
};

// The canvas rectangle inside a drawable of drawableSize pixels. Keeps the canvas aspect exactly
// (up to rounding to whole pixels) and centres it; the spare pixels of an odd split go to the
// right/bottom bar. An empty drawable or canvas gives an empty rectangle.
ViewportRect letterboxViewport(glm::ivec2 drawableSize, glm::vec2 canvasSize);

// The y to pass to glViewport/glScissor (origin bottom-left) for rect inside a drawable of
// drawableHeight pixels.
int glViewportY(const ViewportRect& rect, int drawableHeight);

// Portrait screens of these shapes (width / height) are filled without bars: from a 9:22 phone to a
// 3:4 tablet (together with the reference canvas's own shape).
constexpr float kTallestFilledAspect = 9.0f / 22.0f;
constexpr float kWidestFilledAspect = 3.0f / 4.0f;

// The canvas a drawable of drawableSize shows: the reference canvas with one side grown so that it
// has the drawable's shape (a taller screen gets more canvas height, a wider one more width; the
// other side stays the reference's, so nothing gets smaller). A landscape drawable, or a portrait
// one beyond the filled shapes, gets the nearest filled shape (the reference for landscape) and
// is letterboxed. An empty drawable, or a reference that is not portrait, gives the reference.
glm::vec2 fitCanvas(glm::ivec2 drawableSize, glm::vec2 referenceSize);

// The vertical field of view (degrees) that shows a canvas of `aspect` (width / height) as wide as
// fovYDegrees shows one of referenceAspect: a screen narrower than the reference sees the same
// width and more above and below; a wider one keeps fovYDegrees and sees more at the sides.
float fitFovY(float fovYDegrees, float aspect, float referenceAspect);

struct CanvasPoint {
    glm::vec2 pos{0.0f}; // canvas pixels, origin top-left; may lie outside the canvas
    bool inside = false; // false on the bars
};

// Maps a point in drawable pixels (origin top-left) to canvas pixels.
CanvasPoint drawableToCanvas(glm::vec2 drawablePos, const ViewportRect& viewport, glm::vec2 canvasSize);

// Maps a point in window coordinates (SDL's mouse coordinates, which on high-DPI screens are not
// drawable pixels) to canvas pixels.
CanvasPoint windowToCanvas(glm::vec2 windowPos, glm::ivec2 windowSize, glm::ivec2 drawableSize, glm::vec2 canvasSize);

} // namespace eng

#pragma once
// Fitting the portrait game canvas into whatever the window gives us: the largest centred rectangle
// of the canvas's aspect, with bars left/right (pillarbox) or top/bottom (letterbox). Pure
// functions, no GL or SDL; any thread.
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

/*
 * Sizes the canvas for a drawable, places it there and maps points back onto it. fitCanvas() picks
 * the canvas size, which letterboxViewport() then turns into a pixel rectangle. windowToCanvas()
 * recomputes that rectangle for pointer positions, so it must be given the same canvas size as the
 * drawing.
 */
#include "platform/letterbox.h"

#include <algorithm>
#include <cmath>

namespace eng {

ViewportRect letterboxViewport(glm::ivec2 drawableSize, glm::vec2 canvasSize) {
    if (drawableSize.x <= 0 || drawableSize.y <= 0 || canvasSize.x <= 0.0f || canvasSize.y <= 0.0f) return {};
    // The smaller ratio makes both sides fit. A 1080x1920 canvas in a 1920x1080 drawable scales by
    // 0.5625, giving 608x1080 at x = 656. The clamps keep a very thin canvas at least one pixel
    // wide and stop rounding from passing the drawable's edge.
    const double scale = std::min(drawableSize.x / static_cast<double>(canvasSize.x),
                                  drawableSize.y / static_cast<double>(canvasSize.y));
    ViewportRect r;
    r.width = std::clamp(static_cast<int>(std::lround(canvasSize.x * scale)), 1, drawableSize.x);
    r.height = std::clamp(static_cast<int>(std::lround(canvasSize.y * scale)), 1, drawableSize.y);
    r.x = (drawableSize.x - r.width) / 2;
    r.y = (drawableSize.y - r.height) / 2;
    return r;
}

glm::vec2 fitCanvas(glm::ivec2 drawableSize, glm::vec2 referenceSize) {
    if (drawableSize.x <= 0 || drawableSize.y <= 0 || referenceSize.x <= 0.0f || referenceSize.y <= 0.0f)
        return referenceSize;
    const float reference = referenceSize.x / referenceSize.y;
    if (reference > 1.0f || drawableSize.x > drawableSize.y) return referenceSize;
    const float screen = static_cast<float>(drawableSize.x) / static_cast<float>(drawableSize.y);
    // With a 1080x1920 reference (0.5625), a 1080x2400 screen gives 0.45 and a 1080x2400 canvas; a
    // 1536x2048 screen gives 0.75 and 1440x1920.
    const float aspect =
        std::clamp(screen, std::min(reference, kTallestFilledAspect), std::max(reference, kWidestFilledAspect));
    if (aspect < reference) return {referenceSize.x, referenceSize.x / aspect};
    return {referenceSize.y * aspect, referenceSize.y};
}

float fitFovY(float fovYDegrees, float aspect, float referenceAspect) {
    // The negated comparisons also catch NaN.
    if (!(aspect > 0.0f) || !(referenceAspect > 0.0f) || aspect >= referenceAspect) return fovYDegrees;
    // Half the visible width is tan(fovY / 2) * aspect, so keeping it constant scales the tangent,
    // not the angle: 90 degrees at half the reference aspect becomes about 126.9.
    const double half = std::tan(static_cast<double>(fovYDegrees) * 0.5 * 3.14159265358979323846 / 180.0);
    return static_cast<float>(2.0 * std::atan(half * referenceAspect / aspect) * 180.0 / 3.14159265358979323846);
}

int glViewportY(const ViewportRect& rect, int drawableHeight) { return drawableHeight - rect.y - rect.height; }

CanvasPoint drawableToCanvas(glm::vec2 drawablePos, const ViewportRect& viewport, glm::vec2 canvasSize) {
    CanvasPoint p;
    if (viewport.width <= 0 || viewport.height <= 0) return p;
    p.pos.x = (drawablePos.x - static_cast<float>(viewport.x)) * canvasSize.x / static_cast<float>(viewport.width);
    p.pos.y = (drawablePos.y - static_cast<float>(viewport.y)) * canvasSize.y / static_cast<float>(viewport.height);
    // The right and bottom edges are exclusive: x equal to the canvas width is already outside.
    p.inside = p.pos.x >= 0.0f && p.pos.y >= 0.0f && p.pos.x < canvasSize.x && p.pos.y < canvasSize.y;
    return p;
}

CanvasPoint windowToCanvas(glm::vec2 windowPos, glm::ivec2 windowSize, glm::ivec2 drawableSize, glm::vec2 canvasSize) {
    if (windowSize.x <= 0 || windowSize.y <= 0) return {};
    const glm::vec2 toDrawable = glm::vec2(drawableSize) / glm::vec2(windowSize);
    return drawableToCanvas(windowPos * toDrawable, letterboxViewport(drawableSize, canvasSize), canvasSize);
}

} // namespace eng

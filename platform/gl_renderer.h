#pragma once
// Draws a RenderList with OpenGL 3.3 core: the 3D scene and then the UI, both inside the
// letterboxed canvas rectangle of the drawable (black bars outside it).
//
// Colours in the list are linear; lighting, fog and blending of the scene happen on linear values
// and the result is written sRGB-encoded, so a colour of 1 stays 1 and 0.5 comes out as 188.
// The world is left-handed (+x right, +y up, +z forward); the eye is taken from the camera's view
// matrix. Same-looking items are drawn together with instancing: one draw call per (mesh,
// texture, mirrored) group for opaque items and per run of such items in the back-to-front order
// of the transparent ones (colour alpha < 1, no depth writes). Items casting a shadow get a soft
// blob on the ground plane y = 0 below them, fading with height; items lying flat on or under the
// ground (their top at y <= 0.02, e.g. the track itself) cast none.
//
// Needs the GL context of a Window current on the calling thread; create it after the Window and
// destroy it before. Main thread only.
#include "platform/render_list.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <glm/glm.hpp>
#include <memory>
#include <string>
#include <vector>

namespace eng {

// The passes of a frame, in drawing order.
// Compose puts an offscreen scene on screen (setSceneScale, setEdgeFilter).
enum class RenderPass : std::uint8_t { Clear, Opaque, Shadows, Transparent, Particles, Compose, Ui };
constexpr std::size_t kRenderPassCount = 7;
constexpr float kMinSceneScale = 0.25f;
const char* renderPassName(RenderPass pass); // "clear", "opaque", ...

// What the opaque pass draws, told apart by shape and place (for counting fragments): ground
// planes; items lying on the ground (their top at y <= 0.02: the track's floor and stripes);
// large items (an extent of 2 units or more: rails, walls, gates, big props); small round ones
// (cups, jewels, characters, crowns); small boxes and quads.
enum class DrawKind : std::uint8_t { Ground, OnGround, Large, SmallRound, SmallBox };
constexpr std::size_t kDrawKindCount = 5;
const char* drawKindName(DrawKind kind); // "ground", "on ground", ...

// With setFragmentCounting on: the opaque pass's fragments of each kind, those that passed the
// depth test (and so were shaded; an item drawn before what hides it is shaded all the same) and
// all that were rasterised inside the view (the item's whole area, hidden or not).
struct FragmentCounts {
    std::array<std::uint64_t, kDrawKindCount> shaded{};
    std::array<std::uint64_t, kDrawKindCount> rasterised{};
    std::array<int, kDrawKindCount> items{};
    std::array<std::uint64_t, kDrawKindCount> triangles{}; // sent to be drawn (before culling)
    std::uint64_t pixels = 0;                              // of the scene's viewport
    bool counted = false;                                  // false where the GL has no sample counting (the browser's)
};

struct FrameStats {
    int drawCalls = 0;  // GL draw calls of the last frame, scene and UI
    int items = 0;      // DrawItems drawn (those in view)
    int uiDraws = 0;    // UI entries drawn (rectangles and texts, the overlay counting as entries)
    double cpuMs = 0.0; // time spent inside draw(), without waiting for the GPU
    // With setPassTiming on: milliseconds of each pass, the GPU's work included (zero otherwise).
    std::array<double, kRenderPassCount> passMs{};
    // Without pass timing: the calling thread's milliseconds issuing each pass (what a software
    // GL's vertex stage and binning cost it, not the rasterising that follows the flush).
    std::array<double, kRenderPassCount> callMs{};
    float sceneScale = 1.0f;  // the fraction of the viewport's resolution the scene was drawn at
    FragmentCounts fragments; // with setFragmentCounting on
};

class GlRenderer {
public:
    // assetDir is where DrawItem and UiRect texture paths are looked up. nullptr (and *error set
    // when not null) when the shaders do not build. Missing fonts or textures are not errors:
    // they are logged once and drawn without.
    static std::unique_ptr<GlRenderer> create(std::string assetDir, std::string* error);
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // Draws one frame into the current framebuffer of drawableSize pixels (Window::drawableSize()).
    void draw(const RenderList& list, glm::ivec2 drawableSize);
    FrameStats stats() const;
    // Times every pass of the following frames, waiting for the GPU at the end of each (which
    // costs some speed: for benchmarks and the frame statistics page, off by default).
    void setPassTiming(bool on);
    // Counts the opaque pass's fragments in the following frames (FrameStats::fragments): every
    // opaque item is drawn on its own, twice, with a sample query round each, which costs many
    // times the frame. For benchmarks only; the picture is the same. Off by default.
    void setFragmentCounting(bool on);

    // The 3D scene's resolution as a fraction of the viewport's (kMinSceneScale to 1, 1 by default;
    // out-of-range values are clamped, NaN means 1). Below 1 the scene is drawn offscreen and
    // scaled up smoothly; the UI is always drawn at the full resolution, so text stays sharp.
    void setSceneScale(float scale);
    float sceneScale() const;
    // Smooths the scene's edges with a post-process filter (the scene is then drawn offscreen and
    // composed in one pass): anti-aliasing for where multisampling is dear, such as a browser
    // drawing in software. Off by default.
    void setEdgeFilter(bool on);
    // Waits until the GPU has carried out every command so far (for timing a draw).
    void finish();

    // The pixels of the frame just drawn (call before Window::swap), RGBA, the BOTTOM row first
    // (GL order; writePng flips). False when nothing was drawn yet.
    bool readPixels(std::vector<std::uint8_t>& rgba, glm::ivec2& size);

    // Rendered strings currently cached (see the text cache's eviction rules).
    std::size_t cachedTexts() const;

private:
    GlRenderer();
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace eng

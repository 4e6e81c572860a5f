// The renderer through SDL's offscreen driver (Mesa's llvmpipe on a machine without a GPU).
// Skipped when no GL 3.3 context can be had.
#include "platform/gl_renderer.h"
#include "platform/letterbox.h"
#include "platform/log.h"
#include "platform/png_writer.h"
#include "platform/window.h"

#include <SDL.h>
#include <SDL_image.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/string_cast.hpp>
#include <gtest/gtest.h>
#include <limits>
#include <link.h>
#include <map>

namespace eng {
namespace {

using Rgb = glm::ivec3;

// A camera at the origin looking along +z, with fog pushed out of the way.
RenderList cameraList() {
    RenderList list;
    list.hasCamera = true;
    list.camera.view = glm::mat4(1.0f);
    list.camera.fogStart = 400.0f;
    list.camera.fogEnd = 450.0f;
    return list;
}

DrawItem item(Mesh mesh, glm::vec3 at, glm::vec4 color, float scale = 1.0f) {
    DrawItem d;
    d.mesh = mesh;
    d.world = glm::scale(glm::translate(glm::mat4(1.0f), at), glm::vec3(scale));
    d.color = color;
    d.unlit = true;
    d.castsShadow = false;
    return d;
}

// Render-list colours are screen colours: an unlit one lands in the frame as it is.
int srgb8(float screen) { return static_cast<int>(std::lround(std::clamp(screen, 0.0f, 1.0f) * 255.0f)); }

Rgb srgb8(glm::vec4 c) { return {srgb8(c.r), srgb8(c.g), srgb8(c.b)}; }

bool near(Rgb a, Rgb b, int tolerance = 3) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// The GL driver keeps a few small allocations until it is unloaded, and it is unloaded before the
// leak check at exit runs, which then cannot say whose they were. Keeping the driver's modules
// loaded lets the check name them, so tests/lsan.supp can pass over exactly those and every other
// leak is still reported.
void keepGlDriverLoaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.find("/dri/") != std::string::npos || name.find("libgallium") != std::string::npos ||
                name.find("libLLVM") != std::string::npos || name.find("_mesa") != std::string::npos)
                dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

class RenderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WindowDesc desc;
        desc.width = 270;
        desc.height = 480;
        desc.offscreen = true;
        desc.msaaSamples = 0; // exact pixels for the checks
        std::string error;
        s_window = Window::create(desc, &error).release();
        if (s_window) {
            s_renderer = GlRenderer::create(CHAINRUNNER_TEST_DATA, &error).release();
            keepGlDriverLoaded();
            if (!s_renderer) {
                delete s_window;
                s_window = nullptr;
            }
        }
        s_error = error;
    }
    static void TearDownTestSuite() {
        delete s_renderer;
        delete s_window;
        s_renderer = nullptr;
        s_window = nullptr;
    }
    void SetUp() override {
        if (!s_renderer) GTEST_SKIP() << "no GL context: " << s_error;
    }

    // Draws and reads back; pixel() then addresses the image top-left first.
    void render(const RenderList& list) {
        size = s_window->drawableSize();
        s_renderer->draw(list, size);
        ASSERT_TRUE(s_renderer->readPixels(rgba, size));
    }
    Rgb pixel(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(size.y - 1 - y) * size.x + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }
    Rgb pixelAt(glm::vec2 fraction) const {
        return pixel(std::min(static_cast<int>(fraction.x * size.x), size.x - 1),
                     std::min(static_cast<int>(fraction.y * size.y), size.y - 1));
    }
    int countDifferent(glm::ivec2 min, glm::ivec2 max, Rgb background) const {
        int n = 0;
        for (int y = std::max(min.y, 0); y < std::min(max.y, size.y); ++y)
            for (int x = std::max(min.x, 0); x < std::min(max.x, size.x); ++x)
                n += !near(pixel(x, y), background, 8);
        return n;
    }

    // A label over the canvas rect (140, 800)-(940, 1000), where the text tests look for its ink.
    static UiDraw label(std::string text, float fontSize, bool bold) {
        UiDraw d;
        d.isText = true;
        d.text.min = {140.0f, 800.0f};
        d.text.max = {940.0f, 1000.0f};
        d.text.text = std::move(text);
        d.text.fontSize = fontSize;
        d.text.bold = bold;
        return d;
    }
    // A canvas point in the last render's pixels.
    glm::ivec2 onScreen(glm::vec2 canvasPoint, const RenderList& list) const {
        return glm::ivec2(canvasPoint * (static_cast<float>(size.x) / list.canvasSize.x));
    }

    static Window* s_window;
    static GlRenderer* s_renderer;
    static std::string s_error;
    std::vector<std::uint8_t> rgba;
    glm::ivec2 size{0};
};

Window* RenderTest::s_window = nullptr;
GlRenderer* RenderTest::s_renderer = nullptr;
std::string RenderTest::s_error;

TEST_F(RenderTest, UnlitCubeInFrontOfTheCameraFillsTheCentre) {
    RenderList list = cameraList();
    list.items.push_back(item(Mesh::Cube, {0.0f, 0.0f, 3.0f}, {1.0f, 0.0f, 0.0f, 1.0f}));
    render(list);
    EXPECT_EQ(pixelAt({0.5f, 0.5f}), Rgb(255, 0, 0));
    const Rgb clear = srgb8(list.camera.clearColor);
    for (glm::ivec2 corner :
         {glm::ivec2(0, 0), glm::ivec2(size.x - 1, 0), glm::ivec2(0, size.y - 1), glm::ivec2(size.x - 1, size.y - 1)})
        EXPECT_TRUE(near(pixel(corner.x, corner.y), clear)) << corner.x << "," << corner.y;
    EXPECT_EQ(s_renderer->stats().items, 1);
}

// Fog: between fogStart and fogEnd a pixel goes smoothly over to the clear colour, in linear
// light by its distance from the eye; meshes and particles alike.
TEST_F(RenderTest, FogBlendsTowardsTheClearColourByDistance) {
    const auto linear = [](float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); };
    const auto encode = [](float c) {
        return srgb8(c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f);
    };
    const glm::vec4 own(0.9f, 0.2f, 0.1f, 1.0f);
    struct Case {
        float distance, fog; // smoothstep(20, 60, distance)
    };
    for (const Case c :
         {Case{10.0f, 0.0f}, Case{30.0f, 0.15625f}, Case{40.0f, 0.5f}, Case{55.0f, 0.95703125f}, Case{80.0f, 1.0f}}) {
        SCOPED_TRACE(c.distance);
        RenderList list = cameraList();
        list.camera.fogStart = 20.0f;
        list.camera.fogEnd = 60.0f;
        const glm::vec4 fogColor = list.camera.clearColor;
        const auto expect = [&](glm::vec3 at) {
            Rgb e;
            for (int k = 0; k < 3; ++k)
                e[k] = encode(glm::mix(at[k], linear(fogColor[k]), c.fog));
            return e;
        };
        // The cube's front face at the distance, filling the middle of the view.
        list.items = {item(Mesh::Cube, {0.0f, 0.0f, c.distance + 0.5f}, own)};
        render(list);
        const glm::vec3 ownLinear(linear(own.r), linear(own.g), linear(own.b));
        EXPECT_TRUE(near(pixelAt({0.5f, 0.5f}), expect(ownLinear), 2)) << glm::to_string(pixelAt({0.5f, 0.5f}));
        // A particle there: its middle is a little whiter (0.35 of the way to white).
        list.items.clear();
        Particle spark;
        spark.position = {0.0f, 0.0f, c.distance};
        spark.color = own;
        spark.size = 0.3f * c.distance; // its middle on the centre pixel at every distance
        list.particles = {spark};
        render(list);
        EXPECT_TRUE(near(pixelAt({0.5f, 0.5f}), expect(glm::mix(ownLinear, glm::vec3(1.0f), 0.35f)), 2))
            << glm::to_string(pixelAt({0.5f, 0.5f}));
    }
}

TEST_F(RenderTest, WorldIsLeftHanded) {
    struct Case {
        const char* name;
        glm::vec3 at;
        glm::vec2 seenAt; // fraction of the image, top-left origin; negative: nowhere
    };
    const Case cases[] = {
        {"+x is on the right", {0.65f, 0.0f, 4.0f}, {0.75f, 0.5f}},
        {"-x is on the left", {-0.65f, 0.0f, 4.0f}, {0.25f, 0.5f}},
        {"+y is up", {0.0f, 1.15f, 4.0f}, {0.5f, 0.25f}},
        {"behind the camera is not drawn", {0.0f, 0.0f, -4.0f}, {-1.0f, -1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderList list = cameraList();
        list.items.push_back(item(Mesh::Sphere, c.at, {0.0f, 1.0f, 0.0f, 1.0f}));
        render(list);
        const int green = countDifferent({0, 0}, size, srgb8(list.camera.clearColor));
        if (c.seenAt.x < 0.0f) {
            EXPECT_EQ(green, 0);
        } else {
            EXPECT_EQ(pixelAt(c.seenAt), Rgb(0, 255, 0));
            EXPECT_FALSE(near(pixelAt(glm::vec2(1.0f) - c.seenAt), Rgb(0, 255, 0)));
        }
    }
}

TEST_F(RenderTest, QuadIsSeenFromItsFrontOnly) {
    // The quad faces -z, towards our camera; turned around it is culled. Cube faces are culled
    // the same way, so a cube seen from inside shows nothing.
    RenderList list = cameraList();
    list.items.push_back(item(Mesh::Quad, {0.0f, 0.0f, 3.0f}, {1.0f, 1.0f, 0.0f, 1.0f}));
    render(list);
    EXPECT_EQ(pixelAt({0.5f, 0.5f}), Rgb(255, 255, 0));

    list.items[0].world = glm::rotate(list.items[0].world, glm::radians(180.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    render(list);
    EXPECT_TRUE(near(pixelAt({0.5f, 0.5f}), srgb8(list.camera.clearColor)));

    list.items[0] = item(Mesh::Cube, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f, 1.0f}, 4.0f);
    render(list);
    EXPECT_TRUE(near(pixelAt({0.5f, 0.5f}), srgb8(list.camera.clearColor)));
}

TEST_F(RenderTest, MirroredItemsStayVisible) {
    RenderList list = cameraList();
    // A quad facing the camera, mirrored in x: still facing us, so it must not be culled.
    list.items.push_back(item(Mesh::Quad, {0.0f, 0.0f, 3.0f}, {1.0f, 0.0f, 1.0f, 1.0f}));
    list.items[0].world = glm::scale(list.items[0].world, glm::vec3(-1.0f, 1.0f, 1.0f));
    render(list);
    EXPECT_EQ(pixelAt({0.5f, 0.5f}), Rgb(255, 0, 255));
}

TEST_F(RenderTest, LightingBrightensFacesTowardsTheLight) {
    // A lit cube seen from above and in front: its top faces the light and is brighter than its
    // front, and neither is black or blown out to white.
    RenderList list = cameraList();
    list.camera.view = glm::lookAtLH(glm::vec3(0.0f, 3.0f, -3.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    DrawItem cube = item(Mesh::Cube, glm::vec3(0.0f), {0.2f, 0.4f, 0.9f, 1.0f}, 1.5f);
    cube.unlit = false;
    list.items.push_back(cube);
    list.lightDirection = {0.0f, -1.0f, 0.3f};
    render(list);
    const Rgb top = pixelAt({0.5f, 0.43f});
    const Rgb front = pixelAt({0.5f, 0.57f});
    EXPECT_GT(top.b, front.b);
    EXPECT_GT(front.b, 60);
    EXPECT_LT(top.r, 250);
}

TEST_F(RenderTest, TransparentItemsBlendTheSameWhateverTheListOrder) {
    RenderList list = cameraList();
    list.items.push_back(item(Mesh::Quad, {0.0f, 0.0f, 3.0f}, {1.0f, 0.0f, 0.0f, 0.5f}, 2.0f));
    list.items.push_back(item(Mesh::Quad, {0.0f, 0.0f, 6.0f}, {0.0f, 0.0f, 1.0f, 0.5f}, 4.0f));
    list.items.push_back(item(Mesh::Cube, {0.0f, 0.0f, 12.0f}, {0.0f, 1.0f, 0.0f, 1.0f}, 6.0f));
    render(list);
    const Rgb nearFirst = pixelAt({0.5f, 0.5f});
    std::reverse(list.items.begin(), list.items.end());
    render(list);
    const Rgb farFirst = pixelAt({0.5f, 0.5f});
    EXPECT_EQ(nearFirst, farFirst);
    // Red on top, over blue, over the green wall: every colour shows through.
    EXPECT_GT(nearFirst.r, nearFirst.b);
    EXPECT_GT(nearFirst.b, 0);
    EXPECT_GT(nearFirst.g, 0);
}

// Transparent items apart on screen share a call with their kind, whatever lies between them in
// depth; where they overlap, back to front wins over batching.
TEST_F(RenderTest, TransparentItemsApartOnScreenShareADrawCall) {
    RenderList list = cameraList();
    list.camera.clearColor = {0.0f, 0.0f, 0.0f, 1.0f};
    // Far to near: a cube on the left, a sphere in the middle, a cube on the right.
    list.items.push_back(item(Mesh::Cube, {-2.0f, 0.0f, 12.0f}, {1.0f, 0.0f, 0.0f, 0.5f}, 1.0f));
    list.items.push_back(item(Mesh::Sphere, {0.0f, 0.0f, 11.0f}, {0.0f, 1.0f, 0.0f, 0.5f}, 1.0f));
    list.items.push_back(item(Mesh::Cube, {2.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 1.0f, 0.5f}, 1.0f));
    render(list);
    EXPECT_EQ(s_renderer->stats().drawCalls, 2);
    const std::vector<std::uint8_t> apart = rgba;
    std::reverse(list.items.begin(), list.items.end());
    render(list);
    EXPECT_TRUE(rgba == apart);

    // A wide sphere over both cubes: each cube blends in its own turn around it.
    list.items[1].world = glm::scale(glm::translate(glm::mat4(1.0f), {0.0f, 0.0f, 11.0f}), glm::vec3(6.0f, 1.0f, 1.0f));
    render(list);
    EXPECT_EQ(s_renderer->stats().drawCalls, 3);
    const float halfWidthPerDepth = std::tan(glm::radians(30.0f)) * 270.0f / 480.0f;
    const Rgb left = pixelAt({0.5f - 0.5f * 2.0f / (11.5f * halfWidthPerDepth), 0.5f});
    EXPECT_GT(left.g, left.r); // the sphere, nearer, over the far cube
    const Rgb right = pixelAt({0.5f + 0.5f * 2.0f / (9.5f * halfWidthPerDepth), 0.5f});
    EXPECT_GT(right.b, right.g); // the near cube over the sphere
}

TEST_F(RenderTest, InstancingKeepsDrawCallsLow) {
    RenderList list = cameraList();
    for (int i = 0; i < 300; ++i)
        list.items.push_back(
            item(Mesh::Cube, {(i % 20) - 10.0f, (i / 20) - 7.0f, 30.0f}, {0.9f, 0.6f, 0.1f, 1.0f}, 0.5f));
    render(list);
    EXPECT_LE(s_renderer->stats().drawCalls, 2);
    EXPECT_EQ(s_renderer->stats().items, 300);

    // Shadows, a second mesh, a transparent run and particles add one call each.
    for (int i = 0; i < 300; ++i)
        list.items[i].castsShadow = true;
    for (int i = 0; i < 50; ++i)
        list.items[i].mesh = Mesh::Sphere;
    for (int i = 50; i < 80; ++i)
        list.items[i].color.a = 0.5f;
    list.particles.resize(40);
    render(list);
    EXPECT_LE(s_renderer->stats().drawCalls, 6);
}

TEST_F(RenderTest, UiTextDrawsInsideItsRect) {
    RenderList list; // UI only
    const UiDraw text = label("Tap to start", 96.0f, true);
    list.ui.push_back(text);
    render(list);
    const Rgb clear = srgb8(list.camera.clearColor);
    const glm::ivec2 min = onScreen(text.text.min, list), max = onScreen(text.text.max, list);
    EXPECT_GT(countDifferent(min, max, clear), 100);
    EXPECT_EQ(countDifferent({0, 0}, {size.x, min.y}, clear), 0);
    EXPECT_EQ(countDifferent({0, max.y}, size, clear), 0);
    EXPECT_EQ(s_renderer->stats().uiDraws, 1);

    // Left and right alignment move the ink to that side.
    auto inkCentreX = [&] {
        long sum = 0, n = 0;
        for (int y = min.y; y < max.y; ++y)
            for (int x = 0; x < size.x; ++x)
                if (!near(pixel(x, y), clear, 8)) sum += x, ++n;
        return n ? static_cast<float>(sum) / n / size.x : 0.5f;
    };
    const float centred = inkCentreX();
    list.ui[0].text.align = TextAlign::Left;
    render(list);
    EXPECT_LT(inkCentreX(), centred - 0.05f);
    list.ui[0].text.align = TextAlign::Right;
    render(list);
    EXPECT_GT(inkCentreX(), centred + 0.05f);
}

TEST_F(RenderTest, ItemsOutsideTheViewAreLeftOut) {
    RenderList list = cameraList();
    list.items.push_back(item(Mesh::Cube, {0.0f, 0.0f, 3.0f}, {1.0f, 0.0f, 0.0f, 1.0f}));
    list.items.push_back(item(Mesh::Cube, {0.0f, 0.0f, -5.0f}, {0.0f, 1.0f, 0.0f, 1.0f}));         // behind
    list.items.push_back(item(Mesh::Cube, {40.0f, 0.0f, 3.0f}, {0.0f, 0.0f, 1.0f, 1.0f}));         // far to the side
    list.items.push_back(item(Mesh::Plane, {0.0f, -1.0f, 3.0f}, {0.5f, 0.5f, 0.5f, 1.0f}, 20.0f)); // big, centre away
    render(list);
    EXPECT_EQ(s_renderer->stats().items, 2);
    EXPECT_EQ(pixelAt({0.5f, 0.5f}), Rgb(255, 0, 0));
}

TEST_F(RenderTest, AWorldWordKeepsItsProportionsOnAWideSign) {
    RenderList list = cameraList();
    list.camera.clearColor = {0.0f, 0.0f, 0.0f, 1.0f};
    // Facing the camera (quads face -z), three times as wide as high, 6 units ahead.
    DrawItem sign = item(Mesh::Quad, {0.0f, 0.0f, 6.0f}, {1.0f, 1.0f, 1.0f, 1.0f});
    sign.world = glm::scale(glm::translate(glm::mat4(1.0f), {0.0f, 0.0f, 6.0f}), glm::vec3(3.0f, 1.0f, 1.0f));
    sign.texture = "text:WW";
    list.items.push_back(sign);
    render(list);
    const Rgb clear(0, 0, 0);
    // The sign's half width in pixels.
    const float visibleHalf = 6.0f * std::tan(glm::radians(30.0f)) * 270.0f / 480.0f;
    const int half = static_cast<int>(1.5f / visibleHalf * 0.5f * static_cast<float>(size.x));
    const int cx = size.x / 2, top = size.y / 2 - 20, bottom = size.y / 2 + 20;
    // A word about half as wide as the sign: ink in the middle, none near the sign's ends, where a
    // word stretched to the sign would reach.
    EXPECT_GT(countDifferent({cx - half / 3, top}, {cx + half / 3, bottom}, clear), 50);
    EXPECT_EQ(countDifferent({cx - half * 9 / 10, top}, {cx - half * 3 / 4, bottom}, clear), 0);
    EXPECT_EQ(countDifferent({cx + half * 3 / 4, top}, {cx + half * 9 / 10, bottom}, clear), 0);
}

TEST_F(RenderTest, OutlinedTextInksAroundItsLetters) {
    RenderList list;
    const UiDraw text = label("GO", 120.0f, true);
    list.ui.push_back(text);
    const Rgb clear = srgb8(list.camera.clearColor);
    render(list);
    const glm::ivec2 min = onScreen(text.text.min, list), max = onScreen(text.text.max, list);
    const int plain = countDifferent(min, max, clear);
    list.ui[0].text.outline = 6.0f;
    list.ui[0].text.outlineColor = {1.0f, 0.0f, 0.0f, 1.0f};
    render(list);
    EXPECT_GT(countDifferent(min, max, clear), plain + plain / 4);
}

// An outlined label is drawn as one quad, and looks as its eight shifted copies drawn under the
// fill one by one did: but for a step of rounding when opaque, closely while it fades. Over a
// striped plate, at positions that fall differently on the drawable's pixels.
TEST_F(RenderTest, AnOutlinedLabelLooksLikeItsShiftedCopiesUnderTheFill) {
    struct Case {
        glm::vec2 min;
        float alpha;
        int tolerance; // per channel, anywhere
    };
    // Each copy lands a quarter pixel or more from a rounding tie, so the copies drawn on their
    // own round just as the label's do.
    const Case cases[] = {{{141.0f, 803.0f}, 1.0f, 3},
                          {{143.0f, 805.0f}, 1.0f, 3},
                          {{145.5f, 803.0f}, 1.0f, 3},
                          {{147.0f, 807.0f}, 0.6f, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.min.x);
        UiText label;
        label.min = c.min;
        label.max = c.min + glm::vec2(800.0f, 260.0f);
        label.text = "GO \u25b6 7!";
        label.fontSize = 150.0f;
        label.display = true;
        label.color = {1.0f, 0.8f, 0.1f, c.alpha};
        label.outline = 8.0f;
        label.outlineColor = {0.1f, 0.2f, 0.7f, 1.0f};
        RenderList list;
        for (int i = 0; i < 4; ++i) { // what shows through the edges
            UiDraw stripe;
            stripe.rect.min = {100.0f, 780.0f + 80.0f * static_cast<float>(i)};
            stripe.rect.max = {980.0f, 860.0f + 80.0f * static_cast<float>(i)};
            stripe.rect.color = i % 2 ? glm::vec4(0.9f, 0.9f, 0.9f, 1.0f) : glm::vec4(0.2f, 0.5f, 0.3f, 1.0f);
            list.ui.push_back(stripe);
        }
        UiDraw d;
        d.isText = true;
        d.text = label;
        list.ui.push_back(d);
        render(list);
        const std::vector<std::uint8_t> oneQuad = rgba;

        list.ui.pop_back();
        for (int i = 0; i < 8; ++i) {
            const float a = static_cast<float>(i) * 0.785398f;
            const glm::vec2 shift =
                glm::vec2(std::cos(a), std::sin(a)) * label.outline + glm::vec2(0.0f, label.outline * 0.5f);
            UiDraw copy = d;
            copy.text.min += shift;
            copy.text.max += shift;
            copy.text.outline = 0.0f;
            copy.text.color = label.outlineColor * glm::vec4(1.0f, 1.0f, 1.0f, c.alpha);
            list.ui.push_back(copy);
        }
        d.text.outline = 0.0f;
        list.ui.push_back(d);
        render(list);
        int worst = 0, outlined = 0;
        for (std::size_t i = 0; i < rgba.size(); i += 4)
            for (std::size_t k = 0; k < 3; ++k) {
                worst = std::max(worst, std::abs(int(rgba[i + k]) - int(oneQuad[i + k])));
                outlined += k == 2 && rgba[i + 2] > 100 && rgba[i] < 100; // the outline's blue
            }
        EXPECT_GT(outlined, 500);
        EXPECT_LE(worst, c.tolerance);
    }
}

// An outline too wide for any texture, or not a number, does not stop the label being drawn.
TEST_F(RenderTest, AnAbsurdOutlineStillDrawsItsLabel) {
    for (const float outline : {1e9f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
        SCOPED_TRACE(outline);
        RenderList list;
        UiDraw text = label("GO", 120.0f, false);
        text.text.outline = outline;
        list.ui.push_back(text);
        render(list);
        EXPECT_GT(
            countDifferent(onScreen(text.text.min, list), onScreen(text.text.max, list), srgb8(list.camera.clearColor)),
            50);
    }
}

TEST_F(RenderTest, UiRectsFillTheCanvasNotTheBars) {
    // A full-canvas rectangle in a landscape drawable covers the pillarboxed middle only; rounded
    // corners leave the very corner untouched.
    RenderList list;
    UiDraw rect;
    rect.rect.min = {0.0f, 0.0f};
    rect.rect.max = list.canvasSize;
    rect.rect.color = {1.0f, 1.0f, 1.0f, 1.0f};
    rect.rect.cornerRadius = 200.0f;
    list.ui.push_back(rect);
    const glm::ivec2 landscape{480, 270};
    s_renderer->draw(list, landscape);
    ASSERT_TRUE(s_renderer->readPixels(rgba, size));
    ASSERT_EQ(size, landscape);
    const ViewportRect vp = letterboxViewport(landscape, list.canvasSize);
    EXPECT_EQ(pixel(vp.x / 2, 135), Rgb(0, 0, 0));
    EXPECT_EQ(pixel(vp.x + vp.width + 5, 135), Rgb(0, 0, 0));
    EXPECT_EQ(pixel(vp.x + vp.width / 2, 135), Rgb(255, 255, 255));
    EXPECT_TRUE(near(pixel(vp.x + 1, 1), srgb8(list.camera.clearColor)));
}

// The scene under an opaque panel is not drawn, yet the panel's smoothed edge and rounded corners
// still blend over the scene (white over red keeps green and blue equal; over the sky they differ).
TEST_F(RenderTest, AnOpaquePanelsEdgesBlendOverTheScene) {
    RenderList list = cameraList();
    list.items.push_back(item(Mesh::Cube, {0.0f, 0.0f, 15.0f}, {1.0f, 0.0f, 0.0f, 1.0f}, 20.0f));
    UiDraw panel;
    panel.rect.min = {103.3f, 400.7f};
    panel.rect.max = {977.1f, 1500.2f};
    panel.rect.color = {1.0f, 1.0f, 1.0f, 1.0f};
    panel.rect.cornerRadius = 120.0f;
    list.ui.push_back(panel);
    for (const bool offscreen : {false, true}) {
        SCOPED_TRACE(offscreen ? "offscreen" : "straight to the screen");
        s_renderer->setEdgeFilter(offscreen);
        render(list);
        int red = 0, white = 0, notOverRed = 0;
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x) {
                const Rgb p = pixel(x, y);
                red += p == Rgb(255, 0, 0);
                white += p == Rgb(255, 255, 255);
                notOverRed += p.r < 253 || std::abs(p.g - p.b) > 2;
            }
        EXPECT_GT(red, 1000);
        EXPECT_GT(white, 1000);
        EXPECT_EQ(notOverRed, 0);
    }
    s_renderer->setEdgeFilter(false);
}

// A translucent rounded card, drawn in pieces (corners, rim, middle), shows no seam: its middle is
// one colour (no pixel blended twice or left out), its edges fade out across the pixel they cut,
// as each corner does along its curve. So does a pill, whose corners meet in the middle.
TEST_F(RenderTest, ATranslucentRoundedCardHasNoSeams) {
    struct Case {
        glm::vec2 min, max;
        float radius;
    };
    const Case cases[] = {{{101.3f, 402.1f}, {979.5f, 1497.7f}, 90.0f}, {{201.7f, 902.3f}, {861.1f, 1101.5f}, 99.6f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        RenderList list;
        list.camera.clearColor = {0.0f, 0.0f, 0.0f, 1.0f};
        UiDraw card;
        card.rect.min = c.min;
        card.rect.max = c.max;
        card.rect.color = {1.0f, 1.0f, 1.0f, 0.5f};
        card.rect.cornerRadius = c.radius;
        list.ui.push_back(card);
        render(list);
        const float s = static_cast<float>(size.x) / list.canvasSize.x;
        const glm::vec2 lo = card.rect.min * s, hi = card.rect.max * s;
        const float r = card.rect.cornerRadius * s;
        std::map<int, int> middle; // grey level: pixels
        int edges = 0, outside = 0;
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x) {
                const glm::vec2 p(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
                // Distance from the card's outline, negative inside.
                const glm::vec2 q = glm::abs(p - (lo + hi) * 0.5f) - (hi - lo) * 0.5f + r;
                const float d = glm::length(glm::max(q, 0.0f)) + std::min(std::max(q.x, q.y), 0.0f) - r;
                const int v = pixel(x, y).r;
                if (d < -1.0f)
                    ++middle[v];
                else if (d > 1.0f)
                    outside += v != 0;
                else
                    edges += v > 0 && v < 120;
            }
        ASSERT_EQ(middle.size(), 1u);
        EXPECT_NEAR(middle.begin()->first, 128, 1);
        EXPECT_EQ(outside, 0);
        EXPECT_GT(edges, static_cast<int>((hi.x - lo.x) / 2.0f)); // a soft rim, not a stair-stepped one
    }
}

// Quads that would leave no mark are not drawn. Buttons apart on screen share the draw calls of
// the first (its plate's, its label's), but what is drawn over a label stays over it.
TEST_F(RenderTest, InvisibleUiIsSkippedAndButtonsApartShareDrawCalls) {
    RenderList list;
    UiDraw plate;
    plate.rect.min = {140.0f, 800.0f};
    plate.rect.max = {940.0f, 1000.0f};
    plate.rect.color = {0.0f, 0.0f, 0.0f, 0.4f};
    plate.rect.cornerRadius = 40.0f;
    UiDraw label;
    label.isText = true;
    label.text.min = plate.rect.min;
    label.text.max = plate.rect.max;
    label.text.text = "GO";
    label.text.outline = 4.0f;
    label.text.color = {1.0f, 1.0f, 1.0f, 1.0f};
    list.ui = {plate, label};
    render(list);
    const int oneButton = s_renderer->stats().drawCalls;
    EXPECT_LE(oneButton, 3);
    EXPECT_EQ(s_renderer->stats().uiDraws, 2);
    const std::vector<std::uint8_t> shown = rgba;
    UiDraw hidden = plate, hiddenText = label;
    hidden.rect.color.a = 0.0f;
    hiddenText.text.color.a = 0.0f; // the outline fades with it
    list.ui = {plate, hidden, label, hiddenText};
    render(list);
    EXPECT_EQ(s_renderer->stats().uiDraws, 2);
    EXPECT_TRUE(rgba == shown);

    UiDraw plate2 = plate, label2 = label;
    for (glm::vec2* p : {&plate2.rect.min, &plate2.rect.max, &label2.text.min, &label2.text.max})
        p->y += 400.0f;
    list.ui = {plate, label, plate2, label2};
    render(list);
    EXPECT_EQ(s_renderer->stats().drawCalls, oneButton);

    // A red plate laid over the first label: the label's middle turns red, plate over text.
    UiDraw cover = plate2;
    cover.rect.min = {400.0f, 850.0f};
    cover.rect.max = {680.0f, 950.0f};
    cover.rect.color = {1.0f, 0.0f, 0.0f, 1.0f};
    cover.rect.cornerRadius = 0.0f;
    list.ui = {plate, label, cover, plate2, label2};
    render(list);
    int notRed = 0;
    for (int y = 213; y < 237; ++y)
        for (int x = 101; x < 169; ++x)
            notRed += pixel(x, y) != Rgb(255, 0, 0);
    EXPECT_EQ(notRed, 0);
}

TEST_F(RenderTest, TexturesLoadOnceAndMissingOnesAreLoggedOnce) {
    // An image written by writePng, then drawn on a quad and on a UI rectangle.
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "render_test_assets";
    std::filesystem::create_directories(dir);
    std::vector<std::uint8_t> image(4 * 4 * 4);
    for (std::size_t i = 0; i < image.size(); i += 4)
        image[i] = 40, image[i + 1] = 200, image[i + 2] = 90, image[i + 3] = 255;
    std::string error;
    ASSERT_TRUE(writePng(dir / "green.png", image, {4, 4}, &error)) << error;

    auto renderer = GlRenderer::create(dir.string(), &error);
    ASSERT_TRUE(renderer) << error;
    RenderList list = cameraList();
    DrawItem quad = item(Mesh::Quad, {0.0f, 0.0f, 3.0f}, glm::vec4(1.0f));
    quad.texture = "green.png";
    list.items.push_back(quad);
    DrawItem missing = item(Mesh::Quad, {0.0f, 1.0f, 3.0f}, {1.0f, 0.0f, 0.0f, 1.0f}, 0.5f);
    missing.texture = "no_such_image.png";
    list.items.push_back(missing);

    log().clear();
    for (int frame = 0; frame < 2; ++frame)
        renderer->draw(list, s_window->drawableSize());
    ASSERT_TRUE(renderer->readPixels(rgba, size));
    EXPECT_TRUE(near(pixelAt({0.5f, 0.5f}), Rgb(40, 200, 90), 4));
    EXPECT_EQ(pixelAt({0.5f, 0.5f - 0.34f}), Rgb(255, 0, 0)); // untextured in its own colour
    int mentions = 0;
    for (const std::string& line : log().lines())
        mentions += line.find("no_such_image.png") != std::string::npos;
    EXPECT_EQ(mentions, 1);
}

// SDL events pushed into the queue come back as InputEvents mapped onto the canvas.
TEST_F(RenderTest, WindowTranslatesSdlEvents) {
    s_window->setCanvasSize({1080, 1920});
    std::vector<InputEvent> events;
    s_window->pollEvents(events); // drain whatever start-up left
    events.clear();
    const glm::ivec2 ws = s_window->windowSize();
    ASSERT_EQ(s_window->drawableSize(), ws); // offscreen has no high-DPI scaling

    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = ws.x / 2;
    e.button.y = ws.y / 4;
    SDL_PushEvent(&e);
    e.button.which = SDL_TOUCH_MOUSEID; // SDL's mouse copy of a touch: dropped, the touch itself counts
    SDL_PushEvent(&e);
    e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_RIGHT; // only the left button points
    SDL_PushEvent(&e);
    e = {};
    e.type = SDL_FINGERUP;
    e.tfinger.fingerId = 7;
    e.tfinger.x = 1.0f;
    e.tfinger.y = 0.5f;
    SDL_PushEvent(&e);
    e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_a;
    SDL_PushEvent(&e);
    e.key.repeat = 1; // held key: dropped
    SDL_PushEvent(&e);
    e = {};
    e.type = SDL_KEYUP;
    e.key.keysym.sym = SDLK_q;
    SDL_PushEvent(&e);
    e = {};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);

    s_window->pollEvents(events);
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].type, InputEvent::Type::PointerDown);
    EXPECT_EQ(events[0].pointerId, InputEvent::kMousePointer);
    EXPECT_NEAR(events[0].canvasPos.x, 540.0f, 4.0f);
    EXPECT_NEAR(events[0].canvasPos.y, 480.0f, 4.0f);
    EXPECT_TRUE(events[0].insideCanvas);
    EXPECT_EQ(events[1].type, InputEvent::Type::PointerUp);
    EXPECT_EQ(events[1].pointerId, 7);
    EXPECT_NEAR(events[1].canvasPos.x, 1080.0f, 0.5f);
    EXPECT_FALSE(events[1].insideCanvas); // the right edge itself is past the last pixel
    EXPECT_EQ(events[2].type, InputEvent::Type::KeyDown);
    EXPECT_EQ(events[2].keyCode(), Key::A);
    EXPECT_EQ(events[3].type, InputEvent::Type::KeyUp);
    EXPECT_EQ(events[3].keyCode(), Key::Other);
    EXPECT_EQ(events[4].type, InputEvent::Type::Quit);
}

// A small stretch of track as the game shows it, saved for a look: render_demo.png in the test
// temp folder (/tmp unless TEST_TMPDIR says otherwise).
RenderList demoList() {
    RenderList list;
    list.hasCamera = true;
    const glm::vec3 eye(0.0f, 6.5f, -9.0f);
    list.camera.position = eye;
    list.camera.view = glm::lookAtLH(eye, glm::vec3(0.0f, 0.0f, 9.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    auto add = [&](Mesh mesh, glm::vec3 at, glm::vec3 scale, glm::vec4 color, bool shadow = true) {
        DrawItem d;
        d.mesh = mesh;
        d.world = glm::scale(glm::translate(glm::mat4(1.0f), at), scale);
        d.color = color;
        d.castsShadow = shadow;
        list.items.push_back(d);
    };
    for (int i = 0; i < 12; ++i) {
        const glm::vec4 tile = i % 2 ? glm::vec4(0.93f, 0.9f, 0.86f, 1.0f) : glm::vec4(0.85f, 0.82f, 0.78f, 1.0f);
        add(Mesh::Cube, {0.0f, -0.25f, i * 8.0f}, {6.0f, 0.5f, 8.0f}, tile);
        add(Mesh::Cube, {-3.2f, 0.2f, i * 8.0f}, {0.4f, 0.4f, 8.0f}, {1.0f, 0.45f, 0.55f, 1.0f});
        add(Mesh::Cube, {3.2f, 0.2f, i * 8.0f}, {0.4f, 0.4f, 8.0f}, {1.0f, 0.45f, 0.55f, 1.0f});
    }
    add(Mesh::Plane, {0.0f, -1.5f, 40.0f}, {30.0f, 1.0f, 30.0f}, {0.35f, 0.75f, 0.45f, 1.0f}, false);
    for (int i = 0; i < 5; ++i) // the runner's chain of cups
        add(Mesh::Cylinder, {0.0f, 0.45f, -1.0f * i}, {0.7f, 0.45f, 0.7f}, {1.0f, 0.78f, 0.1f, 1.0f});
    for (int i = 0; i < 6; ++i)
        add(Mesh::Sphere, {-1.6f + (i % 3) * 1.6f, 0.5f, 10.0f + (i / 3) * 2.0f}, glm::vec3(0.8f),
            {0.2f, 0.6f, 1.0f, 1.0f});
    add(Mesh::Cube, {-1.5f, 1.5f, 18.0f}, {2.8f, 3.0f, 0.3f}, {0.2f, 0.9f, 0.4f, 0.55f});
    add(Mesh::Cube, {1.5f, 1.5f, 18.0f}, {2.8f, 3.0f, 0.3f}, {1.0f, 0.3f, 0.3f, 0.55f});
    add(Mesh::Cube, {0.0f, 0.35f, 28.0f}, {5.5f, 0.3f, 0.3f}, {0.95f, 0.35f, 0.1f, 1.0f});
    add(Mesh::Capsule, {-2.4f, 1.0f, 34.0f}, {0.6f, 0.5f, 0.6f}, {0.7f, 0.4f, 1.0f, 1.0f});
    for (int i = 0; i < 24; ++i)
        list.particles.push_back(
            {glm::vec3(-1.6f + 0.15f * (i % 6), 1.0f + 0.2f * (i / 6), 9.0f), {1.0f, 0.85f, 0.3f, 0.9f}, 0.25f});

    UiDraw pill;
    pill.rect.min = {340.0f, 60.0f};
    pill.rect.max = {740.0f, 170.0f};
    pill.rect.color = {0.0f, 0.0f, 0.0f, 0.35f};
    pill.rect.cornerRadius = 55.0f;
    list.ui.push_back(pill);
    UiDraw score;
    score.isText = true;
    score.text.min = pill.rect.min;
    score.text.max = pill.rect.max;
    score.text.text = "1250";
    score.text.fontSize = 72.0f;
    score.text.bold = true;
    score.text.color = glm::vec4(1.0f);
    list.ui.push_back(score);
    UiDraw button;
    button.rect.min = {240.0f, 1640.0f};
    button.rect.max = {840.0f, 1790.0f};
    button.rect.color = {1.0f, 0.5f, 0.05f, 1.0f};
    button.rect.cornerRadius = 75.0f;
    list.ui.push_back(button);
    UiDraw label = score;
    label.text.min = button.rect.min;
    label.text.max = button.rect.max;
    label.text.text = "Level 3";
    label.text.fontSize = 64.0f;
    list.ui.push_back(label);
    list.overlay = "fps 60.0  draws 9\nitems 57";
    return list;
}

TEST_F(RenderTest, DemoFrameLooksLikeTheGame) {
    RenderList list = demoList();
    render(list);
    // Sky at the top, a light track below, its tiles told apart by their shading.
    EXPECT_TRUE(near(pixelAt({0.5f, 0.02f}), srgb8(list.camera.clearColor), 12));
    const Rgb track = pixelAt({0.3f, 0.65f});
    EXPECT_GT(std::min({track.r, track.g, track.b}), 150);
    EXPECT_LE(s_renderer->stats().drawCalls, 12);
    const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) / "render_demo.png";
    std::string error;
    EXPECT_TRUE(writePng(path, rgba, size, &error)) << error;
}

// Ground planes a little above a wide one (the side lawns over a level's base) are in front of it
// wherever both show, whichever centre is nearer: each screen pixel of ground is shaded once. The
// count itself leaves the picture as it was.
TEST_F(RenderTest, OverlappingGroundPlanesAreShadedOnceAndCountingKeepsThePicture) {
    RenderList list = cameraList();
    list.camera.view = glm::lookAtLH(glm::vec3(0.0f, 6.0f, -2.0f), glm::vec3(0.0f, 0.0f, 8.0f), glm::vec3(0, 1, 0));
    DrawItem wide = item(Mesh::Plane, {0.0f, -0.4f, 6.0f}, {0.8f, 0.7f, 0.9f, 1.0f}, 30.0f); // nearer centre
    DrawItem lawn = item(Mesh::Plane, {-4.0f, -0.35f, 40.0f}, {0.5f, 0.8f, 0.4f, 1.0f});
    lawn.world = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(-4.0f, -0.35f, 40.0f)), {0.8f, 1.0f, 8.0f});
    list.items = {wide, lawn};
    DrawItem cup = item(Mesh::Cylinder, {1.0f, 0.3f, 8.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, 0.6f);
    DrawItem rail = item(Mesh::Cube, {3.0f, 0.2f, 10.0f}, {0.9f, 0.3f, 0.3f, 1.0f});
    rail.world = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(3.0f, 0.2f, 10.0f)), {0.3f, 0.4f, 12.0f});
    DrawItem floor = item(Mesh::Cube, {0.0f, -0.3f, 10.0f}, {0.6f, 0.8f, 1.0f, 1.0f});
    floor.world = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, -0.3f, 10.0f)), {4.0f, 0.6f, 12.0f});
    DrawItem post = item(Mesh::Cube, {-1.0f, 0.25f, 7.0f}, {0.3f, 0.3f, 0.3f, 1.0f}, 0.4f);
    list.items.insert(list.items.end(), {cup, rail, floor, post});
    render(list);
    const std::vector<std::uint8_t> plain = rgba;

    s_renderer->setFragmentCounting(true);
    render(list);
    s_renderer->setFragmentCounting(false);
    const FragmentCounts c = s_renderer->stats().fragments;
    EXPECT_EQ(rgba, plain);
    ASSERT_TRUE(c.counted);
    EXPECT_EQ(c.pixels, static_cast<std::uint64_t>(size.x) * static_cast<std::uint64_t>(size.y));
    const auto at = [](const auto& a, DrawKind k) { return a[static_cast<std::size_t>(k)]; };
    for (DrawKind k :
         {DrawKind::Ground, DrawKind::OnGround, DrawKind::Large, DrawKind::SmallRound, DrawKind::SmallBox}) {
        SCOPED_TRACE(drawKindName(k));
        EXPECT_EQ(at(c.items, k), k == DrawKind::Ground ? 2 : 1);
        EXPECT_GT(at(c.shaded, k), 0u);
        EXPECT_LE(at(c.shaded, k), at(c.rasterised, k));
        EXPECT_GT(at(c.triangles, k), 0u);
    }
    // The lawn lies over the wide plane (both rasterised there) and neither hides much of the
    // other's share of the screen, so the ground is shaded once per pixel it shows in.
    const double ground = static_cast<double>(at(c.shaded, DrawKind::Ground)) / static_cast<double>(c.pixels);
    const double groundArea = static_cast<double>(at(c.rasterised, DrawKind::Ground)) / static_cast<double>(c.pixels);
    EXPECT_GT(groundArea, 1.15);
    EXPECT_LE(ground, 1.0);
    EXPECT_GT(ground, 0.5);
}

// Round items small on screen are drawn with ever coarser meshes; every level covers about the
// round outline's area (the coarsest ones are pushed out to keep it), so small items do not
// shrink. Many items at sub-pixel offsets average out the pixel grid.
TEST_F(RenderTest, SmallRoundItemsKeepTheirSizeAtEveryLevelOfDetail) {
    const float pixelsPerUnit = static_cast<float>(s_window->drawableSize().y) * 0.5f / std::tan(glm::radians(30.0f));
    const Rgb clear = srgb8(cameraList().camera.clearColor);
    for (float radius : {1.5f, 2.0f, 3.0f, 4.5f, 7.0f, 15.0f, 30.0f, 60.0f}) {
        SCOPED_TRACE(radius);
        RenderList list = cameraList();
        const float depth = 20.0f;
        const float spacing = (2.0f * radius + 4.0f) * depth / pixelsPerUnit; // world units apart
        const int across =
            std::max(1, static_cast<int>(static_cast<float>(size.x > 0 ? size.x : 270) / (2.0f * radius + 4.0f)));
        const int rows = std::max(1, static_cast<int>(480.0f / (2.0f * radius + 4.0f)));
        const int n = std::min(across * rows, 40);
        for (int i = 0; i < n; ++i) {
            const float jitter = 0.37f * static_cast<float>(i % 7) / 7.0f;
            const glm::vec3 at(
                (static_cast<float>(i % across) - 0.5f * static_cast<float>(across - 1) + jitter) * spacing,
                (static_cast<float>(i / across) - 0.5f * static_cast<float>(rows - 1) + jitter) * spacing, depth);
            DrawItem ball = item(Mesh::Sphere, at, {0.9f, 0.2f, 0.2f, 1.0f}, 2.0f * radius * depth / pixelsPerUnit);
            // Tipped towards the camera: seen from above at 50 degrees, as the chase cameras see
            // the chain.
            ball.world = glm::rotate(ball.world, glm::radians(-50.0f), glm::vec3(1.0f, 0.0f, 0.0f));
            list.items.push_back(ball);
        }
        render(list);
        const double covered = countDifferent({0, 0}, size, clear);
        const double round = n * glm::pi<double>() * radius * radius;
        EXPECT_NEAR(covered / round, 1.0, 0.05);
    }
}

// Flat faces without an image take the highlight and the rim to first order around their own
// colour; the textured program shades the whole curve per pixel. A white image makes the two
// the same colour: they agree within a few steps all over a plane with its highlight in view.
TEST_F(RenderTest, FlatFacesShadeLikeTheFullCurveWithTheirHighlight) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "render_test_white";
    std::filesystem::create_directories(dir);
    std::vector<std::uint8_t> white(4 * 4 * 4, 255);
    std::string error;
    ASSERT_TRUE(writePng(dir / "white.png", white, {4, 4}, &error)) << error;
    auto renderer = GlRenderer::create(dir.string(), &error);
    ASSERT_TRUE(renderer) << error;

    RenderList list = cameraList();
    list.camera.view = glm::lookAtLH(glm::vec3(0.0f, 3.0f, -3.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    list.lightDirection = {0.0f, -1.0f, -1.0f}; // mirrored into the eye at the centre of the view
    DrawItem ground = item(Mesh::Plane, glm::vec3(0.0f), {0.8f, 0.7f, 0.94f, 1.0f}, 4.0f);
    ground.unlit = false;
    list.items = {ground};
    auto draw = [&] {
        renderer->draw(list, s_window->drawableSize());
        EXPECT_TRUE(renderer->readPixels(rgba, size));
        return rgba;
    };
    const std::vector<std::uint8_t> flat = draw();
    const Rgb highlight = pixelAt({0.5f, 0.5f}), away = pixelAt({0.5f, 0.95f});
    list.items[0].texture = "white.png";
    const std::vector<std::uint8_t> full = draw();
    int worst = 0;
    for (std::size_t i = 0; i < flat.size(); ++i)
        worst = std::max(worst, std::abs(flat[i] - full[i]));
    EXPECT_LE(worst, 4);
    // The highlight shows (and is what the two had to agree on).
    EXPECT_GT(highlight.r + highlight.g, away.r + away.g + 20);
}

// A full-screen flat layer at the bottom of the UI dims the scene as blending it over would,
// whether the scene is drawn straight to the screen or offscreen (within the rounding of the
// scene's 8-bit picture, which the layer no longer blends over).
TEST_F(RenderTest, AFullScreenDimmingLayerDarkensEveryPixelOfTheScene) {
    RenderList list = demoList();
    list.overlay.clear();
    UiDraw dim;
    dim.rect.min = {0.0f, 0.0f};
    dim.rect.max = list.canvasSize;
    dim.rect.color = {0.1f, 0.12f, 0.22f, 0.55f};
    for (const bool offscreen : {false, true}) {
        SCOPED_TRACE(offscreen ? "offscreen" : "straight to the screen");
        s_renderer->setEdgeFilter(offscreen);
        list.ui.clear();
        render(list);
        const std::vector<std::uint8_t> scene = rgba;
        list.ui.push_back(dim);
        render(list);
        int off = 0;
        for (std::size_t i = 0; i < rgba.size(); i += 4)
            for (std::size_t k = 0; k < 3; ++k) {
                const float want = dim.rect.color[static_cast<glm::length_t>(k)] * 255.0f * dim.rect.color.a +
                                   scene[i + k] * (1.0f - dim.rect.color.a);
                off += std::abs(rgba[i + k] - want) > 2.5f; // the scene's own rounding, blended over
            }
        EXPECT_EQ(off, 0);
    }
    s_renderer->setEdgeFilter(false);

    // Two layers stack; what is drawn before a layer lies under it too.
    UiDraw before;
    before.rect.min = {100.0f, 100.0f};
    before.rect.max = {500.0f, 500.0f};
    before.rect.color = {1.0f, 1.0f, 1.0f, 1.0f};
    UiDraw opaque = dim;
    opaque.rect.color = {0.0f, 0.0f, 1.0f, 1.0f};
    UiDraw half = dim;
    half.rect.color = {1.0f, 0.0f, 0.0f, 0.5f};
    struct Case {
        std::vector<UiDraw> ui;
        Rgb everywhere;
    };
    for (const Case& c : {Case{{opaque, half}, Rgb(128, 0, 128)}, Case{{before, opaque}, Rgb(0, 0, 255)}}) {
        list.ui = c.ui;
        render(list);
        EXPECT_EQ(countDifferent({0, 0}, size, c.everywhere), 0);
        EXPECT_EQ(s_renderer->stats().uiDraws, 2);
    }
}

TEST(PngWriter, WritesTopRowFirst) {
    // Two rows in GL order: the first (red) is the bottom of the picture.
    const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255};
    const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) / "png_writer_test.png";
    std::string error;
    ASSERT_TRUE(writePng(path, rgba, {2, 2}, &error)) << error;
    SDL_Surface* loaded = IMG_Load(path.string().c_str());
    ASSERT_NE(loaded, nullptr) << IMG_GetError();
    SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    ASSERT_NE(s, nullptr);
    const auto* px = static_cast<const std::uint8_t*>(s->pixels);
    EXPECT_EQ(px[2], 255);            // top row blue
    EXPECT_EQ(px[s->pitch + 0], 255); // bottom row red
    SDL_FreeSurface(s);

    EXPECT_FALSE(writePng(path, rgba, {3, 2}, &error));
    EXPECT_NE(error.find("bytes"), std::string::npos);
    EXPECT_FALSE(writePng(path.parent_path() / "no_such_dir" / "x.png", rgba, {2, 2}, &error));
}

} // namespace
} // namespace eng

namespace eng {
namespace {

// The scene drawn smaller and scaled up, or through the edge filter: the same picture in its flat
// areas, edges kept in place, the UI over it still at full resolution.
TEST_F(RenderTest, ASmallerOrFilteredSceneKeepsThePictureAndTheUiSharp) {
    RenderList list = cameraList();
    list.items.push_back(item(Mesh::Cube, {0.0f, 0.0f, 3.0f}, {1.0f, 0.0f, 0.0f, 1.0f}));
    UiDraw bar; // a line a few pixels thick: scaled up from a smaller picture it would smear
    bar.rect.min = {0.0f, 100.0f};
    bar.rect.max = {1080.0f, 106.0f};
    bar.rect.color = {0.0f, 0.0f, 1.0f, 1.0f};
    list.ui.push_back(bar);
    render(list);
    const std::vector<std::uint8_t> full = rgba;
    int barRow = -1;
    for (int y = 0; y < size.y && barRow < 0; ++y)
        if (pixel(size.x / 2, y) == Rgb(0, 0, 255)) barRow = y;
    ASSERT_GE(barRow, 0);
    struct Case {
        float scale;
        bool edge;
    };
    for (const Case c : {Case{0.5f, false}, Case{1.0f, true}, Case{0.5f, true}}) {
        s_renderer->setSceneScale(c.scale);
        s_renderer->setEdgeFilter(c.edge);
        render(list);
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << (c.edge ? " with the edge filter" : ""));
        EXPECT_FLOAT_EQ(s_renderer->stats().sceneScale, c.scale);
        EXPECT_EQ(pixelAt({0.5f, 0.5f}), Rgb(255, 0, 0));
        EXPECT_TRUE(near(pixel(0, size.y - 1), srgb8(list.camera.clearColor)));
        EXPECT_EQ(pixel(size.x / 2, barRow), Rgb(0, 0, 255));
        // Outside a band along the cube's outline every pixel is as at full resolution.
        int differ = 0;
        for (std::size_t i = 0; i < rgba.size(); ++i)
            differ += std::abs(rgba[i] - full[i]) > 8;
        EXPECT_LT(differ, static_cast<int>(rgba.size() / 50));
    }
    s_renderer->setSceneScale(std::nanf(""));
    EXPECT_EQ(s_renderer->sceneScale(), 1.0f);
    s_renderer->setSceneScale(0.01f);
    EXPECT_EQ(s_renderer->sceneScale(), kMinSceneScale);
    s_renderer->setSceneScale(1.0f);
    s_renderer->setEdgeFilter(false);
}

} // namespace
} // namespace eng

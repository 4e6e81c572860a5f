// Frame time of the renderer on a level-sized list, offscreen (llvmpipe on a machine without a
// GPU, so these are CPU-rasterised worst cases). glFinish is inside the timed region.
#include "platform/gl_renderer.h"
#include "platform/window.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>
#include <string>

namespace {

using namespace eng;

// About 16.67 ms, the time one frame may take at 60 Hz. The vs16.7ms counter is the mean frame
// time divided by this, so a value above 1 means the average frame missed 60 Hz.
constexpr double kFrameBudgetMs = 1000.0 / 60.0;

// The matrix is translation times scale, so a mesh is scaled about its own origin first and then
// moved. The position is therefore in world units whatever the scale.
DrawItem make(Mesh mesh, glm::vec3 at, glm::vec3 scale, glm::vec4 color, bool shadow = true) {
    DrawItem d;
    d.mesh = mesh;
    d.world = glm::scale(glm::translate(glm::mat4(1.0f), at), scale);
    d.color = color;
    d.castsShadow = shadow;
    return d;
}

UiDraw rect(glm::vec2 min, glm::vec2 max, glm::vec4 color, float radius) {
    UiDraw d;
    d.rect.min = min;
    d.rect.max = max;
    d.rect.color = color;
    d.rect.cornerRadius = radius;
    return d;
}

// Takes the same corner pair as the plate it belongs to, so a caption and its background share one
// box.
UiDraw label(glm::vec2 min, glm::vec2 max, std::string text, float size, bool bold = true) {
    UiDraw d;
    d.isText = true;
    d.text.min = min;
    d.text.max = max;
    d.text.text = std::move(text);
    d.text.fontSize = size;
    d.text.bold = bold;
    d.text.color = glm::vec4(1.0f);
    return d;
}

// About 330 items over 40 track segments, as a long level looks from the runner's camera.
RenderList levelList() {
    // The loops below add up to 327 items: 1 ground plane, 120 track pieces, 80 tree parts, 12
    // chained cups, 45 loose cups, 24 gate halves and 45 hurdle parts. Changing a loop count
    // changes the load, so timings no longer compare with earlier runs.
    RenderList list;
    list.hasCamera = true;
    const glm::vec3 eye(0.0f, 6.5f, -9.0f);
    list.camera.position = eye;
    // Left-handed view: +z runs ahead down the track, and the eye at z = -9 looks forward to z =
    // 9.
    list.camera.view = glm::lookAtLH(eye, glm::vec3(0.0f, 0.0f, 9.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    auto& items = list.items;
    items.push_back(make(Mesh::Plane, {0.0f, -1.5f, 150.0f}, {40.0f, 1.0f, 40.0f}, {0.35f, 0.75f, 0.45f, 1.0f}, false));
    for (int i = 0; i < 40; ++i) {
        const float z = i * 8.0f;
        // The z scale equals the 8 unit spacing of the segments, whose centres run from z = 0 to
        // 312.
        items.push_back(make(Mesh::Cube, {0.0f, -0.25f, z}, {6.0f, 0.5f, 8.0f},
                             i % 2 ? glm::vec4(0.93f, 0.9f, 0.86f, 1.0f) : glm::vec4(0.85f, 0.82f, 0.78f, 1.0f)));
        items.push_back(make(Mesh::Cube, {-3.2f, 0.2f, z}, {0.4f, 0.4f, 8.0f}, {1.0f, 0.45f, 0.55f, 1.0f}));
        items.push_back(make(Mesh::Cube, {3.2f, 0.2f, z}, {0.4f, 0.4f, 8.0f}, {1.0f, 0.45f, 0.55f, 1.0f}));
        // Trees beside the track, every other segment: trunk and crown.
        for (float side : {-5.0f, 5.0f}) {
            // Skips both sides of an odd segment, which leaves 20 segments with two trees each.
            if (i % 2) continue;
            items.push_back(make(Mesh::Capsule, {side, 0.0f, z + 2.0f}, {0.3f, 0.8f, 0.3f}, {0.5f, 0.3f, 0.15f, 1.0f}));
            items.push_back(make(Mesh::Sphere, {side, 1.2f, z + 2.0f}, glm::vec3(1.4f), {0.2f, 0.7f, 0.3f, 1.0f}));
        }
    }
    // Trails back from z = 0 towards the camera; the last cup, at z = -9.9, lies behind the eye.
    for (int i = 0; i < 12; ++i) // the chain of cups
        items.push_back(make(Mesh::Cylinder, {0.0f, 0.45f, -0.9f * i}, {0.7f, 0.45f, 0.7f}, {1.0f, 0.78f, 0.1f, 1.0f}));
    // i % 3 cycles the cups through x = -2, 0 and 2, while z climbs from 6 to 292.
    for (int i = 0; i < 45; ++i) // cups to collect
        items.push_back(make(Mesh::Cylinder, {-2.0f + (i % 3) * 2.0f, 0.45f, 6.0f + i * 6.5f}, {0.7f, 0.45f, 0.7f},
                             {0.2f, 0.6f, 1.0f, 1.0f}));
    // The alpha of 0.55 is what sets these apart from the opaque items above.
    for (int i = 0; i < 12; ++i) { // gates, see-through
        items.push_back(
            make(Mesh::Cube, {-1.5f, 1.5f, 20.0f + i * 25.0f}, {2.8f, 3.0f, 0.3f}, {0.2f, 0.9f, 0.4f, 0.55f}));
        items.push_back(
            make(Mesh::Cube, {1.5f, 1.5f, 20.0f + i * 25.0f}, {2.8f, 3.0f, 0.3f}, {1.0f, 0.3f, 0.3f, 0.55f}));
    }
    for (int i = 0; i < 15; ++i) { // hurdles: a bar on two posts
        const float z = 32.0f + i * 19.0f;
        items.push_back(make(Mesh::Cube, {0.0f, 0.6f, z}, {5.5f, 0.25f, 0.25f}, {0.95f, 0.35f, 0.1f, 1.0f}));
        items.push_back(make(Mesh::Cylinder, {-2.7f, 0.35f, z}, {0.2f, 0.35f, 0.2f}, {0.9f, 0.9f, 0.9f, 1.0f}));
        items.push_back(make(Mesh::Cylinder, {2.7f, 0.35f, z}, {0.2f, 0.35f, 0.2f}, {0.9f, 0.9f, 0.9f, 1.0f}));
    }
    for (int i = 0; i < 40; ++i)
        list.particles.push_back(
            {glm::vec3(-1.0f + 0.05f * i, 1.0f + 0.03f * i, 9.0f), {1.0f, 0.85f, 0.3f, 0.9f}, 0.2f});

    auto& ui = list.ui;
    ui.push_back(rect({340, 60}, {740, 170}, {0, 0, 0, 0.35f}, 55));
    // Must stay the second UI entry, because the timed loop rewrites it as ui[1].
    ui.push_back(label({340, 60}, {740, 170}, "0", 72)); // the score, changed every frame
    ui.push_back(rect({60, 200}, {1020, 240}, {0, 0, 0, 0.25f}, 20));
    ui.push_back(rect({64, 204}, {600, 236}, {1.0f, 0.7f, 0.1f, 1}, 16));
    ui.push_back(label({60, 250}, {300, 320}, "Level 7", 44, false));
    ui.push_back(label({780, 250}, {1020, 320}, "Level 8", 44, false));
    ui.push_back(rect({880, 60}, {1020, 170}, {1, 1, 1, 0.8f}, 30));
    ui.push_back(label({880, 60}, {1020, 170}, "II", 56));
    for (int i = 0; i < 4; ++i) {
        ui.push_back(rect({60.0f + i * 250, 1700}, {280.0f + i * 250, 1860}, {1.0f, 0.5f, 0.05f, 1}, 40));
        ui.push_back(label({60.0f + i * 250, 1700}, {280.0f + i * 250, 1860}, "x" + std::to_string(i + 2), 56));
    }
    ui.push_back(rect({60, 60}, {300, 170}, {0, 0, 0, 0.35f}, 55));
    ui.push_back(label({60, 60}, {300, 170}, "128", 56));
    ui.push_back(label({0, 1500}, {1080, 1600}, "Swipe to steer", 60, false));
    // Fixed text: the numbers in it are not measured.
    list.overlay = "fps 60.0\ndraws 0";
    return list;
}

void BM_RenderLevelFrame(benchmark::State& state) {
    WindowDesc desc;
    desc.width = static_cast<int>(state.range(0));
    desc.height = static_cast<int>(state.range(1));
    desc.offscreen = true;
    desc.msaaSamples = static_cast<int>(state.range(2));
    std::string error;
    auto window = Window::create(desc, &error);
    // Without a window no renderer is attempted, so one null check covers both failures and error
    // holds the message. The window is declared first and so is destroyed after the renderer.
    auto renderer = window ? GlRenderer::create(CHAINRUNNER_ASSET_DIR, &error) : nullptr;
    if (!renderer) {
        state.SkipWithError(error.c_str());
        return;
    }
    RenderList list = levelList();
    renderer->draw(list, window->drawableSize()); // shader and glyph warm-up
    glFinish();

    long frame = 0;
    double totalMs = 0.0;
    for (auto _ : state) {
        // Set before the clock starts, so building the string is not timed. The score runs 0, 10,
        // 20 and so on, giving the renderer new text each frame.
        list.ui[1].text.text = std::to_string(frame * 10);
        const auto start = std::chrono::steady_clock::now();
        renderer->draw(list, window->drawableSize());
        // Blocks until the GL commands have completed; without it the clock could stop with
        // drawing still pending.
        glFinish();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        totalMs += seconds * 1000.0;
        ++frame;
    }
    // Read once after the loop, so these counters are not averaged over the frames, unlike
    // vs16.7ms.
    const FrameStats stats = renderer->stats();
    state.counters["drawCalls"] = stats.drawCalls;
    state.counters["items"] = stats.items;
    state.counters["uiDraws"] = stats.uiDraws;
    state.counters["cpuMs"] = stats.cpuMs;
    // A mean of 25 ms gives 1.5. The check avoids dividing by zero when no frame ran.
    state.counters["vs16.7ms"] = frame ? totalMs / frame / kFrameBudgetMs : 0.0;
}

// Each Args triple reaches the function as range(0), range(1) and range(2). UseManualTime makes
// the library report the seconds passed to SetIterationTime.
BENCHMARK(BM_RenderLevelFrame)
    ->ArgNames({"w", "h", "msaa"})
    ->Args({720, 1280, 0})
    ->Args({1080, 1920, 0})
    ->Args({720, 1280, 4})
    ->Args({1080, 1920, 4})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

// Defines main for the whole program, so only one linked source may contain it.
BENCHMARK_MAIN();

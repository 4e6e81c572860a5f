// The browser's entry point. main() mounts the persistent file system that holds the saved
// progress and starts copying it in from the browser's storage; that finishes asynchronously and
// then calls chainrunner_start, which makes the game and hands its frames to the browser's
// animation-frame callback (there is no blocking loop in a page). The game lives on the heap, since
// the browser's main loop unwinds main's stack.
//
// The page and the browser test also reach the game through three exported functions:
// chainrunner_command (one scenario-script command, answered with its JSON line), chainrunner_element
// (where a UI object is on the page) and chainrunner_frame_stats (frame timing).
#include "app/game_app.h"
#include "app/script_runner.h"
#include "platform/gl_renderer.h"
#include "platform/letterbox.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/ui.h"
#include "platform/window.h"

#include <array>
#include <emscripten.h>
#include <emscripten/html5.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace {

constexpr const char* kSaveDir = "/save"; // IDBFS mount point: what is written here survives a reload

chainrunner::GameApp* g_app = nullptr; // made once, never destroyed: the page's life is the game's
double g_lastMs = 0.0;
std::string g_answer; // storage for the last string handed to JavaScript

// Frame statistics for the page: game work (input, frame, draw) per animation frame.
struct FrameStats {
    long frames = 0;
    double workMs = 0.0;
    std::array<double, eng::kRenderPassCount> passMs{}; // sums, with pass timing on
    double sceneScale = 0.0;                            // sum of the scene scales drawn at
    double firstFrameAtMs = -1.0;                       // performance.now() when the first frame was drawn
} g_stats;

void fail(const std::string& error);

void frame() {
    const double now = emscripten_get_now();
    // The first frame gets a plain frame's delta. A long delta (a slow device, a tab that was
    // hidden) is capped by the world and run as several short logic frames by the game.
    const double dt = g_lastMs > 0.0 ? (now - g_lastMs) / 1000.0 : 1.0 / 60.0;
    g_lastMs = now;
    bool running = false;
    // The engine catches faults at its callback boundary; anything that still gets out stops the
    // game with a message on the page rather than leaving it frozen without one.
    try {
        running = g_app->windowedFrame(dt);
    } catch (const std::exception& e) {
        fail(std::string("the game stopped: ") + e.what());
    } catch (...) {
        fail("the game stopped");
    }
    const double done = emscripten_get_now();
    if (g_stats.firstFrameAtMs < 0.0) {
        g_stats.firstFrameAtMs = done;
        EM_ASM(
            {
                if (Module.onFirstFrame) Module.onFirstFrame($0);
            },
            done);
    }
    ++g_stats.frames;
    g_stats.workMs += done - now;
    if (eng::GlRenderer* r = g_app->renderer()) {
        const eng::FrameStats st = r->stats();
        for (std::size_t p = 0; p < st.passMs.size(); ++p)
            g_stats.passMs[p] += st.passMs[p];
        g_stats.sceneScale += st.sceneScale;
    }
    if (!running) {
        emscripten_cancel_main_loop();
        EM_ASM({
            if (Module.onQuit) Module.onQuit();
        });
    }
}

int start(const char* scene, int autoplay, int msaa);

} // namespace

extern "C" {

// Called by the page once the saved files are in. Query parameters of the page arrive as
// arguments: the start scene (empty for build index 0), whether the autoplayer steers, and the
// anti-aliasing: -1 for the default (the edge filter, no multisampling), 0 for none, or that many
// samples of canvas multisampling.
EMSCRIPTEN_KEEPALIVE int chainrunner_start(const char* scene, int autoplay, int msaa) {
    if (g_app) return 1;
    // Nothing may escape into the page's JavaScript: the failure is reported on the page instead.
    try {
        return start(scene, autoplay, msaa);
    } catch (const std::exception& e) {
        fail(std::string("start-up failed: ") + e.what());
    } catch (...) {
        fail("start-up failed");
    }
    return 0;
}

} // extern "C"

namespace {

void fail(const std::string& error) {
    eng::log().writef("chainrunner: {}", error);
    EM_ASM(
        {
            if (Module.onFailure) Module.onFailure(UTF8ToString($0));
        },
        error.c_str());
}

int start(const char* scene, int autoplay, int msaa) {
    chainrunner::AppOptions o;
    o.prefsPath = std::string(kSaveDir) + "/prefs.sqlite3";
    o.scene = scene ? scene : ""; // empty: build index 0, where a phone launch starts
    o.autoplay = autoplay != 0;
    // The default in a browser: no multisampling but the edge filter, which costs one pass where
    // multisampling costs every sample of every pass (in software drawing, about twice the frame).
    o.edgeFilter = !(msaa >= 0 && msaa <= 16);
    o.msaaSamples = o.edgeFilter ? 0 : msaa;
    o.width = EM_ASM_INT({ return window.innerWidth; });
    o.height = EM_ASM_INT({ return window.innerHeight; });
    eng::log().setEcho(true); // the browser console shows the log
    g_app = new chainrunner::GameApp(o);
    std::string error;
    if (!g_app->init(&error) || !g_app->beginWindowed(&error)) {
        fail(error);
        return 0;
    }
    // Copy the file system out after every committed write, so a reload (or a killed tab) keeps
    // coins and progress; the page also copies it out when it is hidden.
    g_app->prefs().setCommitListener([] { EM_ASM({ Module.persistSave(); }); });
    emscripten_set_main_loop(frame, 0, false);
    return 1;
}

} // namespace

extern "C" {

// Runs one scenario-script command and returns its JSON line(s), or {"error": ...}.
EMSCRIPTEN_KEEPALIVE const char* chainrunner_command(const char* line) {
    if (!g_app) return "{\"error\":\"the game has not started\"}";
    std::ostringstream out;
    chainrunner::ScriptRunner runner(*g_app, out);
    std::string error;
    if (!runner.execute(line ? line : "", &error))
        g_answer = nlohmann::json{{"error", error}}.dump();
    else
        g_answer = out.str();
    return g_answer.c_str();
}

// Where the UI object at path sits on the page, in CSS pixels relative to the canvas element:
// {"x","y","width","height"}, or {"error"} when there is no such object or it has no rectangle.
EMSCRIPTEN_KEEPALIVE const char* chainrunner_element(const char* path) {
    eng::Window* window = g_app ? g_app->window() : nullptr;
    eng::GameObject* o = g_app ? g_app->world().findPath(path ? path : "") : nullptr;
    auto* rt = o ? o->getComponent<eng::RectTransform>() : nullptr;
    if (!window || !rt) {
        g_answer = nlohmann::json{{"error", std::string("no UI object at ") + (path ? path : "")}}.dump();
        return g_answer.c_str();
    }
    const glm::vec2 canvas = window->canvasSize();
    const glm::ivec2 drawable = window->drawableSize();
    const glm::vec2 toCss = glm::vec2(window->windowSize()) / glm::max(glm::vec2(drawable), glm::vec2(1.0f));
    const eng::ViewportRect vp = eng::letterboxViewport(drawable, canvas);
    const glm::vec2 scale = glm::vec2(vp.width, vp.height) / canvas;
    const eng::CanvasRect r = rt->rect();
    const glm::vec2 min = (glm::vec2(vp.x, vp.y) + r.min * scale) * toCss;
    const glm::vec2 max = (glm::vec2(vp.x, vp.y) + r.max * scale) * toCss;
    g_answer = nlohmann::json{{"x", min.x}, {"y", min.y}, {"width", max.x - min.x}, {"height", max.y - min.y}}.dump();
    return g_answer.c_str();
}

// {"frames", "workMs" (mean game work per frame), "firstFrameAtMs", "sceneScale" (mean), "passMs"
// (mean per pass, with chainrunner_pass_timing on; else zeros)}; resets the counters.
EMSCRIPTEN_KEEPALIVE const char* chainrunner_frame_stats() {
    const double n = g_stats.frames ? static_cast<double>(g_stats.frames) : 1.0;
    nlohmann::json passes = nlohmann::json::object();
    for (std::size_t p = 0; p < g_stats.passMs.size(); ++p)
        passes[eng::renderPassName(static_cast<eng::RenderPass>(p))] = g_stats.passMs[p] / n;
    g_answer = nlohmann::json{
        {"frames", g_stats.frames},
        {"workMs", g_stats.workMs / n},
        {"firstFrameAtMs", g_stats.firstFrameAtMs},
        {"sceneScale", g_stats.sceneScale / n},
        {"passMs",
         passes}}.dump();
    const double first = g_stats.firstFrameAtMs;
    g_stats = {};
    g_stats.firstFrameAtMs = first;
    return g_answer.c_str();
}

// Times every drawing pass (waiting for the GPU after each, which slows the page): on for 1.
EMSCRIPTEN_KEEPALIVE void chainrunner_pass_timing(int on) {
    if (g_app && g_app->renderer()) g_app->renderer()->setPassTiming(on != 0);
}

} // extern "C"

int main() {
    // Mount the saved files and copy them in; the page's shell script starts the game after that
    // (see Module.startGame in web/shell.html).
    EM_ASM(
        {
            FS.mkdir(UTF8ToString($0));
            FS.mount(IDBFS, {}, UTF8ToString($0));
            FS.syncfs(
                true, function(err) {
                    if (err) console.log("chainrunner: saved files could not be read: " + err);
                    Module.startGame();
                });
        },
        kSaveDir);
    return 0;
}

#include "app/stress_bench.h"

#include "app/game_app.h"
#include "game/autoplayer.h"
#include "game/camera_rig.h"
#include "game/diamondpick.h"
#include "game/game_manager.h"
#include "game/game_types.h"
#include "game/ia.h"
#include "game/level_manager.h"
#include "game/stress_scene.h"
#include "platform/gl_renderer.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/render_components.h"
#include "platform/spline.h"
#include "platform/ui.h"
#include "platform/world.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <initializer_list>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace chainrunner {

int runStressBench(int cups, int gates, int frames) {
    if (cups < 1 || gates < 0 || frames < 1) {
        std::fprintf(stderr,
                     "chainrunner: --bench-stress: needs N >= 1 cups, M >= 0 gates, F >= 1 frames (see --help)\n");
        return 2;
    }
    eng::log().setEcho(false);
    eng::World w(assetDir());
    registerGameTypes();
    w.seed(1);

    const StressScene scene = buildStressScene(w, cups, gates, frames);
    IA* ia = scene.runner;

    const double dt = 1.0 / 60.0;
    for (int i = 0; i < 120; ++i)
        w.frame(dt);
    const auto before = w.contactsDelivered();
    const auto boundsBefore = w.physics().boundsUpdates();
    const auto stepsBefore = w.physics().steps();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i)
        w.frame(dt);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const double mean = ms / frames;
    const auto contacts = w.contactsDelivered() - before;
    const auto bounds = w.physics().boundsUpdates() - boundsBefore;
    const auto steps = w.physics().steps() - stepsBefore;
    std::printf("bench-stress N=%d M=%d F=%d: mean frame %.4f ms (%.2f%% of a 16.7 ms frame), %.1f ns per mover per "
                "frame, %llu contacts, %llu collider bounds updates (%.1f per physics step), chain %zu, score %d\n",
                cups, gates, frames, mean, 100.0 * mean / (1000.0 / 60.0), 1e6 * mean / cups,
                static_cast<unsigned long long>(contacts), static_cast<unsigned long long>(bounds),
                steps ? static_cast<double>(bounds) / static_cast<double>(steps) : 0.0, ia->Cups.size(),
                Diamondpick::score);
    return 0;
}

namespace {

// How busy a frame of play is to draw: chained cups (the camera keeps them on screen) and live
// particles. Read between frames, outside the timing.
long busyness(eng::World& w) {
    long n = IA::inst ? static_cast<long>(IA::inst->Cups.size()) : 0;
    for (eng::Component* c : w.components())
        if (auto* p = dynamic_cast<const eng::ParticleBurst*>(c); p && p->isActiveAndEnabled())
            n += static_cast<long>(p->particles().size());
    return n;
}

bool finishViewOn() { return IA::inst && IA::inst->lastbuildcamera && IA::inst->lastbuildcamera->activeInHierarchy(); }

AppOptions benchOptions(const std::string& level, const std::filesystem::path& prefs) {
    AppOptions o;
    o.headless = true;
    o.scene = level;
    o.autoplay = true;
    o.seed = 1;
    o.seedGiven = true;
    o.prefsPath = (prefs / "prefs.sqlite3").string();
    return o;
}

// Where the browser's adaptive resolution settles when frames come late: the scene at 70%.
constexpr float kBrowserSlowScale = 0.7f;

struct DrawSize {
    int width, height;
    float scale = 1.0f; // the scene's share of the screen's resolution
    bool edge = false;  // the edge filter instead of multisampling
};

// Every size and way a moment is drawn in, unless --size names one (then only that, at full
// resolution: the quick look while working on the renderer).
std::vector<DrawSize> g_drawSizes = {
    {720, 1280}, {1080, 1920}, {1080, 2340}, {1080, 1920, kBrowserSlowScale}, {1080, 1920, 1.0f, true}};

// Draws the frame at each size; false once drawing is not possible here.
bool reportDraw(GameApp& app, const char* what, const std::vector<DrawSize>& sizes = g_drawSizes) {
    constexpr double kBudget = 1000.0 / 60.0;
    for (auto [width, height, scale, edge] : sizes) {
        // A chase view that frames the chain frames it for this screen's shape.
        app.world().ui().setScreenSize({width, height});
        for (eng::Component* c : app.world().components())
            if (auto* rig = dynamic_cast<CameraRig*>(c);
                rig && rig->isActiveAndEnabled() && rig->frameCups > 0 && rig->mode == "chase")
                rig->place();
        double ms = 0;
        int calls = 0;
        std::string error;
        std::array<double, eng::kRenderPassCount> passes{};
        eng::FragmentCounts fragments;
        GameApp::MainThreadSplit main;
        if (!app.measureDraw(width, height, 60, &ms, &calls, &error, &passes, scale, edge, &fragments, &main)) {
            std::printf("bench-level draw: skipped (%s)\n", error.c_str());
            return false;
        }
        std::string perPass;
        for (std::size_t p = 0; p < passes.size(); ++p)
            perPass += fmt::format("{}{} {:.2f}", p ? ", " : "", eng::renderPassName(static_cast<eng::RenderPass>(p)),
                                   passes[p]);
        std::string how;
        if (scale < 1.0f) how += fmt::format(" scene at {:.0f}%", static_cast<double>(scale) * 100.0);
        if (edge) how += " edge filter";
        if (!how.empty()) how = " (" + how.substr(1) + ")";
        std::printf("bench-level draw %s %dx%d%s: %.2f ms per frame (%.2f of the 16.7 ms budget), %d draw calls; "
                    "per pass (waiting after each): %s\n",
                    what, width, height, how.c_str(), ms, ms / kBudget, calls, perPass.c_str());
        std::string mainPasses;
        double mainTotal = main.listMs;
        for (std::size_t p = 0; p < main.passMs.size(); ++p) {
            mainPasses +=
                fmt::format(", {} {:.2f}", eng::renderPassName(static_cast<eng::RenderPass>(p)), main.passMs[p]);
            mainTotal += main.passMs[p];
        }
        std::printf("bench-level main thread %s %dx%d%s: %.2f ms issuing the frame (no waits): list %.2f%s\n", what,
                    width, height, how.c_str(), mainTotal, main.listMs, mainPasses.c_str());
        if (fragments.counted && fragments.pixels > 0) {
            // Per pixel of the scene: shaded (passed the depth test) / rasterised, by kind.
            const auto perPixel = [&](std::uint64_t n) {
                return static_cast<double>(n) / static_cast<double>(fragments.pixels);
            };
            std::uint64_t shaded = 0, rasterised = 0;
            std::string byKind;
            for (std::size_t k = 0; k < eng::kDrawKindCount; ++k) {
                shaded += fragments.shaded[k];
                rasterised += fragments.rasterised[k];
                byKind += fmt::format("{}{} {:.2f}/{:.2f} ({} items, {} triangles)", k ? ", " : "",
                                      eng::drawKindName(static_cast<eng::DrawKind>(k)), perPixel(fragments.shaded[k]),
                                      perPixel(fragments.rasterised[k]), fragments.items[k], fragments.triangles[k]);
            }
            std::printf("bench-level fragments %s %dx%d%s: opaque pass %.2f shaded / %.2f rasterised per pixel; %s\n",
                        what, width, height, how.c_str(), perPixel(shaded), perPixel(rasterised), byKind.c_str());
        }
    }
    return true;
}

// The same frame as the chase cameras showed it before they framed the whole chain: each rig
// with frameCups 0, placed at once; then put back.
void reportDrawWithoutChainFraming(GameApp& app) {
    std::vector<std::pair<CameraRig*, int>> rigs;
    for (eng::Component* c : app.world().components())
        if (auto* rig = dynamic_cast<CameraRig*>(c); rig && rig->frameCups > 0) rigs.emplace_back(rig, rig->frameCups);
    if (rigs.empty()) return;
    for (auto& [rig, n] : rigs) {
        rig->frameCups = 0;
        rig->place();
    }
    const bool oneSize = g_drawSizes.size() == 1;
    reportDraw(app, "busiest, chase view without chain framing",
               oneSize ? g_drawSizes : std::vector<DrawSize>{{1080, 1920}});
    for (auto& [rig, n] : rigs) {
        rig->frameCups = n;
        rig->place();
    }
}

} // namespace

int runLevelBench(const std::string& level, int width, int height) {
    if (width > 0 && height > 0) g_drawSizes = {{width, height}};
    const auto prefs = std::filesystem::temp_directory_path() / ("chainrunner-bench-" + std::to_string(::getpid()));
    eng::log().setEcho(false);
    int status = 0;
    long busiestFrame = -1, busiest = -1, pourFrame = -1;
    {
        AppOptions o = benchOptions(level, prefs);
        GameApp app(o);
        std::string error;
        if (!app.init(&error)) {
            // An unknown level is the option's fault: a usage error, worded for this option.
            if (app.usageError() && error.rfind("--scene: ", 0) == 0) error = "--bench-level: " + error.substr(9);
            std::fprintf(stderr, "chainrunner: %s%s\n", error.c_str(), app.usageError() ? " (see --help)" : "");
            return app.usageError() ? 2 : 1;
        }
        eng::World& w = app.world();
        if (Autoplayer::levelState(w) == "none") {
            // A menu or the splash has no level to play through: its figures would be three
            // minutes of idling and a "finish" that never came.
            std::fprintf(stderr,
                         "chainrunner: --bench-level: %s is not a level: it has no level controller (see --help)\n",
                         level.c_str());
            return 2;
        }
        constexpr double kBudget = 1000.0 / 60.0;
        double total = 0, worst = 0;
        long frames = 0;
        // Until the level-complete (or failed) panel is up, at most three minutes of play.
        while (frames < 60 * 180) {
            // The autoplayer stands in for the player's finger; only the frame itself is timed.
            app.input();
            const auto t0 = std::chrono::steady_clock::now();
            w.frame(o.frameDt);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            total += ms;
            worst = std::max(worst, ms);
            ++frames;
            if (!finishViewOn()) {
                if (const long b = busyness(w); b > busiest) {
                    busiest = b;
                    busiestFrame = frames;
                }
            } else if (pourFrame < 0) {
                pourFrame = frames + 66; // 1.1 s on: the chain pouring into the pile
            }
            const std::string state = Autoplayer::levelState(w);
            if (state == "complete" || state == "failed") break;
        }
        const double mean = total / static_cast<double>(frames);
        std::printf(
            "bench-level %s: %ld frames, %zu objects, frame logic mean %.4f ms (%.3f%% of 16.7 ms), worst %.3f ms, "
            "%s\n",
            level.c_str(), frames, w.objects().size(), mean, 100.0 * mean / kBudget, worst,
            Autoplayer::levelState(w).c_str());
        reportDraw(app, "finish");
    }
    if (busiestFrame > 0) {
        // The headless run repeats exactly, so a second run stops on the same busiest frame of play.
        // From a fresh store too, and with the same calls per frame.
        AppOptions o = benchOptions(level, prefs / "again");
        GameApp app(o);
        std::string error;
        if (app.init(&error)) {
            for (long i = 0; i < busiestFrame; ++i) {
                app.input();
                app.world().frame(o.frameDt);
            }
            std::printf("bench-level busiest frame of play: frame %ld, %zu cups chained, %ld cups and particles\n",
                        busiestFrame, IA::inst ? IA::inst->Cups.size() : 0, busyness(app.world()));
            if (reportDraw(app, "busiest")) reportDrawWithoutChainFraming(app);
        }
    }
    if (pourFrame > 0) {
        // Again, to the middle of the pour at the finish: look-alikes of the chain in flight.
        AppOptions o = benchOptions(level, prefs / "pour");
        GameApp app(o);
        std::string error;
        if (app.init(&error)) {
            for (long i = 0; i < pourFrame; ++i) {
                app.input();
                app.world().frame(o.frameDt);
            }
            std::printf("bench-level pour: frame %ld, %zu objects\n", pourFrame, app.world().objects().size());
            reportDraw(app, "pour");
        }
    }
    {
        // Load time: the level scene built again from its file (parse, templates, objects, awake and
        // the first-frame steps), in a game that runs it already; the mean of three loads.
        AppOptions o = benchOptions(level, prefs / "load");
        GameApp app(o);
        std::string error;
        if (app.init(&error)) {
            const auto it =
                std::find_if(app.world().scenes().buildList().begin(), app.world().scenes().buildList().end(),
                             [&](const eng::SceneInfo& s) { return s.name == level; });
            if (it != app.world().scenes().buildList().end()) {
                double total = 0;
                bool ok = true;
                for (int i = 0; i < 3 && ok; ++i) {
                    const auto t0 = std::chrono::steady_clock::now();
                    ok = app.world().loadSceneNow(*it);
                    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                }
                if (ok)
                    std::printf("bench-level load %s: %.1f ms (mean of 3, %zu objects)\n", level.c_str(), total / 3,
                                app.world().objects().size());
            }
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(prefs, ignored);
    return status;
}

} // namespace chainrunner

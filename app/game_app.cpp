#include "app/game_app.h"

#include "ads/ads_plugin_script.h"
#include "ads/medaition_setting.h"
#include "app/script_runner.h"
#include "game/autoplayer.h"
#include "game/game_types.h"
#include "game/ia.h"
#include "platform/ads/ads_runtime.h"
#include "platform/ads/simulated_network.h"
#include "platform/ads/world_link.h"
#include "platform/audio_system.h"
#include "platform/data_file.h"
#include "platform/gl_renderer.h"
#include "platform/log.h"
#include "platform/png_writer.h"
#include "platform/prefs.h"
#include "platform/render_components.h"
#include "platform/sdl_audio_backend.h"
#include "platform/spline.h"
#include "platform/ui.h"
#include "platform/window.h"
#include "ui/level_context.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace chainrunner {

std::filesystem::path assetDir() {
    if (const char* env = std::getenv("CHAINRUNNER_ASSETS"); env && *env) return env;
    return CHAINRUNNER_ASSET_DIR;
}

std::filesystem::path sfxDir() {
    if (const char* env = std::getenv("CHAINRUNNER_SFX"); env && *env) return env;
    return CHAINRUNNER_SFX_DIR;
}

namespace {

// The first or last second the virtual UTC clock holds, in seconds since 1970.
double utcLimit(bool last) {
    using namespace std::chrono;
    const sys_days day =
        last ? sys_days(year(kUtcLastYear) / December / 31) : sys_days(year(kUtcFirstYear) / January / 1);
    return static_cast<double>(duration_cast<seconds>(day.time_since_epoch()).count()) + (last ? 86399.0 : 0.0);
}

} // namespace

GameApp::GameApp(AppOptions options) : GameApp(std::move(options), adsdk::Runtime::instance()) {}
GameApp::GameApp(AppOptions options, adsdk::Runtime& ads) : m_options(std::move(options)), m_ads(ads) {}

GameApp::~GameApp() {
    closeGame();
    m_renderer.reset();
    m_window.reset();
}

void GameApp::closeGame() {
    if (m_world) adsdk::unlinkFromWorld(*m_world);
    m_ads.reset();   // ads and overlays go before the components that hold them
    m_world.reset(); // components first, while the store and the sound backend still exist
}

bool GameApp::closeForExit(std::string* lost) {
    // The game goes as in the destructor, then the store, whose closing makes the last try at
    // values it still holds and says what it could not write.
    closeGame();
    if (!m_prefs) return true;
    std::string gone = m_prefs->close();
    m_prefs.reset();
    if (gone.empty()) return true;
    if (lost) *lost = std::move(gone);
    return false;
}

void GameApp::openPrefs(const std::filesystem::path& path) {
    m_prefs = eng::Prefs::open(path, &eng::log());
    if (m_prefs->reopening())
        eng::log().writef("stored settings are kept in memory until the file can be opened: {}", m_prefs->error());
    else if (!m_prefs->persistent())
        eng::log().writef("stored settings are kept in memory only this run: {}", m_prefs->error());
    if (m_world) m_world->setPrefs(m_prefs.get());
}

bool GameApp::init(std::string* error) {
    if (!loadGameSettings(assetDir() / "game.json", m_settings, error)) return false;
    m_world = std::make_unique<eng::World>(assetDir());
    m_world->ui().setCanvasSize(m_settings.canvas);
    // The canvas takes the screen's shape from the start, so a headless run lays out as it draws.
    m_world->ui().setScreenSize({m_options.width, m_options.height});
    m_world->ui().setSafeArea(static_cast<float>(m_options.safeTop), static_cast<float>(m_options.safeBottom));
    registerGameTypes();
    m_world->audio().sfxDir = sfxDir();
    if ((m_options.demo && m_options.prefsPath.empty()) || m_options.memoryPrefs) {
        // The demo plays from a fresh store and leaves the player's saved progress alone.
        m_prefs = eng::Prefs::inMemory();
        m_world->setPrefs(m_prefs.get());
        if (m_options.demo) {
            // The demo plays as a returning player, who answered the ad-consent question on an
            // earlier start (and allowed personalised ads), so no level is shown under it.
            m_prefs->setInt("GDPRShown", 1);
            m_prefs->setInt("consent", 1);
        }
    } else {
        openPrefs(m_options.prefsPath.empty()
                      ? eng::Prefs::defaultPath(m_settings.settingsFolder, m_settings.settingsVariable)
                      : std::filesystem::path(m_options.prefsPath));
    }
    m_world->seed(m_options.seedGiven ? m_options.seed : static_cast<std::uint32_t>(std::random_device{}()));
    if (m_options.headless || m_options.demo) {
        // On the virtual clock the wall clock is virtual too, so a headless run repeats exactly.
        eng::World* w = m_world.get();
        std::chrono::system_clock::time_point start;
        std::string why;
        if (!parseUtc(m_options.utc.empty() ? "2025-01-01T00:00:00Z" : m_options.utc, start, &why)) {
            if (error) *error = "--utc: " + why;
            m_usageError = true;
            return false;
        }
        m_utcStart = std::chrono::duration<double>(start.time_since_epoch()).count();
        w->os().utcClock = [this, w, start] {
            // Held inside the years the clock counts, however long the run goes on.
            const double since =
                std::clamp(w->time().realTime + m_utcJump, utcLimit(false) - m_utcStart, utcLimit(true) - m_utcStart);
            return start + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                               std::chrono::duration<double>(since));
        };
        m_world->os().urlOpener = [](const std::string& url) {
            eng::log().writef("openURL (headless, not opened): {}", url);
            return true;
        };
    }
    if (!m_options.headless && !m_options.demo) {
        // The sound device opens before any scene loads, so every sound source starts on it.
        if (auto backend = eng::SdlAudioBackend::create(&eng::log())) m_world->audio().setBackend(std::move(backend));
    }
    // The simulated ads network: its model, its own random source, and its place in the frame.
    {
        std::string why;
        auto model = adsdk::NetworkModel::fromFile(assetDir() / "ads_network.json", &why);
        if (!model) {
            if (error) *error = why;
            return false;
        }
        adsdk::Runtime& ads = m_ads;
        ads.reset();
        // The SDK lays its views out on the same canvas, inside the same safe area, before any
        // draw (set after the reset, which clears the insets).
        ads.setCanvasSize(m_world->ui().canvasSize());
        ads.setSafeInsets(m_world->ui().safeInsets());
        ads.setNetwork(std::make_unique<adsdk::SimulatedNetwork>(std::move(*model)));
        ads.seed(m_options.seedGiven ? m_options.seed : 1);
        if (m_options.demo) {
            // Full-screen ads would stand over the moments the demo keeps: they get no fill.
            for (const auto* ids : {&MedaitionSetting::admobAppOpenAdId, &MedaitionSetting::admobIntertetitalAdId})
                for (const std::string& id : *ids)
                    ads.scriptFill(id, false);
        }
        adsdk::linkToWorld(*m_world);
    }
    m_autoplayer = std::make_unique<Autoplayer>();
    if (m_options.noise > 0) m_autoplayer->setNoise(m_options.noise, m_options.seedGiven ? m_options.seed : 1);
    m_autoplayOn = m_options.autoplay;
    std::string err;
    if (!m_world->scenes().loadBuildList(assetDir() / "build.json", &err)) {
        if (error) *error = err;
        return false;
    }
    // Without --scene a launch starts where a player's does: build index 0, the entry scene.
    const eng::SceneInfo* info = nullptr;
    if (m_options.scene.empty()) {
        if (!m_world->scenes().buildList().empty()) info = &m_world->scenes().buildList().front();
    } else {
        for (const auto& s : m_world->scenes().buildList())
            if (s.name == m_options.scene) info = &s;
    }
    if (!info) {
        if (error) {
            *error = "--scene: no scene '" + m_options.scene + "' in the build list; the scenes are";
            for (const auto& s : m_world->scenes().buildList())
                *error += (&s == &m_world->scenes().buildList().front() ? " '" : ", '") + s.name + "'";
        }
        m_usageError = true;
        return false;
    }
    if (!m_world->loadSceneNow(*info)) {
        if (error) *error = "the start scene could not be loaded (see the log above)";
        return false;
    }
    return true;
}

bool GameApp::parseUtc(const std::string& text, std::chrono::system_clock::time_point& out, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // Exactly YYYY-MM-DDTHH:MM:SSZ: digits where digits stand, nothing before or after.
    static constexpr std::string_view kPattern = "dddd-dd-ddTdd:dd:ddZ";
    bool shape = text.size() == kPattern.size();
    for (std::size_t i = 0; shape && i < kPattern.size(); ++i)
        shape = kPattern[i] == 'd' ? text[i] >= '0' && text[i] <= '9' : text[i] == kPattern[i];
    if (!shape) return fail("needs a time like 2025-01-01T00:00:00Z, not '" + text + "'");
    auto num = [&](std::size_t at, std::size_t n) { return std::stoi(text.substr(at, n)); };
    const int y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2), sec = num(17, 2);
    const std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(mo)),
                                          std::chrono::day(static_cast<unsigned>(d))};
    if (!ymd.ok() || h > 23 || mi > 59 || sec > 59) return fail("'" + text + "' is not a date and time of day");
    if (y < kUtcFirstYear || y > kUtcLastYear)
        return fail("'" + text + "' is outside the years the clock holds, " + std::to_string(kUtcFirstYear) + " to " +
                    std::to_string(kUtcLastYear));
    out = std::chrono::sys_days(ymd) + std::chrono::hours(h) + std::chrono::minutes(mi) + std::chrono::seconds(sec);
    return true;
}

bool GameApp::jumpClock(double seconds, std::string* error) {
    if (!m_options.headless) {
        if (error) *error = "clock jump works on the virtual clock of headless runs only";
        return false;
    }
    const double now = m_utcStart + m_world->time().realTime + m_utcJump;
    if (!std::isfinite(seconds) || now + seconds > utcLimit(true)) {
        if (error)
            *error = "the jump would take the virtual clock past the end of " + std::to_string(kUtcLastYear) +
                     ", the last year it holds";
        return false;
    }
    m_utcJump += seconds;
    return true;
}

void GameApp::setAutoplay(bool on) { m_autoplayOn = on; }

void GameApp::input() {
    if (m_autoplayOn) m_autoplayer->step(*m_world, m_options.frameDt);
}

bool GameApp::pointer(const eng::PointerEvent& e) {
    // Ad overlays and banners take their input first (full-screen ones take all of it), except
    // the rest of a touch that drags a slider: a steering drag that ends over the banner is no
    // banner click.
    adsdk::Runtime& ads = m_ads;
    if (e.type != eng::PointerEvent::Type::Down && m_world->ui().dragging(e.id) && !ads.fullScreenOnScreen()) {
        m_world->ui().pointer(e);
        return false;
    }
    const bool taken = e.type == eng::PointerEvent::Type::Down   ? ads.pointerDown(e.position)
                       : e.type == eng::PointerEvent::Type::Move ? ads.pointerMove(e.position)
                                                                 : ads.pointerUp(e.position);
    if (!taken) m_world->ui().pointer(e);
    return taken;
}

glm::ivec2 GameApp::screenSize() const {
    return m_window ? m_window->windowSize() : glm::ivec2(m_options.width, m_options.height);
}

eng::CanvasPoint GameApp::screenToCanvas(glm::vec2 screenPos) const {
    const glm::ivec2 drawable = m_window ? m_window->drawableSize() : screenSize();
    return eng::windowToCanvas(screenPos, screenSize(), drawable, m_world->ui().canvasSize());
}

std::pair<glm::vec2, glm::vec2> GameApp::canvasToScreen(glm::vec2 min, glm::vec2 max) const {
    const glm::ivec2 window = screenSize();
    const glm::ivec2 drawable = m_window ? m_window->drawableSize() : window;
    const glm::vec2 canvas = m_world->ui().canvasSize();
    const eng::ViewportRect vp = eng::letterboxViewport(drawable, canvas);
    const glm::vec2 scale = glm::vec2(vp.width, vp.height) / glm::max(canvas, glm::vec2(1.0f));
    const glm::vec2 toWindow = glm::vec2(window) / glm::max(glm::vec2(drawable), glm::vec2(1.0f));
    const glm::vec2 origin(vp.x, vp.y);
    return {(origin + min * scale) * toWindow, (origin + max * scale) * toWindow};
}

void GameApp::step() {
    input();
    m_world->frame(m_options.frameDt);
    m_world->audio().backend().advance(m_options.frameDt);
    m_prefs->flush(); // retries unsaved values while saving fails; nothing to do otherwise
}

void GameApp::logicFrames(double dt) {
    // On a real clock, a long drawn frame's logic runs as several frames of at most kMaxLogicStep
    // each: in one long step the runner (at 8 to 12 units a second) would jump past a thin
    // trigger such as the finish line without ever overlapping it, and the level would never end.
    // Game time still moves by the capped delta, and real time by all of it. (The headless runner
    // keeps one world frame per step, whatever its --frame-dt.)
    const double real = std::max(dt, 0.0);
    const double game = std::min(real, static_cast<double>(m_world->time().maxDt));
    const int n = std::max(1, static_cast<int>(std::ceil(game / kMaxLogicStep - 1e-9)));
    const double each = game / n;
    for (int i = 0; i < n; ++i) {
        if (m_autoplayOn) m_autoplayer->step(*m_world, n == 1 ? real : each);
        m_world->frame(i == 0 ? real - game + each : each, each);
    }
    m_prefs->flush(); // once per drawn frame: retries unsaved values while saving fails
}

bool GameApp::ensureRenderer(bool offscreen, std::string* error) {
    if (m_renderer) return true;
    eng::WindowDesc desc;
    desc.width = m_options.width;
    desc.height = m_options.height;
    desc.offscreen = offscreen;
    desc.title = m_settings.title;
    desc.hidden = offscreen;
    desc.msaaSamples = m_options.msaaSamples;
    m_window = eng::Window::create(desc, error);
    if (!m_window) return false;
    fitCanvas();
    m_renderer = eng::GlRenderer::create(assetDir().string(), error);
    if (!m_renderer) return false;
    m_renderer->setEdgeFilter(m_options.edgeFilter);
    return true;
}

void GameApp::fitCanvas() {
    // The window's safe area scales with it: the insets were given for the --size screen.
    const glm::ivec2 drawable = m_window->drawableSize();
    const float toDrawable = m_options.height > 0 ? static_cast<float>(drawable.y) / m_options.height : 1.0f;
    m_world->ui().setScreenSize(drawable);
    m_world->ui().setSafeArea(m_options.safeTop * toDrawable, m_options.safeBottom * toDrawable);
    m_window->setCanvasSize(m_world->ui().canvasSize());
}

void GameApp::draw() {
    const auto start = std::chrono::steady_clock::now();
    fitCanvas(); // a resized window or a new screenshot size
    eng::buildSceneRenderList(*m_world, m_list);
    m_world->ui().buildRenderList(m_list);
    m_ads.setCanvasSize(m_list.canvasSize);
    m_ads.setSafeInsets(m_world->ui().safeInsets());
    m_ads.appendDraws(m_list); // the ads SDK draws over the game's canvas
    if (m_overlay) {
        const auto& p = m_world->phaseTimes();
        const auto st = m_renderer->stats();
        m_list.overlay =
            fmt::format("frame {:.2f} ms  load {:.2f}  fixed {:.2f}  update {:.2f}  sched {:.2f}  late "
                        "{:.2f}  render {:.2f}  eof {:.2f}\n"
                        "draw calls {}  items {}  ui {}  objects {}  scene at {:.0f}%",
                        p.load + p.fixed + p.update + p.scheduler + p.late + p.render + p.endOfFrame, p.load, p.fixed,
                        p.update, p.scheduler, p.late, p.render, p.endOfFrame, st.drawCalls, st.items, st.uiDraws,
                        m_world->objects().size(), st.sceneScale * 100.0f);
    } else {
        m_list.overlay.clear();
    }
    if (m_notifyUnsaved && !m_prefs->saving()) {
        // Shown for as long as saving fails, so the player knows progress may not be kept.
        const std::string notice = "Progress not saved yet, retrying"; // the reason is in the log
        m_list.overlay = m_list.overlay.empty() ? notice : notice + "\n" + m_list.overlay;
    }
    m_listMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    m_renderer->draw(m_list, m_window->drawableSize());
}

bool GameApp::screenshot(const std::string& path, std::string* error) {
    if (!ensureRenderer(true, error)) return false;
    draw();
    std::vector<std::uint8_t> rgba;
    glm::ivec2 size;
    if (!m_renderer->readPixels(rgba, size)) {
        if (error) *error = "could not read the frame back";
        return false;
    }
    return eng::writePng(path, rgba, size, error);
}

std::vector<std::string> GameApp::coveredBy() const {
    std::vector<std::string> out;
    for (eng::Component* c : m_world->components())
        if (auto* facade = dynamic_cast<AdsPluginScript*>(c);
            facade && facade->consentDialog && facade->consentDialog->activeInHierarchy()) {
            out.emplace_back("consent dialog");
            break;
        }
    bool fullScreen = false, landing = false;
    for (const adsdk::Overlay& o : adsdk::Runtime::instance().overlays())
        (o.kind == adsdk::OverlayKind::Landing ? landing : fullScreen) = true;
    if (fullScreen) out.emplace_back("full-screen ad");
    if (landing) out.emplace_back("landing page");
    return out;
}

bool GameApp::measureDraw(int width, int height, int frames, double* meanMs, int* drawCalls, std::string* error,
                          std::array<double, eng::kRenderPassCount>* passMs, float sceneScale, bool edgeFilter,
                          eng::FragmentCounts* fragments, MainThreadSplit* mainThread) {
    if (m_options.width != width || m_options.height != height) {
        m_renderer.reset();
        m_window.reset();
        m_options.width = width;
        m_options.height = height;
    }
    if (!ensureRenderer(true, error)) return false;
    m_renderer->setSceneScale(sceneScale);
    m_renderer->setEdgeFilter(edgeFilter);
    draw(); // warm-up: textures, text and buffers are made on first use
    m_renderer->finish();
    MainThreadSplit split;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        draw();
        split.listMs += m_listMs / frames;
        const auto st = m_renderer->stats();
        for (std::size_t p = 0; p < split.passMs.size(); ++p)
            split.passMs[p] += st.callMs[p] / frames;
        m_renderer->finish();
    }
    *meanMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / frames;
    if (mainThread) *mainThread = split;
    *drawCalls = m_renderer->stats().drawCalls;
    if (passMs) {
        passMs->fill(0.0);
        m_renderer->setPassTiming(true);
        for (int i = 0; i < frames; ++i) {
            draw();
            const auto st = m_renderer->stats();
            for (std::size_t p = 0; p < passMs->size(); ++p)
                (*passMs)[p] += st.passMs[p] / frames;
        }
        m_renderer->setPassTiming(false);
    }
    if (fragments) {
        m_renderer->setFragmentCounting(true);
        draw();
        *fragments = m_renderer->stats().fragments;
        m_renderer->setFragmentCounting(false);
    }
    m_renderer->setSceneScale(1.0f);
    m_renderer->setEdgeFilter(false);
    return true;
}

int GameApp::run() {
    if (!m_options.script.empty()) {
        std::string text, why;
        if (!eng::readDataFile(m_options.script, text, &why, kMaxScriptBytes)) {
            std::cerr << "chainrunner: cannot read script " << why << "\n";
            return 2;
        }
        std::istringstream in(text);
        ScriptRunner runner(*this, std::cout);
        std::string error;
        const bool ok = runner.run(in, m_options.script, &error);
        if (!ok) std::cerr << "chainrunner: " << error << "\n";
        if (m_prefs && !m_prefs->saving()) {
            // Saved progress that has not reached the file yet gets one last try as the store
            // closes, and a run whose progress is lost that way does not end as a success. A store
            // that could not use its file at all kept everything in memory from the start, as it
            // does by design for a place that cannot hold a store: that run says so and keeps its
            // status. A script echoes no log, so either way the run says what became of it.
            const bool memoryAllRun = !m_prefs->persistent() && !m_prefs->reopening();
            if (m_prefs->unsaved() > 0 || m_prefs->reopening())
                std::cerr << "chainrunner: stored settings not yet written to " << m_prefs->path().string() << " ("
                          << m_prefs->error() << "); trying once more before exit\n";
            std::string lost;
            if (!closeForExit(&lost)) {
                std::cerr << "chainrunner: " << lost << "\n";
                if (!memoryAllRun) return ok ? 1 : 2;
            }
        }
        return ok ? 0 : 2;
    }
    if (m_options.demo) return runDemo();
    if (m_options.headless) return runHeadless();
    return runWindowed();
}

int GameApp::runHeadless() {
    const long frames = m_options.frames < 0 ? 600 : m_options.frames;
    for (long i = 0; i < frames && !m_world->quitRequested(); ++i)
        step();
    if (!m_options.screenshot.empty()) {
        std::string error;
        if (!screenshot(m_options.screenshot, &error)) {
            std::cerr << "chainrunner: screenshot failed: " << error << "\n";
            return 1;
        }
        std::cout << "screenshot written to " << m_options.screenshot << "\n";
    }
    return 0;
}

bool GameApp::beginWindowed(std::string* error) {
    m_notifyUnsaved = true;
    if (!ensureRenderer(false, error)) return false;
    if (m_options.adaptiveScale) m_adaptiveScale = std::make_unique<eng::AdaptiveScale>();
    m_world->os().sleepTimeout = -1;
    m_window->keepScreenOn();
    return true;
}

void GameApp::windowedStep(double dt) {
    if (m_adaptiveScale) m_renderer->setSceneScale(m_adaptiveScale->frame(dt));
    m_events.clear();
    m_window->pollEvents(m_events);
    for (const auto& e : m_events) {
        using T = eng::InputEvent::Type;
        switch (e.type) {
        case T::Quit:
            m_world->quit();
            break;
        case T::PointerDown:
        case T::PointerMove:
        case T::PointerUp: {
            eng::PointerEvent pe;
            pe.type = e.type == T::PointerDown   ? eng::PointerEvent::Type::Down
                      : e.type == T::PointerMove ? eng::PointerEvent::Type::Move
                                                 : eng::PointerEvent::Type::Up;
            pe.position = e.canvasPos;
            pe.id = e.pointerId;
            pointer(pe);
            break;
        }
        case T::KeyDown:
        case T::KeyUp: {
            const bool down = e.type == T::KeyDown;
            const auto k = e.keyCode();
            if (std::find(m_settings.steerLeft.begin(), m_settings.steerLeft.end(), k) != m_settings.steerLeft.end())
                m_world->ui().key(-1, down);
            if (std::find(m_settings.steerRight.begin(), m_settings.steerRight.end(), k) != m_settings.steerRight.end())
                m_world->ui().key(+1, down);
            if (k == eng::Key::F3 && down) m_overlay = !m_overlay;
            // Escape closes a full-screen ad first; with none on screen it quits.
            if (k == eng::Key::Escape && down && !m_ads.escape()) m_world->quit();
            break;
        }
        case T::Resize:
            break;
        }
    }
    logicFrames(dt);
    draw();
}

bool GameApp::windowedFrame(double dt) {
    windowedStep(dt);
    m_window->swap();
    return !m_world->quitRequested();
}

int GameApp::runWindowed() {
    std::string error;
    if (!beginWindowed(&error)) {
        std::cerr << "chainrunner: no window (" << error << "); try --headless or --demo\n";
        return 1;
    }
    auto last = std::chrono::steady_clock::now();
    long frame = 0;
    while (!m_world->quitRequested()) {
        const auto now = std::chrono::steady_clock::now();
        // A given --frame-dt stands in for the clock: the window runs as a device that draws a
        // frame every that many seconds would (a slow phone, in tests).
        const double dt =
            m_options.frameDtGiven ? m_options.frameDt : std::chrono::duration<double>(now - last).count();
        last = now;
        windowedStep(dt);
        const bool lastFrame = m_options.frames >= 0 && ++frame >= m_options.frames;
        if (lastFrame && !m_options.screenshot.empty()) {
            // The window's own last frame, read back before it is shown.
            std::vector<std::uint8_t> rgba;
            glm::ivec2 size;
            if (!m_renderer->readPixels(rgba, size) || !eng::writePng(m_options.screenshot, rgba, size, &error)) {
                std::cerr << "chainrunner: screenshot failed: " << (error.empty() ? "could not read the frame" : error)
                          << "\n";
                return 1;
            }
            std::cout << "screenshot written to " << m_options.screenshot << "\n";
        }
        m_window->swap();
        if (lastFrame) break;
    }
    return 0;
}

int GameApp::runDemo() {
    // Plays every level with the autoplayer and prints one line per level. With a screenshot
    // folder it keeps a few moments of each level: the start, the first gate a chained cup
    // passes, the middle of the run (the chain at its longest so far), the finish show with the
    // pile on its step, and the level-complete panel.
    m_autoplayOn = true;
    int failed = 0;
    if (!m_options.screenshotDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(m_options.screenshotDir, ec);
        if (ec) {
            std::cerr << "chainrunner: cannot create screenshot folder " << m_options.screenshotDir << ": "
                      << ec.message() << "\n";
            return 1;
        }
    }
    // Every level of the build list, cup and jewel levels alike: the scenes named by a number.
    std::vector<std::string> levels;
    const bool someLevels = m_options.demoLevels.size() == 2;
    for (const auto& scene : m_world->scenes().buildList()) {
        if (scene.name.empty() || scene.name.size() > 9 ||
            scene.name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const int number = std::stoi(scene.name);
        if (!someLevels || (number >= m_options.demoLevels[0] && number <= m_options.demoLevels[1]))
            levels.push_back(scene.name);
    }
    if (someLevels && levels.empty()) {
        std::cerr << "chainrunner: --levels " << m_options.demoLevels[0] << " " << m_options.demoLevels[1]
                  << ": no level of the build list lies in that range\n";
        return 2; // a usage error, as every other bad option
    }
    bool shotsWork = !m_options.screenshotDir.empty(); // the folder exists by now
    int covered = 0;
    for (const std::string& name : levels) {
        if (!m_world->scenes().request(name)) return 1;
        const int coinsBefore = m_prefs->getInt("coins");
        const double t0 = m_world->time().gameTime;
        auto shoot = [&](const char* moment) {
            if (!shotsWork) return;
            std::string error;
            const std::string path = m_options.screenshotDir + "/level" + name + "-" + moment + ".png";
            if (screenshot(path, &error)) {
                std::cout << "  screenshot " << path << "\n";
                // A moment that the consent dialog or an ad hides is not the moment it is named for.
                for (const std::string& what : coveredBy()) {
                    std::cout << "  covered: " << path << " shows the " << what << " over the game\n";
                    ++covered;
                }
            } else {
                std::cout << "  (no screenshots: " << error << ")\n";
                shotsWork = false;
            }
        };
        bool burst = false;
        const eng::Connection bursts = levelContext(*m_world).gateBurst.connect([&burst] { burst = true; });
        bool shotStart = false, shotGate = false, shotMid = false, shotFinish = false;
        double gateAt = -1, finishAt = -1;
        std::string result = "timeout";
        for (int i = 0; i < 60 * 120; ++i) {
            step();
            const double t = m_world->time().gameTime - t0;
            IA* ia = IA::inst.get();
            if (!shotStart && t >= 0.5) {
                shoot("1-start");
                shotStart = true;
            }
            if (!shotGate && gateAt < 0 && burst) gateAt = t;
            if (!shotGate && gateAt >= 0 && t >= gateAt + 0.2) {
                shoot("2-gate");
                shotGate = true;
            }
            if (!shotMid && ia && ia->PathFollower && ia->PathFollower->spline &&
                ia->PathFollower->distance() >= 0.55f * ia->PathFollower->spline->length()) {
                shoot("3-mid-chain");
                shotMid = true;
            }
            if (finishAt < 0 && ia && ia->lastbuildcamera && ia->lastbuildcamera->activeInHierarchy()) finishAt = t;
            if (!shotFinish && finishAt >= 0 && t >= finishAt + 4.2) {
                shoot("4-finish");
                shotFinish = true;
            }
            const std::string state = Autoplayer::levelState(*m_world);
            if (state == "complete" || state == "failed") {
                result = state;
                break;
            }
        }
        const double secs = m_world->time().gameTime - t0;
        // The panel slides in and counts up first.
        for (int i = 0; i < 90 && shotsWork; ++i)
            step();
        shoot(result == "complete" ? "5-complete" : "5-end");
        std::printf("level %s: %s, award %d, coins %d, score %d, cups %d, %.1f s\n", name.c_str(), result.c_str(),
                    m_prefs->getInt("coins") - coinsBefore, m_prefs->getInt("coins"), Autoplayer::score(),
                    Autoplayer::chainLength(*m_world), secs);
        if (result != "complete") ++failed;
    }
    if (covered > 0) std::cout << "demo: " << covered << " screenshots show something over the game\n";
    return failed == 0 && covered == 0 ? 0 : 1;
}

} // namespace chainrunner

#pragma once
// The game process: the world with its stored settings and registered types, the start scene,
// and the loop (windowed on the real clock, or headless on a virtual clock with a fixed delta).
#include "game/game_settings.h"
#include "platform/adaptive_scale.h"
#include "platform/gl_renderer.h"
#include "platform/letterbox.h"
#include "platform/render_list.h"
#include "platform/window.h"
#include "platform/world.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace adsdk {
class Runtime;
}

namespace eng {
struct PointerEvent;
class Prefs;
class GlRenderer;
} // namespace eng

namespace chainrunner {

class Autoplayer;

// Scenario scripts are read whole; a larger file is refused.
constexpr std::uintmax_t kMaxScriptBytes = 16u << 20;

// The virtual UTC clock counts nanoseconds in 64 bits, which reach from 1677 to 2262; it holds the
// whole years between, and a start or jump outside them is refused.
constexpr int kUtcFirstYear = 1678;
constexpr int kUtcLastYear = 2261;

struct AppOptions {
    bool headless = false;
    std::string script;
    std::string prefsPath;
    std::uint32_t seed = 0;
    bool seedGiven = false;
    long frames = -1; // stop after this many frames (-1: run until quit or the script ends)
    double frameDt = 1.0 / 60.0;
    bool frameDtGiven = false; // in a window: frameDt replaces the real clock's delta
    std::string screenshot;    // PNG of the frame after --frames
    std::string screenshotDir; // demo: one PNG per level
    std::string scene;         // start scene instead of the default
    bool autoplay = false;
    bool demo = false;
    float noise = 0;             // the autoplayer's steering error (slider units), 0 none
    std::vector<int> demoLevels; // demo: first and last level to play (empty: all)
    bool memoryPrefs = false;    // a fresh in-memory store instead of the settings file
    std::string utc;             // headless: the virtual UTC clock's start, "2025-01-01T00:00:00Z" by default
    int width = 540, height = 960;
    int safeTop = 0, safeBottom = 0; // the screen's notch and home-bar insets, screen pixels
    int msaaSamples = -1;            // window multisampling: -1 for the window's default (4 on screen)
    bool edgeFilter = false;   // the scene's edges smoothed by a post-process filter instead (the browser's default)
    bool adaptiveScale = true; // in a window: the scene drawn smaller while frames come late (UI stays sharp)
};

class GameApp {
public:
    // `ads` is the ads SDK the app links into its world, draws and routes input to (by default
    // the process's one).
    explicit GameApp(AppOptions options);
    GameApp(AppOptions options, adsdk::Runtime& ads);
    ~GameApp();

    // Sets up the world, the store and the start scene. False when the game cannot start.
    bool init(std::string* error);
    // After a failed init: whether an option's value was the cause (an unknown start scene, a
    // clock start the clock cannot hold), which the command line reports as a usage error.
    bool usageError() const { return m_usageError; }
    int run();
    // Ends the world and closes the store now, as the destructor would; false (and the store's
    // line in `lost`) when values it held could not be written to its file even then.
    bool closeForExit(std::string* lost);

    // The windowed loop one frame at a time, for hosts that own the loop (the browser calls back
    // once per animation frame). beginWindowed opens the window and renderer (init opened the
    // sound device, before the start scene); false with a reason when there is no window.
    // windowedFrame handles the input that arrived, advances the world by dt seconds of real time,
    // writes waiting settings, draws and shows the frame; false once the game asked to quit.
    bool beginWindowed(std::string* error);
    bool windowedFrame(double dt);

    eng::World& world() { return *m_world; }
    eng::Prefs& prefs() { return *m_prefs; }
    adsdk::Runtime& ads() { return m_ads; }
    eng::Window* window() { return m_window.get(); } // null until a window or offscreen surface exists
    const AppOptions& options() const { return m_options; }
    // Advances one frame on the virtual clock (autoplay input first).
    void step();
    // The longest logic frame in a window or the browser: a longer drawn frame (a slow device)
    // runs its logic as several frames of at most this much.
    static constexpr double kMaxLogicStep = 1.0 / 30.0;
    // The input a frame starts with (the autoplayer's steering, when it is on).
    void input();
    // One pointer event in canvas pixels, routed as the window routes a touch or click: ad
    // overlays and banners take it first (a full-screen ad takes all of it), then the UI, whose
    // widgets (buttons, the steering slider over the play area) record their events for the next
    // frame; the rest of a touch that drags a slider goes to the UI alone, unless a full-screen ad
    // is up (a steering drag that ends over the banner is no banner click). True when the ads
    // took it.
    bool pointer(const eng::PointerEvent& e);
    // The window's size in its own pixels: the real or offscreen window once there is one, else
    // the size it will open at (--size).
    glm::ivec2 screenSize() const;
    // A point in window pixels (origin top-left, y down) in canvas pixels, through the letterbox
    // as the window maps its mouse and touch positions.
    eng::CanvasPoint screenToCanvas(glm::vec2 screenPos) const;
    // The rectangle of canvas pixels min..max in window pixels (the inverse of screenToCanvas).
    std::pair<glm::vec2, glm::vec2> canvasToScreen(glm::vec2 min, glm::vec2 max) const;
    void setAutoplay(bool on);
    bool autoplay() const { return m_autoplayOn; }
    // Draws the current frame offscreen and writes it as PNG. False with a reason when no GL.
    bool screenshot(const std::string& path, std::string* error);
    // What stands over the game on the frame a screenshot would show: "consent dialog",
    // "full-screen ad" or "landing page"; empty when the game itself is in view.
    std::vector<std::string> coveredBy() const;
    void openPrefs(const std::filesystem::path& path);
    // Moves the virtual UTC clock alone (headless runs). False with a reason on the real clock and
    // for a jump that would take the clock outside the years it holds.
    bool jumpClock(double seconds, std::string* error);
    // A time written "YYYY-MM-DDTHH:MM:SSZ" and nothing else, in the years the virtual clock
    // holds. False with a reason otherwise.
    static bool parseUtc(const std::string& text, std::chrono::system_clock::time_point& out, std::string* error);
    // Draws the current frame offscreen `frames` times at the given size and reports the mean
    // time per frame (until the GPU has finished) and the draw calls of one frame; then as many
    // frames again with the GPU waited for after every pass, for the mean of each pass (passMs,
    // in eng::RenderPass order, may be null).
    // sceneScale and edgeFilter as GlRenderer takes them (the browser's way of drawing).
    // fragments (may be null): one frame more with the opaque pass's fragments counted.
    // mainThread (may be null): the main thread's mean share of the first frames (see MainThreadSplit).
    struct MainThreadSplit {
        double listMs = 0; // building the render list: the scene's, the UI's and the ads' draws
        std::array<double, eng::kRenderPassCount> passMs{}; // issuing each pass, without waiting
    };
    bool measureDraw(int width, int height, int frames, double* meanMs, int* drawCalls, std::string* error,
                     std::array<double, eng::kRenderPassCount>* passMs = nullptr, float sceneScale = 1.0f,
                     bool edgeFilter = false, eng::FragmentCounts* fragments = nullptr,
                     MainThreadSplit* mainThread = nullptr);
    // The renderer, once a window is open (null before).
    eng::GlRenderer* renderer() { return m_renderer.get(); }

private:
    // Lets go of the ads and then the world (its components), in the order both closings need.
    void closeGame();
    int runHeadless();
    int runWindowed();
    int runDemo();
    void windowedStep(double dt); // windowedFrame up to showing the frame
    void logicFrames(double dt);  // the autoplayer and world frames of dt seconds, written settings
    bool ensureRenderer(bool offscreen, std::string* error);
    void fitCanvas(); // the UI canvas and the pointer mapping take the drawable's shape
    void draw();

    AppOptions m_options;
    adsdk::Runtime& m_ads;
    GameSettings m_settings;
    std::unique_ptr<eng::World> m_world;
    std::unique_ptr<eng::Prefs> m_prefs;
    std::unique_ptr<Autoplayer> m_autoplayer;
    bool m_autoplayOn = false;
    std::unique_ptr<eng::Window> m_window;
    std::unique_ptr<eng::GlRenderer> m_renderer;
    std::unique_ptr<eng::AdaptiveScale> m_adaptiveScale; // windowed with adaptiveScale on
    eng::RenderList m_list;
    double m_listMs = 0; // the last draw's time building m_list
    std::vector<eng::InputEvent> m_events;
    bool m_overlay = false;
    bool m_notifyUnsaved = false; // the window shows a notice while the store cannot save
    double m_utcJump = 0;         // seconds added to the virtual UTC clock by `clock jump`
    bool m_usageError = false;
    double m_utcStart = 0; // the virtual UTC clock's start, in seconds since 1970
};

std::filesystem::path assetDir();
std::filesystem::path sfxDir();

} // namespace chainrunner

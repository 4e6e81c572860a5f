#pragma once
// The engine's side of the simulated ads SDK: the timeline of pending happenings, the pump that
// raises them on the ads-callback thread, the main-thread executor, the overlays (drawing and
// input), the request log, the throttle, and the script overrides. The ad classes call into it;
// the engine calls pump() in frame step 5.2 and then drains its main-thread queue, which is the
// executor's once the SDK is linked to the world (setMainThreadQueue); the overlay input runs in
// step 5.1 and appendDraws() after the game's canvas in step 8. Main thread only, except post().
#include "platform/ads/ad_error.h"
#include "platform/ads/ad_format.h"
#include "platform/ads/ad_position.h"
#include "platform/ads/ad_request.h"
#include "platform/ads/ad_size.h"
#include "platform/ads/initialization_status.h"
#include "platform/ads/internal/ad_base.h"
#include "platform/ads/internal/callback_thread.h"
#include "platform/ads/internal/request_log.h"
#include "platform/ads/internal/timeline.h"
#include "platform/ads/network.h"
#include "platform/ads/request_configuration.h"
#include "platform/main_thread_queue.h"
#include "platform/render_list.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <glm/glm.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace adsdk {

class NativeAd;

// What the engine lends the SDK: its monotonic real clock (virtual in headless runs), its UTC
// clock and its log. Defaults: the steady clock, the system clock and eng::log().
struct Host {
    std::function<double()> realNow;
    std::function<std::chrono::system_clock::time_point()> utcNow;
    std::function<void(const std::string&)> log;
};

enum class OverlayKind { Interstitial, Rewarded, AppOpen, Landing };

struct Overlay {
    std::uint64_t id = 0;
    OverlayKind kind = OverlayKind::Interstitial;
    std::shared_ptr<internal::AdBase> ad; // the ad on screen; for a landing page, the ad clicked
    bool raisesOnClose = false;           // a banner's landing page raises the banner's closed
    double shownAt = 0;
    double closeAt = 0; // the close button shows from then (rewarded: countdown end)
    double countdownEnd = 0;
    bool countdownDone = false;
    bool rewardAfterClose = false;
    Reward reward;
    bool closing = false;
    bool npa = false;
};

class Runtime {
public:
    static Runtime& instance();

    // ---- Set-up (start-up and tests) -------------------------------------------------------------
    void setHost(Host host);
    void setNetwork(std::unique_ptr<Network> network);
    Network& network() { return *m_network; }
    void seed(std::uint64_t seed) { m_rng.seed(seed); }
    // Canvas the overlays are laid out on (canvas pixels, as the UI); default 1080 x 1920.
    void setCanvasSize(glm::vec2 size) { m_canvas = size; }
    glm::vec2 canvasSize() const { return m_canvas; }
    // The screen's safe area as insets of the canvas (canvas pixels: x the notch at the top, y the
    // home bar at the bottom); banners and rectangles keep inside it. Zero by default and after
    // reset(), as on the desktop.
    void setSafeInsets(glm::vec2 insets) { m_safeInsets = glm::max(insets, glm::vec2(0.0f)); }
    glm::vec2 safeInsets() const { return m_safeInsets; }
    // Where native ad textures are written (default: a folder under the system temp folder).
    void setTextureDir(std::filesystem::path dir) { m_textureDir = std::move(dir); }
    const std::filesystem::path& textureDir() const { return m_textureDir; }
    // Forgets every ad, overlay, pending happening, queued action, log and setting; the network
    // goes back to the built-in model and the generator to seed 1. For tests and fresh runs.
    void reset();

    // ---- Frame step 5.2 --------------------------------------------------------------------------
    // 5.2a: raises every happening due by now, in order, and returns when their handlers are done.
    void pump();
    // 5.2b: runs the executor actions queued before the call (the world does this for its own
    // queue; tests without a world call it).
    void drainExecutor();
    // Executor side (any thread). An action that throws is logged and the next ones still run;
    // actions queued before a reset() are dropped unrun.
    void post(std::function<void()> action);
    std::size_t executorPending() const;
    // Where the executor queues: the world's main-thread queue, or nullptr for the SDK's own
    // (also after reset()). The queue must outlive the link.
    void setMainThreadQueue(eng::MainThreadQueue* queue);

    // ---- Overlays --------------------------------------------------------------------------------
    // True when the frame beginning now is held: the pause option is set, the model's switch is on
    // and a full-screen ad or a landing page is on screen.
    bool holdsGame() const;
    bool fullScreenOnScreen() const { return !m_overlays.empty(); }
    const std::vector<Overlay>& overlays() const { return m_overlays; }
    // Pointer input in canvas pixels. True when the SDK took the event (the game's UI must not).
    bool pointerDown(glm::vec2 pos);
    bool pointerMove(glm::vec2 pos);
    bool pointerUp(glm::vec2 pos);
    // The Escape key: true when it closed (or will close) an overlay.
    bool escape();
    // Appends the overlays' draws after what the list holds (canvas pixels of the list).
    void appendDraws(eng::RenderList& list) const;
    // Rectangle of a banner view on the canvas, in canvas pixels (placeView on this canvas).
    std::pair<glm::vec2, glm::vec2> bannerRect(const internal::AdBase& banner) const;
    // Where a view of `size` at `position` sits on a canvas with those safe insets, in canvas
    // pixels: the top positions just below the notch, the bottom ones just above the home bar,
    // Center in the middle of the safe area; Top, Bottom and Center centred across.
    static std::pair<glm::vec2, glm::vec2> placeView(glm::vec2 canvas, glm::vec2 safeInsets, AdSize size,
                                                     AdPosition position);
    // Rectangles of an overlay's buttons (close / continue) on the canvas.
    std::pair<glm::vec2, glm::vec2> closeButtonRect(const Overlay& o) const;
    // Where an overlay's creative lies on the canvas: the card of an interstitial or a rewarded
    // video, the artwork of an app-open ad, the body of a landing page (under its address bar).
    // Like the close button it keeps inside the safe area, and it never reaches under the button.
    std::pair<glm::vec2, glm::vec2> creativeRect(const Overlay& o) const;
    // The line of text above the creative: a rewarded video's countdown, an app-open ad's title
    // and caption, a landing page's address; empty (min == max) for an interstitial.
    std::pair<glm::vec2, glm::vec2> headingRect(const Overlay& o) const;
    bool closeButtonShown(const Overlay& o) const;

    // ---- Script commands ------------------------------------------------------------------------
    void scriptFill(const std::string& unitOrAll, bool on) { m_network->setFill(unitOrAll, on); }
    void scriptFail(const std::string& unit, int code, int count) { m_network->failNextLoads(unit, code, count); }
    void scriptShowFail(const std::string& unit, int code) { m_network->failNextShow(unit, code); }
    // False (and *error) when there is nothing to act on.
    bool scriptClose(std::string* error);
    bool scriptClick(std::string* error);
    bool scriptReward(std::string* error);
    // The SDK half of `dump ads`.
    nlohmann::json dump() const;

    // ---- Used by the ad classes ------------------------------------------------------------------
    double now() const;
    std::chrono::system_clock::time_point utcNow() const;
    void log(const std::string& line) const;
    void initialize(std::function<void(InitializationStatus)> onComplete);
    void setRequestConfiguration(const RequestConfiguration& c) { m_config = c; }
    const RequestConfiguration& requestConfiguration() const { return m_config; }
    void setPauseOption(bool on) { m_pauseOption = on; }
    void setPartnerConsent(bool consent) { m_partnerConsent = consent; }
    // Starts a load of ad (its loadResult is called at the result). reuse: a second LoadAd on a
    // single-use object, which fails with "Invalid request.".
    void load(const std::shared_ptr<internal::AdBase>& ad, const AdRequest& request, bool reuse = false);
    // Show() of a full-screen ad (interstitial, rewarded, app-open).
    void showFullScreen(const std::shared_ptr<internal::AdBase>& ad);
    // A banner view's next load, `seconds` from now, with the same request.
    void scheduleRefresh(const std::shared_ptr<internal::AdBase>& banner, const AdRequest& request, double seconds);
    // A press on a visible banner: raises its opening and opens its landing page.
    void clickBanner(const std::shared_ptr<internal::AdBase>& banner);
    AdParams params(const internal::AdBase& ad) const { return m_network->params(ad.format, ad.unit); }
    void registerAd(internal::AdBase* ad);
    void unregisterAd(internal::AdBase* ad);
    void registerNative(const std::shared_ptr<NativeAd>& ad);
    std::uint64_t nextId() { return ++m_nextId; }
    // Writes (once) and returns the texture of a native ad asset: "icon" or "adchoices".
    std::string nativeTexture(const std::string& which);

private:
    Runtime();
    ~Runtime();

    struct PendingLoad {
        std::shared_ptr<internal::AdBase> ad;
        LoadDraws draws;
        std::size_t logIndex = 0;
        std::uint64_t token = 0;
    };
    struct Throttle {
        int failures = 0;
        double until = -1;
    };

    void schedule(double due, std::uint64_t owner, std::function<std::function<void()>()> apply);
    void startLoad(PendingLoad load, double t0);
    void scheduleResult(const PendingLoad& load, double due, bool ok, LoadAdError error, bool throttled);
    void raise(const std::function<void()>& fn);
    Overlay* findOverlay(std::uint64_t id);
    void requestClose(std::uint64_t overlayId);
    std::function<void()> closeNow(std::uint64_t overlayId);
    std::function<void()> countdownEnded(std::uint64_t overlayId);
    void openLanding(const std::shared_ptr<internal::AdBase>& ad, bool raisesOnClose);
    bool handlePress(glm::vec2 pos);
    float dp() const { return std::min(m_canvas.x, m_canvas.y) / 360.0f; }

    Host m_host;
    std::unique_ptr<Network> m_network;
    std::mt19937_64 m_rng{1};
    glm::vec2 m_canvas{1080.0f, 1920.0f};
    glm::vec2 m_safeInsets{0.0f};
    std::filesystem::path m_textureDir;

    internal::Timeline m_timeline;
    std::uint64_t m_nextId = 0;
    internal::CallbackThread m_callback;

    eng::MainThreadQueue m_ownQueue;
    std::atomic<eng::MainThreadQueue*> m_queue{&m_ownQueue};
    std::atomic<std::uint64_t> m_generation{0}; // raised by reset(): older queued actions are dropped

    int m_initCalls = 0, m_initCompletions = 0;
    bool m_initCompleted = false;
    std::vector<PendingLoad> m_held;
    RequestConfiguration m_config;
    bool m_pauseOption = false;
    std::optional<bool> m_partnerConsent;
    bool m_testHintWritten = false;

    mutable std::mutex m_adsMutex;
    std::vector<internal::AdBase*> m_ads; // live ad objects, creation order
    std::vector<std::weak_ptr<NativeAd>> m_natives;
    std::vector<Overlay> m_overlays; // bottom to top
    std::uint64_t m_nextOverlay = 0;
    bool m_pointerCaptured = false;
    std::map<std::string, Throttle> m_throttle;
    internal::RequestLog m_requests;
    std::map<std::string, std::string> m_textures;
};

// True for "ca-app-pub-" + 16 digits + "/" + 10 digits.
bool validAdUnitId(const std::string& id);

} // namespace adsdk

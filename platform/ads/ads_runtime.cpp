#include "platform/ads/ads_runtime.h"

#include "platform/ads/banner_view.h"
#include "platform/ads/native_ad.h"
#include "platform/ads/simulated_network.h"
#include "platform/log.h"
#include "platform/main_thread.h"
#include "platform/png_writer.h"
#include "platform/ui.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cmath>

namespace adsdk {

using internal::AdBase;
using internal::AdState;
using nlohmann::json;

namespace {

const auto g_start = std::chrono::steady_clock::now();

bool alive(const AdBase& ad) { return !ad.destroyed() || ad.onScreen; }

const char* kindName(OverlayKind k) {
    switch (k) {
    case OverlayKind::Interstitial:
        return "interstitial";
    case OverlayKind::Rewarded:
        return "rewarded";
    case OverlayKind::AppOpen:
        return "app_open";
    case OverlayKind::Landing:
        return "landing";
    }
    return "?";
}

} // namespace

const char* internal::stateName(AdState s) {
    switch (s) {
    case AdState::Created:
        return "created";
    case AdState::Loading:
        return "loading";
    case AdState::Loaded:
        return "loaded";
    case AdState::Failed:
        return "failed";
    case AdState::Showing:
        return "showing";
    case AdState::Spent:
        return "spent";
    case AdState::Destroyed:
        return "destroyed";
    }
    return "?";
}

bool validAdUnitId(const std::string& id) {
    static const std::string prefix = "ca-app-pub-";
    if (id.size() != prefix.size() + 16 + 1 + 10 || id.compare(0, prefix.size(), prefix) != 0) return false;
    for (std::size_t i = 0; i < 16; ++i)
        if (!std::isdigit(static_cast<unsigned char>(id[prefix.size() + i]))) return false;
    if (id[prefix.size() + 16] != '/') return false;
    for (std::size_t i = prefix.size() + 17; i < id.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(id[i]))) return false;
    return true;
}

Runtime& Runtime::instance() {
    static Runtime runtime;
    return runtime;
}

Runtime::Runtime() : m_network(std::make_unique<SimulatedNetwork>(NetworkModel{})) {
    m_textureDir = std::filesystem::temp_directory_path() / "chainrunner-ads";
}

Runtime::~Runtime() {
    // Ads held by pending happenings and overlays unregister themselves as they go; let them go
    // while the registry still exists.
    m_timeline.clear();
    m_held.clear();
    m_overlays.clear();
    std::lock_guard lock(m_executorMutex);
    m_executor.clear();
}

void Runtime::setHost(Host host) { m_host = std::move(host); }

void Runtime::setNetwork(std::unique_ptr<Network> network) { m_network = std::move(network); }

void Runtime::reset() {
    m_network = std::make_unique<SimulatedNetwork>(NetworkModel{});
    m_rng.seed(1);
    m_timeline.clear();
    {
        std::lock_guard lock(m_executorMutex);
        m_executor.clear();
    }
    m_initCalls = m_initCompletions = 0;
    m_initCompleted = false;
    m_held.clear();
    m_config = RequestConfiguration{};
    m_pauseOption = false;
    m_partnerConsent.reset();
    m_testHintWritten = false;
    {
        std::lock_guard lock(m_adsMutex);
        m_ads.clear();
    }
    m_natives.clear();
    m_overlays.clear();
    m_pointerCaptured = false;
    m_throttle.clear();
    m_requests.clear();
}

double Runtime::now() const {
    if (m_host.realNow) return m_host.realNow();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - g_start).count();
}

std::chrono::system_clock::time_point Runtime::utcNow() const {
    return m_host.utcNow ? m_host.utcNow() : std::chrono::system_clock::now();
}

void Runtime::log(const std::string& line) const {
    if (m_host.log)
        m_host.log(line);
    else
        eng::log().write(line);
}

// ---- Timeline and pump ---------------------------------------------------------------------------

void Runtime::schedule(double due, std::uint64_t owner, std::function<std::function<void()>()> apply) {
    m_timeline.emplace(std::pair{due, ++m_seq}, Entry{owner, std::move(apply)});
}

void Runtime::raise(const std::function<void()>& fn) {
    static const std::function<void(const char*)> fault = [](const char* what) {
        Runtime::instance().log(std::string("error in an ads event handler: ") + what);
    };
    m_callback.run(fn, fault);
}

void Runtime::pump() {
    assert(eng::isMainThread() && "the ads pump runs on the main thread");
    const double t = now();
    while (!m_timeline.empty()) {
        auto it = m_timeline.begin();
        if (it->first.first > t) break;
        Entry e = std::move(it->second);
        m_timeline.erase(it);
        std::function<void()> fn = e.apply ? e.apply() : nullptr;
        if (fn) raise(fn);
    }
}

void Runtime::post(std::function<void()> action) {
    std::lock_guard lock(m_executorMutex);
    m_executor.push_back(std::move(action));
}

std::size_t Runtime::executorPending() const {
    std::lock_guard lock(m_executorMutex);
    return m_executor.size();
}

void Runtime::drainExecutor() {
    std::vector<std::function<void()>> taken;
    {
        std::lock_guard lock(m_executorMutex);
        taken.swap(m_executor);
    }
    for (auto& fn : taken) {
        try {
            fn();
        } catch (const std::exception& e) {
            log(std::string("error in a main-thread action: ") + e.what());
        } catch (...) {
            log("error in a main-thread action: unknown exception");
        }
    }
}

// ---- Initialisation and loads --------------------------------------------------------------------

void Runtime::initialize(std::function<void(InitializationStatus)> onComplete) {
    ++m_initCalls;
    const NetworkModel& m = m_network->model();
    std::vector<std::pair<std::string, AdapterStatus>> map;
    for (const auto& a : m.adapters)
        map.emplace_back(a.name, AdapterStatus{static_cast<AdapterState>(a.state), a.description, a.latencyMs});
    InitializationStatus status(std::move(map));
    const double due = now() + m.initLatencyMs / 1000.0;
    schedule(due, 0, [this, onComplete = std::move(onComplete), status, due]() -> std::function<void()> {
        ++m_initCompletions;
        if (!m_initCompleted) {
            m_initCompleted = true;
            auto held = std::move(m_held);
            m_held.clear();
            for (auto& h : held)
                startLoad(std::move(h), due);
        }
        if (!onComplete) return {};
        return [onComplete, status] { onComplete(status); };
    });
}

void Runtime::load(const std::shared_ptr<AdBase>& ad, const AdRequest& request, bool reuse) {
    PendingLoad p;
    p.ad = ad;
    p.draws = LoadDraws{m_rng(), m_rng(), m_rng()};
    RequestRecord r;
    r.seq = m_requests.size() + 1;
    r.time = now();
    r.format = ad->format;
    r.unit = ad->unit;
    r.extras = request.Extras();
    r.tag = m_config.GetTagForChildDirectedTreatment();
    r.testIds = m_config.GetTestDeviceIds();
    const std::string& device = m_network->model().deviceId;
    r.testDevice = std::find(r.testIds.begin(), r.testIds.end(), device) != r.testIds.end();
    r.partnerConsent = m_partnerConsent;
    r.ad = ad->id;
    if (!r.testDevice && !m_testHintWritten) {
        m_testHintWritten = true;
        log("Ads: To get test ads on this device, add \"" + device +
            "\" to the test device ids of the request configuration.");
    }
    p.logIndex = m_requests.size();
    m_requests.push_back(std::move(r));
    if (reuse) {
        // One object, one ad: this call fails on its own and leaves the object as it was.
        m_requests[p.logIndex].outcome = "failed:1";
        const double t = now();
        schedule(t, ad->id, [ad]() -> std::function<void()> {
            if (!alive(*ad)) return {};
            const LoadAdError err(error_code::InvalidRequest, loadErrorMessage(error_code::InvalidRequest));
            return [ad, err] { ad->raiseFailedToLoad(err); };
        });
        return;
    }
    auto it = request.Extras().find("npa");
    ad->npa = it != request.Extras().end() && it->second == "1";
    ad->loadToken = p.token = ++m_nextId;
    if (ad->state == AdState::Created || ad->state == AdState::Failed || ad->format == AdFormat::Banner)
        if (ad->format != AdFormat::Banner || !static_cast<BannerView&>(*ad).hasAd()) ad->state = AdState::Loading;
    if (!m_initCompleted) {
        m_requests[p.logIndex].outcome = "held";
        m_held.push_back(std::move(p));
        return;
    }
    startLoad(std::move(p), now());
}

void Runtime::startLoad(PendingLoad p, double t0) {
    RequestRecord& r = m_requests[p.logIndex];
    r.outcome = "pending";
    // The request goes out now: a load held until initialisation completes carries the partner
    // consent set meanwhile (the facade sets it in the call that initialises).
    r.partnerConsent = m_partnerConsent;
    Throttle& th = m_throttle[p.ad->unit];
    if (th.until > t0) {
        scheduleResult(p, t0, false,
                       LoadAdError(error_code::InvalidRequest,
                                   "Too many recently failed requests for ad unit ID: " + p.ad->unit +
                                       ". You must wait a few seconds before making another ad request."),
                       true);
        return;
    }
    if (!validAdUnitId(p.ad->unit)) {
        scheduleResult(p, t0, false,
                       LoadAdError(error_code::InvalidRequest, "Error building request URL: Cannot determine request "
                                                               "type. Is your ad unit id correct?"),
                       false);
        return;
    }
    const LoadDecision d = m_network->decideLoad(p.ad->format, p.ad->unit, p.draws);
    const double due = t0 + d.latencyMs / 1000.0;
    if (d.filled)
        scheduleResult(p, due, true, {}, false);
    else
        scheduleResult(p, due, false, LoadAdError(d.failureCode, loadErrorMessage(d.failureCode)), false);
}

void Runtime::scheduleResult(const PendingLoad& p, double due, bool ok, LoadAdError error, bool throttled) {
    schedule(due, p.ad->id, [this, p, due, ok, error, throttled]() -> std::function<void()> {
        const std::shared_ptr<AdBase>& ad = p.ad;
        RequestRecord& r = m_requests[p.logIndex];
        // A destroyed object's load is cancelled; a banner's newer load replaces the older one.
        if (!alive(*ad) || (ad->format == AdFormat::Banner && ad->loadToken != p.token)) {
            r.outcome = ad->destroyed() ? "cancelled" : "replaced";
            return {};
        }
        if (throttled) {
            r.outcome = "throttled";
            log("Ads: " + error.GetMessage());
        } else {
            Throttle& th = m_throttle[ad->unit];
            if (ok) {
                th = Throttle{};
                r.outcome = "loaded";
            } else {
                ++th.failures;
                if (th.failures >= m_network->model().throttleFailures)
                    th.until = due + m_network->model().throttleSeconds;
                r.outcome = "failed:" + std::to_string(error.GetCode());
            }
        }
        if (ok) ad->loadedAtUtc = utcNow();
        return ad->loadResult(ok, error);
    });
}

// ---- Shows and overlays --------------------------------------------------------------------------

void Runtime::showFullScreen(const std::shared_ptr<AdBase>& ad) {
    if (ad->destroyed()) return;
    const double t = now();
    if (ad->loaded.load()) {
        ad->loaded = false;
        ad->state = AdState::Spent;
        schedule(t, ad->id, [this, ad]() -> std::function<void()> {
            if (ad->destroyed()) return {};
            std::optional<int> code;
            if (!m_overlays.empty())
                code = error_code::ShowNotForeground;
            else
                code = m_network->takeShowFailure(ad->format, ad->unit);
            if (code) {
                const AdError err(*code, showErrorMessage(*code));
                return [ad, err] { ad->raiseFailedToShow(err); };
            }
            const AdParams prm = params(*ad);
            Overlay o;
            o.id = ++m_nextOverlay;
            o.kind = ad->format == AdFormat::Rewarded  ? OverlayKind::Rewarded
                     : ad->format == AdFormat::AppOpen ? OverlayKind::AppOpen
                                                       : OverlayKind::Interstitial;
            o.ad = ad;
            o.shownAt = now();
            o.npa = ad->npa;
            if (o.kind == OverlayKind::Rewarded) {
                o.countdownEnd = o.shownAt + prm.countdownSeconds;
                o.closeAt = o.countdownEnd;
                o.reward = prm.reward;
                o.rewardAfterClose = prm.rewardTiming == RewardTiming::AfterClose;
                const std::uint64_t oid = o.id;
                schedule(o.countdownEnd, ad->id, [this, oid] { return countdownEnded(oid); });
            } else {
                o.closeAt = o.shownAt + prm.closeDelaySeconds;
            }
            if (prm.autoCloseSeconds > 0) {
                const std::uint64_t oid = o.id;
                schedule(o.shownAt + prm.autoCloseSeconds, ad->id, [this, oid] { return closeNow(oid); });
            }
            m_overlays.push_back(o);
            ad->state = AdState::Showing;
            ad->onScreen = true;
            const AdValue paid = prm.paid;
            return [ad, paid] {
                ad->raiseOpening();
                ad->raiseImpression();
                ad->raisePaid(paid);
            };
        });
        return;
    }
    if (ad->state == AdState::Spent || ad->state == AdState::Showing) {
        schedule(t, ad->id, [ad]() -> std::function<void()> {
            if (!alive(*ad)) return {};
            const AdError err(error_code::ShowAlreadyShown, showErrorMessage(error_code::ShowAlreadyShown));
            return [ad, err] { ad->raiseFailedToShow(err); };
        });
        return;
    }
    if (ad->format == AdFormat::Interstitial)
        log("Ads: Tried to show interstitial ad before it was ready.");
    else if (ad->format == AdFormat::Rewarded)
        log("Ads: Tried to show rewarded ad before it was ready.");
}

Overlay* Runtime::findOverlay(std::uint64_t id) {
    for (auto& o : m_overlays)
        if (o.id == id) return &o;
    return nullptr;
}

std::function<void()> Runtime::countdownEnded(std::uint64_t oid) {
    Overlay* o = findOverlay(oid);
    if (!o || o->countdownDone) return {};
    o->countdownDone = true;
    if (o->rewardAfterClose) return {};
    auto ad = o->ad;
    const Reward r = o->reward;
    return [ad, r] { ad->raiseReward(r); };
}

std::function<void()> Runtime::closeNow(std::uint64_t oid) {
    auto it = std::find_if(m_overlays.begin(), m_overlays.end(), [oid](const Overlay& o) { return o.id == oid; });
    if (it == m_overlays.end()) return {};
    const Overlay o = *it;
    m_overlays.erase(it);
    if (o.kind == OverlayKind::Landing) {
        if (o.raisesOnClose && o.ad && !o.ad->destroyed()) {
            auto ad = o.ad;
            return [ad] { ad->raiseClosed(); };
        }
        return {};
    }
    auto ad = o.ad;
    ad->onScreen = false;
    if (!ad->destroyed()) ad->state = AdState::Spent;
    const bool rewardNow = o.kind == OverlayKind::Rewarded && o.rewardAfterClose && o.countdownDone;
    const Reward r = o.reward;
    return [ad, rewardNow, r] {
        ad->raiseClosed();
        if (rewardNow) ad->raiseReward(r);
    };
}

void Runtime::requestClose(std::uint64_t oid) {
    Overlay* o = findOverlay(oid);
    if (!o || o->closing) return;
    o->closing = true;
    schedule(now(), o->ad ? o->ad->id : 0, [this, oid] { return closeNow(oid); });
}

void Runtime::openLanding(const std::shared_ptr<AdBase>& ad, bool raisesOnClose) {
    Overlay o;
    o.id = ++m_nextOverlay;
    o.kind = OverlayKind::Landing;
    o.ad = ad;
    o.raisesOnClose = raisesOnClose;
    o.shownAt = now();
    o.closeAt = o.shownAt;
    m_overlays.push_back(std::move(o));
}

void Runtime::scheduleRefresh(const std::shared_ptr<AdBase>& banner, const AdRequest& request, double seconds) {
    std::weak_ptr<AdBase> weak = banner;
    schedule(now() + seconds, banner->id, [this, weak, request]() -> std::function<void()> {
        auto b = weak.lock();
        if (b && !b->destroyed()) load(b, request);
        return {};
    });
}

void Runtime::clickBanner(const std::shared_ptr<AdBase>& banner) {
    schedule(now(), banner->id, [this, banner]() -> std::function<void()> {
        if (banner->destroyed()) return {};
        if (!m_overlays.empty()) return {}; // something full-screen came up first and takes the press
        openLanding(banner, true);
        return [banner] { banner->raiseOpening(); };
    });
}

bool Runtime::holdsGame() const {
    return m_pauseOption && m_network->model().pauseGameDuringFullscreen && !m_overlays.empty();
}

std::pair<glm::vec2, glm::vec2> Runtime::bannerRect(const AdBase& ad) const {
    const auto& b = static_cast<const BannerView&>(ad);
    const float u = dp();
    const glm::vec2 size(static_cast<float>(b.size().Width) * u, static_cast<float>(b.size().Height) * u);
    glm::vec2 p(0.0f);
    const float cx = (m_canvas.x - size.x) * 0.5f;
    switch (b.position()) {
    case AdPosition::Top:
        p = {cx, 0};
        break;
    case AdPosition::Bottom:
        p = {cx, m_canvas.y - size.y};
        break;
    case AdPosition::TopLeft:
        p = {0, 0};
        break;
    case AdPosition::TopRight:
        p = {m_canvas.x - size.x, 0};
        break;
    case AdPosition::BottomLeft:
        p = {0, m_canvas.y - size.y};
        break;
    case AdPosition::BottomRight:
        p = {m_canvas.x - size.x, m_canvas.y - size.y};
        break;
    case AdPosition::Center:
        p = {cx, (m_canvas.y - size.y) * 0.5f};
        break;
    }
    return {p, p + size};
}

std::pair<glm::vec2, glm::vec2> Runtime::closeButtonRect(const Overlay& o) const {
    const float u = dp();
    if (o.kind == OverlayKind::AppOpen) {
        const glm::vec2 size(260 * u, 52 * u);
        const glm::vec2 min((m_canvas.x - size.x) * 0.5f, m_canvas.y - 110 * u);
        return {min, min + size};
    }
    const glm::vec2 min(m_canvas.x - 60 * u, 12 * u);
    return {min, min + glm::vec2(48 * u)};
}

bool Runtime::closeButtonShown(const Overlay& o) const {
    switch (o.kind) {
    case OverlayKind::Landing:
        return true;
    case OverlayKind::Rewarded:
        return o.countdownDone;
    default:
        return now() >= o.closeAt;
    }
}

bool Runtime::handlePress(glm::vec2 pos) {
    auto inside = [pos](const std::pair<glm::vec2, glm::vec2>& r) {
        return pos.x >= r.first.x && pos.x <= r.second.x && pos.y >= r.first.y && pos.y <= r.second.y;
    };
    if (!m_overlays.empty()) {
        const Overlay& top = m_overlays.back();
        if (top.closing) return true;
        if (closeButtonShown(top) && inside(closeButtonRect(top))) {
            requestClose(top.id);
        } else if (top.kind != OverlayKind::Landing) {
            auto ad = top.ad;
            schedule(now(), 0, [this, ad]() -> std::function<void()> {
                if (!m_overlays.empty() && m_overlays.back().kind == OverlayKind::Landing) return {};
                openLanding(ad, false);
                return {};
            });
        }
        return true;
    }
    std::vector<std::shared_ptr<AdBase>> banners;
    {
        std::lock_guard lock(m_adsMutex);
        for (auto it = m_ads.rbegin(); it != m_ads.rend(); ++it)
            if ((*it)->format == AdFormat::Banner && static_cast<BannerView*>(*it)->visible())
                if (auto sp = (*it)->weak_from_this().lock()) banners.push_back(std::move(sp));
    }
    for (const auto& b : banners)
        if (inside(bannerRect(*b))) {
            clickBanner(b);
            return true;
        }
    for (auto it = m_natives.rbegin(); it != m_natives.rend(); ++it) {
        auto n = it->lock();
        if (!n) continue;
        for (const auto& v : n->registeredViews()) {
            eng::GameObject* o = v.get();
            if (!o || !o->activeInHierarchy()) continue;
            const auto* rt = o->getComponent<eng::RectTransform>();
            if (!rt) continue;
            const eng::CanvasRect r = rt->rect();
            if (!r.contains(pos)) continue;
            schedule(now(), 0, [this]() -> std::function<void()> {
                if (m_overlays.empty()) openLanding(nullptr, false);
                return {};
            });
            return true;
        }
    }
    return false;
}

bool Runtime::pointerDown(glm::vec2 pos) {
    if (handlePress(pos)) {
        m_pointerCaptured = true;
        return true;
    }
    return false;
}

bool Runtime::pointerMove(glm::vec2) { return m_pointerCaptured || !m_overlays.empty(); }

bool Runtime::pointerUp(glm::vec2) {
    const bool taken = m_pointerCaptured || !m_overlays.empty();
    m_pointerCaptured = false;
    return taken;
}

bool Runtime::escape() {
    if (m_overlays.empty()) return false;
    requestClose(m_overlays.back().id);
    return true;
}

// ---- Script commands -----------------------------------------------------------------------------

bool Runtime::scriptClose(std::string* error) {
    if (m_overlays.empty()) {
        if (error) *error = "no ad overlay on screen";
        return false;
    }
    requestClose(m_overlays.back().id);
    return true;
}

bool Runtime::scriptClick(std::string* error) {
    if (!m_overlays.empty()) {
        if (m_overlays.back().kind == OverlayKind::Landing) {
            if (error) *error = "a landing page is on screen; close it first";
            return false;
        }
        auto ad = m_overlays.back().ad;
        schedule(now(), 0, [this, ad]() -> std::function<void()> {
            openLanding(ad, false);
            return {};
        });
        return true;
    }
    std::shared_ptr<AdBase> newest;
    {
        std::lock_guard lock(m_adsMutex);
        for (auto it = m_ads.rbegin(); it != m_ads.rend() && !newest; ++it)
            if ((*it)->format == AdFormat::Banner && static_cast<BannerView*>(*it)->visible())
                newest = (*it)->weak_from_this().lock();
    }
    if (!newest) {
        if (error) *error = "no ad on screen to click";
        return false;
    }
    clickBanner(newest);
    return true;
}

bool Runtime::scriptReward(std::string* error) {
    for (auto it = m_overlays.rbegin(); it != m_overlays.rend(); ++it)
        if (it->kind == OverlayKind::Rewarded && !it->countdownDone) {
            const std::uint64_t oid = it->id;
            schedule(now(), it->ad->id, [this, oid] { return countdownEnded(oid); });
            return true;
        }
    if (error) *error = "no rewarded ad counting down";
    return false;
}

// ---- Registry and dump ---------------------------------------------------------------------------

void Runtime::registerAd(AdBase* ad) {
    std::lock_guard lock(m_adsMutex);
    m_ads.push_back(ad);
}

void Runtime::unregisterAd(AdBase* ad) {
    std::lock_guard lock(m_adsMutex);
    m_ads.erase(std::remove(m_ads.begin(), m_ads.end(), ad), m_ads.end());
}

void Runtime::registerNative(const std::shared_ptr<NativeAd>& ad) {
    std::erase_if(m_natives, [](const std::weak_ptr<NativeAd>& w) { return w.expired(); });
    m_natives.push_back(ad);
}

json Runtime::dump() const {
    json j;
    j["initialize"] = {{"calls", m_initCalls}, {"completions", m_initCompletions}, {"completed", m_initCompleted}};
    const auto tag = m_config.GetTagForChildDirectedTreatment();
    j["requestConfiguration"] = {{"tagForChildDirectedTreatment", tag ? json(static_cast<int>(*tag)) : json()},
                                 {"testDeviceIds", m_config.GetTestDeviceIds()}};
    j["pauseOnBackground"] = m_pauseOption;
    j["pauseGameDuringFullscreen"] = m_network->model().pauseGameDuringFullscreen;
    j["heldFrames"] = holdsGame();
    j["partnerConsent"] = m_partnerConsent ? json(*m_partnerConsent) : json();
    json ads = json::array();
    {
        std::lock_guard lock(m_adsMutex);
        for (const AdBase* a : m_ads) {
            std::string state = internal::stateName(a->state);
            if (a->format == AdFormat::AppOpen && a->state == AdState::Loaded &&
                utcNow() - a->loadedAtUtc >= std::chrono::hours(4))
                state = "stale";
            json e = {{"id", a->id},
                      {"format", formatName(a->format)},
                      {"unit", a->unit},
                      {"state", state},
                      {"IsLoaded", a->loaded.load()}};
            if (a->format == AdFormat::Banner) {
                const auto* b = static_cast<const BannerView*>(a);
                e["visible"] = b->visible();
                e["size"] = {b->size().Width, b->size().Height};
                e["position"] = static_cast<int>(b->position());
            }
            ads.push_back(e);
        }
    }
    j["ads"] = ads;
    json overlays = json::array();
    for (const auto& o : m_overlays)
        overlays.push_back({{"id", o.id},
                            {"kind", kindName(o.kind)},
                            {"ad", o.ad ? json(o.ad->id) : json()},
                            {"closeButton", closeButtonShown(o)},
                            {"countdownDone", o.countdownDone}});
    j["overlays"] = overlays;
    json throttle = json::object();
    const double t = now();
    for (const auto& [unit, th] : m_throttle)
        throttle[unit] = {{"failures", th.failures}, {"until", th.until}, {"throttled", th.until > t}};
    j["throttle"] = throttle;
    j["executorQueue"] = executorPending();
    json requests = json::array();
    for (const auto& r : m_requests)
        requests.push_back({{"seq", r.seq},
                            {"time", r.time},
                            {"format", formatName(r.format)},
                            {"unit", r.unit},
                            {"extras", r.extras},
                            {"tag", r.tag ? json(static_cast<int>(*r.tag)) : json()},
                            {"testIds", r.testIds},
                            {"test_device", r.testDevice},
                            {"partnerConsent", r.partnerConsent ? json(*r.partnerConsent) : json()},
                            {"outcome", r.outcome},
                            {"ad", r.ad}});
    j["requests"] = requests;
    j["overrides"] = m_network->dumpOverrides();
    return j;
}

// ---- Native textures -----------------------------------------------------------------------------

std::string Runtime::nativeTexture(const std::string& which) {
    assert(eng::isMainThread() && "native ad textures are made on the main thread");
    if (auto it = m_textures.find(which); it != m_textures.end()) return it->second;
    const int n = 128;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(n * n * 4));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            std::uint8_t* p = &px[static_cast<std::size_t>((y * n + x) * 4)];
            const float fx = (x + 0.5f) / n, fy = (y + 0.5f) / n;
            glm::vec4 c(0.0f);
            if (which == "icon") {
                // A rounded tile with a diagonal gradient and a white play mark.
                const float dx = std::max(0.0f, std::abs(fx - 0.5f) - 0.32f);
                const float dy = std::max(0.0f, std::abs(fy - 0.5f) - 0.32f);
                if (dx * dx + dy * dy <= 0.18f * 0.18f) {
                    c = glm::mix(glm::vec4(0.16f, 0.55f, 0.98f, 1), glm::vec4(0.55f, 0.25f, 0.95f, 1),
                                 (fx + fy) * 0.5f);
                    // Triangle pointing right, centred.
                    const float tx = fx - 0.40f, ty = std::abs(fy - 0.5f);
                    if (tx >= 0 && tx <= 0.28f && ty <= 0.2f * (1.0f - tx / 0.28f)) c = glm::vec4(1);
                }
            } else {
                // The AdChoices mark: a light badge with a blue triangle and dot.
                c = glm::vec4(0.95f, 0.96f, 0.98f, 1);
                const float tx = fx - 0.22f, ty = std::abs(fy - 0.5f);
                if (tx >= 0 && tx <= 0.56f && ty <= 0.32f * (1.0f - tx / 0.56f)) c = glm::vec4(0.0f, 0.65f, 0.9f, 1);
                const float ddx = fx - 0.42f, ddy = fy - 0.5f;
                if (ddx * ddx + ddy * ddy < 0.07f * 0.07f) c = glm::vec4(1);
            }
            for (int k = 0; k < 4; ++k)
                p[k] = static_cast<std::uint8_t>(std::clamp(c[k], 0.0f, 1.0f) * 255.0f + 0.5f);
        }
    std::error_code ec;
    std::filesystem::create_directories(m_textureDir, ec);
    const std::filesystem::path path = m_textureDir / (which + ".png");
    std::string why;
    if (!eng::writePng(path, px, {n, n}, &why)) {
        log("Ads: native ad texture not written: " + why);
        return m_textures[which] = "";
    }
    return m_textures[which] = path.string();
}

} // namespace adsdk

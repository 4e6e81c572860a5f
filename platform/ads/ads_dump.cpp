// The SDK half of `dump ads`.
#include "platform/ads/ads_runtime.h"
#include "platform/ads/banner_view.h"
#include "platform/ads/simulated_network.h"

#include <algorithm>

namespace adsdk {

using internal::AdBase;
using internal::AdState;
using nlohmann::json;

namespace {

// Builds one JSON snapshot of the runtime: initialisation and configuration first, then the
// registered ads, the open overlays, the throttle entries, the request log and the network's
// overrides. The walk over the ads runs under m_adsMutex, and the other members are read without
// that lock. Derived values come from the functions that press handling also uses, such as
// bannerRect and closeButtonShown, so the snapshot agrees with how a press would be judged.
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

json Runtime::dump() const {
    json j;
    j["initialize"] = {{"calls", m_initCalls}, {"completions", m_initCompletions}, {"completed", m_initCompleted}};
    // An unset tag becomes JSON null, which keeps it apart from a tag explicitly set to the value
    // 0.
    const auto tag = m_config.GetTagForChildDirectedTreatment();
    j["requestConfiguration"] = {{"tagForChildDirectedTreatment", tag ? json(static_cast<int>(*tag)) : json()},
                                 {"testDeviceIds", m_config.GetTestDeviceIds()}};
    j["pauseOnBackground"] = m_pauseOption;
    j["pauseGameDuringFullscreen"] = m_network->model().pauseGameDuringFullscreen;
    // A yes or no taken from holdsGame() at this moment, not a count of frames.
    j["heldFrames"] = holdsGame();
    j["partnerConsent"] = m_partnerConsent ? json(*m_partnerConsent) : json();
    // Of the insets, x is the top one and y the bottom one, as placeView reads them.
    j["canvas"] = {{"size", {m_canvas.x, m_canvas.y}}, {"safeInsets", {m_safeInsets.x, m_safeInsets.y}}};
    json ads = json::array();
    {
        // m_ads holds raw pointers, so the lock stays held while they are dereferenced, not only
        // while the list is walked.
        std::lock_guard lock(m_adsMutex);
        for (const AdBase* a : m_ads) {
            std::string state = internal::stateName(a->state);
            // Only the printed word changes; the ad's own state stays Loaded. Exactly four hours
            // already counts, so an ad loaded at 08:00 reads "stale" from 12:00.
            if (a->format == AdFormat::AppOpen && a->state == AdState::Loaded &&
                utcNow() - a->loadedAtUtc >= std::chrono::hours(4))
                state = "stale";
            json e = {{"id", a->id},
                      {"format", formatName(a->format)},
                      {"unit", a->unit},
                      {"state", state},
                      {"IsLoaded", a->loaded.load()},
                      {"npa", a->npa}}; // its creative's tag reads "Test Ad · NPA" then
            if (a->format == AdFormat::Banner) {
                // The format alone justifies this unchecked cast: an ad marked Banner must be a
                // BannerView.
                const auto* b = static_cast<const BannerView*>(a);
                e["visible"] = b->visible();
                e["size"] = {b->size().Width, b->size().Height};
                e["position"] = static_cast<int>(b->position());
                const auto [min, max] = bannerRect(*b);
                e["rect"] = {min.x, min.y, max.x, max.y}; // where it is drawn and takes presses
            }
            ads.push_back(e);
        }
    }
    j["ads"] = ads;
    json overlays = json::array();
    const double at = now();
    for (const auto& o : m_overlays) {
        json e = {{"id", o.id},
                  {"kind", kindName(o.kind)},
                  {"ad", o.ad ? json(o.ad->id) : json()},
                  {"closeButton", closeButtonShown(o)},
                  {"countdownDone", o.countdownDone},
                  {"npa", o.npa}};
        // The seconds a rewarded video still counts down, as its countdown shows them.
        if (o.kind == OverlayKind::Rewarded)
            e["countdownLeft"] = o.countdownDone ? 0.0 : std::max(0.0, o.countdownEnd - at);
        overlays.push_back(std::move(e));
    }
    j["overlays"] = overlays;
    json throttle = json::object();
    const double t = now();
    // An entry outlives its wait. With until at 40 and the clock at 41, throttled is false while
    // failures still shows the old count.
    for (const auto& [unit, th] : m_throttle)
        throttle[unit] = {{"failures", th.failures}, {"until", th.until}, {"throttled", th.until > t}};
    j["throttle"] = throttle;
    j["executorQueue"] = executorPending();
    j["requests"] = m_requests.dump();
    j["overrides"] = m_network->dumpOverrides();
    return j;
}

} // namespace adsdk

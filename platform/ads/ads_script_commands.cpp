// The SDK's side of the `ads close`, `ads click` and `ads reward` script commands.
#include "platform/ads/ads_runtime.h"
#include "platform/ads/banner_view.h"

namespace adsdk {

using internal::AdBase;

bool Runtime::scriptClose(std::string* error) {
    if (m_overlays.empty()) {
        if (error) *error = "no ad overlay on screen";
        return false;
    }
    requestClose(m_overlays.back().id);
    return true;
}

// The top overlay takes the click; banners are considered only when no overlay is up.
bool Runtime::scriptClick(std::string* error) {
    if (!m_overlays.empty()) {
        if (m_overlays.back().kind == OverlayKind::Landing) {
            if (error) *error = "a landing page is on screen; close it first";
            return false;
        }
        // The scheduled step holds its own reference, so the ad stays alive even if the overlay
        // goes before the pump. Passing false means that closing this landing page does not raise
        // the ad's closed event.
        auto ad = m_overlays.back().ad;
        schedule(now(), 0, [this, ad]() -> std::function<void()> {
            openLanding(ad, false);
            return {};
        });
        return true;
    }
    // Declared outside the lock's scope: if this became the last reference, destroying the ad
    // under the lock would lock m_adsMutex twice.
    std::shared_ptr<AdBase> newest;
    {
        std::lock_guard lock(m_adsMutex);
        // Newest first. The format is tested before the cast, and a banner whose last owner has
        // gone yields null, so the search moves on to an older one.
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
            // Captures the id, not the iterator, because m_overlays may change before the pump
            // runs the step.
            const std::uint64_t oid = it->id;
            schedule(now(), it->ad->id, [this, oid] { return countdownEnded(oid); });
            return true;
        }
    if (error) *error = "no rewarded ad counting down";
    return false;
}

} // namespace adsdk

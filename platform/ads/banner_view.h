#pragma once
// A banner or medium-rectangle view. Hold it by std::shared_ptr (std::make_shared); the handle's
// identity is the pointer. Created hidden; it draws nothing until its first ad has loaded and
// becomes visible then, unless Hide() was called. Operations are main-thread only; events are
// raised on the ads-callback thread.
#include "platform/ads/ad_position.h"
#include "platform/ads/ad_request.h"
#include "platform/ads/ad_size.h"
#include "platform/ads/event.h"
#include "platform/ads/internal/ad_base.h"

namespace adsdk {

class BannerView final : public internal::AdBase {
public:
    BannerView(std::string adUnitId, AdSize size, AdPosition position);

    // Starts a load; a load still pending is replaced (its result is dropped).
    void LoadAd(const AdRequest& request);
    void Show();
    void Hide();
    // Removes the view at once; nothing of it is raised afterwards.
    void Destroy();

    Event<BannerView> OnAdLoaded;
    Event<BannerView, AdFailedToLoadEventArgs> OnAdFailedToLoad;
    Event<BannerView> OnAdOpening;
    Event<BannerView> OnAdClosed;
    Event<BannerView, AdValueEventArgs> OnPaidEvent;

    AdSize size() const { return m_size; }
    AdPosition position() const { return m_position; }
    bool hasAd() const { return m_hasAd; }
    bool visible() const { return m_hasAd && !m_hidden && !destroyed(); }
    bool hiddenByCall() const { return m_hidden; }

    std::function<void()> loadResult(bool ok, const LoadAdError& error) override;
    void raiseOpening() override;
    void raiseClosed() override;

private:
    std::shared_ptr<BannerView> self();
    AdSize m_size;
    AdPosition m_position;
    AdRequest m_request;
    bool m_hasAd = false;
    bool m_hidden = false;
};

} // namespace adsdk

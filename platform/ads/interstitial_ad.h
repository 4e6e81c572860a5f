#pragma once
// A full-screen interstitial. One object, one ad: load it once, show it once, then make a new
// one. Hold it by std::shared_ptr. Operations are main-thread only except IsLoaded(); events are
// raised on the ads-callback thread.
#include "platform/ads/ad_request.h"
#include "platform/ads/event.h"
#include "platform/ads/internal/ad_base.h"

namespace adsdk {

class InterstitialAd final : public internal::AdBase {
public:
    explicit InterstitialAd(std::string adUnitId);

    // A second LoadAd on the same object fails with code 1 "Invalid request.".
    void LoadAd(const AdRequest& request);
    // True from the pump that raises OnAdLoaded until the first Show() or Destroy(). Any thread.
    bool IsLoaded() const { return loaded.load(); }
    void Show();
    void Destroy();

    Event<InterstitialAd> OnAdLoaded;
    Event<InterstitialAd, AdFailedToLoadEventArgs> OnAdFailedToLoad;
    Event<InterstitialAd> OnAdOpening;
    Event<InterstitialAd> OnAdClosed;
    Event<InterstitialAd, AdErrorEventArgs> OnAdFailedToShow;
    Event<InterstitialAd> OnAdDidRecordImpression;
    Event<InterstitialAd, AdValueEventArgs> OnPaidEvent;

    std::function<void()> loadResult(bool ok, const LoadAdError& error) override;
    void raiseOpening() override;
    void raiseImpression() override;
    void raisePaid(const AdValue& v) override;
    void raiseFailedToShow(const AdError& e) override;
    void raiseClosed() override;
    void raiseFailedToLoad(const LoadAdError& e) override;

private:
    std::shared_ptr<InterstitialAd> self();
};

} // namespace adsdk

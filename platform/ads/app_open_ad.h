#pragma once
// An app-open ad. It exists only loaded: AppOpenAd::LoadAd calls its completion (on the
// ads-callback thread) with the ad and no error, or with no ad and the error. Spent by one Show().
#include "platform/ads/ad_request.h"
#include "platform/ads/event.h"
#include "platform/ads/internal/ad_base.h"
#include "platform/ads/screen_orientation.h"

namespace adsdk {

class AppOpenAd final : public internal::AdBase {
public:
    using LoadCallback = std::function<void(std::shared_ptr<AppOpenAd>, const AdFailedToLoadEventArgs*)>;

    static void LoadAd(const std::string& adUnitId, ScreenOrientation orientation, const AdRequest& request,
                       LoadCallback callback);
    void Show();
    void Destroy();

    Event<AppOpenAd> OnAdDidPresentFullScreenContent;
    Event<AppOpenAd> OnAdDidDismissFullScreenContent;
    Event<AppOpenAd, AdErrorEventArgs> OnAdFailedToPresentFullScreenContent;
    Event<AppOpenAd> OnAdDidRecordImpression;
    Event<AppOpenAd, AdValueEventArgs> OnPaidEvent;

    // Made by LoadAd only; public for std::make_shared.
    AppOpenAd(std::string adUnitId, ScreenOrientation orientation, LoadCallback callback);
    ScreenOrientation orientation() const { return m_orientation; }

    std::function<void()> loadResult(bool ok, const LoadAdError& error) override;
    void raiseOpening() override;
    void raiseImpression() override;
    void raisePaid(const AdValue& v) override;
    void raiseFailedToShow(const AdError& e) override;
    void raiseClosed() override;

private:
    std::shared_ptr<AppOpenAd> self();
    ScreenOrientation m_orientation;
    LoadCallback m_callback;
};

} // namespace adsdk

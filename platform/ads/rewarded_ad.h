#pragma once
// A full-screen rewarded video: as the interstitial, plus the reward. OnUserEarnedReward comes
// when the countdown has run out: before the close (model "before_close", the default) or right
// after it ("after_close"); a player who closes early gets the close only.
#include "platform/ads/ad_request.h"
#include "platform/ads/event.h"
#include "platform/ads/internal/ad_base.h"

#include <optional>

namespace adsdk {

class RewardedAd final : public internal::AdBase {
public:
    explicit RewardedAd(std::string adUnitId);

    void LoadAd(const AdRequest& request);
    bool IsLoaded() const { return loaded.load(); }
    void Show();
    void Destroy();
    // The model's reward while the ad is loaded, else nothing.
    std::optional<Reward> GetRewardItem() const;

    Event<RewardedAd> OnAdLoaded;
    Event<RewardedAd, AdFailedToLoadEventArgs> OnAdFailedToLoad;
    Event<RewardedAd> OnAdOpening;
    Event<RewardedAd> OnAdClosed;
    Event<RewardedAd, AdErrorEventArgs> OnAdFailedToShow;
    Event<RewardedAd> OnAdDidRecordImpression;
    Event<RewardedAd, AdValueEventArgs> OnPaidEvent;
    Event<RewardedAd, Reward> OnUserEarnedReward;

    std::function<void()> loadResult(bool ok, const LoadAdError& error) override;
    void raiseOpening() override;
    void raiseImpression() override;
    void raisePaid(const AdValue& v) override;
    void raiseFailedToShow(const AdError& e) override;
    void raiseClosed() override;
    void raiseFailedToLoad(const LoadAdError& e) override;
    void raiseReward(const Reward& r) override;

private:
    std::shared_ptr<RewardedAd> self();
};

} // namespace adsdk

#pragma once
// The game's wrapper of the ads SDK: banner, medium rectangle, interstitial, rewarded and app-open
// ads, with retries that back off and fail over across the catalogue's ad unit ids. It sits on the
// facade's kept scene object and acts only when the facade calls it, when an SDK event's work runs,
// or when one of its own delayed calls falls due.
//
// Threads: SDK events arrive on the SDK's thread; every handler below only queues its work on
// the SDK's main-thread executor, with a handle to this component (the work returns when the
// component is gone) and a copy of the event's argument. All fields are main-thread state.
#include "platform/ads/ad_request.h"
#include "platform/ads/app_open_ad.h"
#include "platform/ads/banner_view.h"
#include "platform/ads/interstitial_ad.h"
#include "platform/ads/rewarded_ad.h"
#include "platform/component.h"
#include "platform/handle.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace eng {
template <class T> class TypeBuilder;
}

namespace chainrunner {

class Admob : public eng::Component {
public:
    enum class BannerType : int {
        topCenter = 0,
        topLeft = 1,
        topRight = 2,
        bottomCenter = 3,
        bottomLeft = 4,
        bottomRight = 5
    };

    std::shared_ptr<adsdk::BannerView> bannerView;
    std::shared_ptr<adsdk::InterstitialAd> interstitial;
    std::shared_ptr<adsdk::RewardedAd> rewardedAd;
    std::shared_ptr<adsdk::BannerView> rectangleAdBannerView;
    int interstitialFailedCounter = 0; // since the last interstitial load
    int bannerFailedCounter = 0;       // since the last banner load
    int rewardedFailedCounter = 0;     // for the whole run
    int initAdIndex = 0;
    int bannerIndex = 0;
    int rewardedIndex = 0;
    float currentTimeScale = 0; // saved when an interstitial opens
    // The scene switch count when it opened: a scene that came in while the ad was up has set its
    // own time scale, which the saved one must not overwrite.
    std::uint64_t timeScaleSceneSwitch = 0;
    bool isInterstitialStopped = false;
    bool isRewardedStopped = false;
    bool initLoaded = false;
    bool bannerLoaded = false;
    bool rewardedLoaded = false;
    // From the facade's show until the ad's close or failed show: a second request meanwhile (a
    // double tap) must not reload, which would destroy the ad on screen and its reward with it.
    bool rewardedShowing = false;
    std::vector<std::string> testDevices;
    BannerType bannerType = BannerType::topCenter;
    std::string AD_UNIT_ID; // app-open id of the last app-open load
    std::shared_ptr<adsdk::AppOpenAd> ad;
    int appOpenIndex = 0;
    int appOpenFailedToLoadCounter = 0; // for the whole run
    std::chrono::system_clock::time_point loadTime{};
    bool appOpenLoaded = false;
    bool appOpenStopped = false;
    bool isShowingAd = false;

    Admob();

    // ---- Core ----
    void InitializeMobileAds();
    // Installs the request configuration (tag unspecified, testDevices) and returns a request with
    // "npa" = "0" when the player consented, else "1".
    adsdk::AdRequest CreateAdRequest();

    // ---- Banner and rectangle ----
    void RequestBannerTopCenter();
    void RequestBannerTopLeft();
    void RequestBannerTopRight();
    void RequestBannerBottomCenter();
    void RequestBannerBottomLeft();
    void RequestBannerBottomRight();
    void RequestBannerAgain();
    void ShowBanner();
    void HideBanner();
    void RequestRectangleAd(int position);

    // ---- Interstitial and rewarded ----
    void RequestInit(int initIndex);
    void ReInitializeInit();
    void CreateAndLoadRewardedAd();
    void RequestRewarded();

    // ---- App-open ----
    void LoadAd();
    bool IsAdAvailable() const;
    void LoadAppOpenAgain();
    void ShowAdIfAvailable();

    // Every field by its name, for `dump ads`.
    nlohmann::json dumpFields() const;

    static void reflect(eng::TypeBuilder<Admob>& t);

private:
    void requestBanner(BannerType type, adsdk::AdPosition position);
    // Queues work on the main-thread executor, bound to the component through a handle (any
    // thread: the handle is only copied here and tested on the main thread).
    template <class F> static void handOff(eng::Ref<Admob> self, F&& work);
    static float backOff(int failuresBefore);
};

} // namespace chainrunner

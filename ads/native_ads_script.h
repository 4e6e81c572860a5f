#pragma once
// A UI panel that shows one native ad: icon, AdChoices logo, headline, advertiser, store and body,
// laid out by its own widgets. It asks for an ad when it is created and each time it is enabled
// again, fills its widgets when one arrives and makes itself fully opaque. Its SDK events are
// handed to the main thread and dropped when the panel is gone.
#include "platform/ads/ad_error.h"
#include "platform/ads/native_ad.h"
#include "platform/component.h"
#include "platform/ui.h"

#include <memory>
#include <nlohmann/json.hpp>

namespace chainrunner {

class NativeAdsScript : public eng::Component {
public:
    eng::Ref<eng::CanvasGroup> nativeAdCanvas;
    eng::Ref<eng::RawImage> nativeAdIconImage;
    eng::Ref<eng::RawImage> nativeAdChoicesAdImage;
    eng::Ref<eng::Text> nativeAdHeadingText;
    eng::Ref<eng::Text> nativeAdAdvertiserText;
    eng::Ref<eng::Text> nativeAdStoreText;
    eng::Ref<eng::Text> nativeAdBodyText;

    void awake() override;
    void onEnable() override;

    void RequestNativeAd();
    void HandleNativeAdLoaded(std::shared_ptr<adsdk::NativeAd> ad);
    void HandleNativeAdFailedToLoad(const adsdk::LoadAdError& error);
    void ShowNativeAd();

    const std::shared_ptr<adsdk::NativeAd>& currentAd() const { return nativeAd; }
    bool pendingShow() const { return unifiedNativeAdLoaded; }
    nlohmann::json dumpFields() const;
    static void reflect(eng::TypeBuilder<NativeAdsScript>& t);

private:
    std::shared_ptr<adsdk::NativeAd> nativeAd;
    bool unifiedNativeAdLoaded = false;
};

} // namespace chainrunner

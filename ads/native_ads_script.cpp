/*
 * Requests a native ad and puts it on the panel's widgets. A request starts in awake or onEnable;
 * the SDK's answer is queued for the main thread, where HandleNativeAdLoaded stores the ad, raises
 * unifiedNativeAdLoaded and calls ShowNativeAd, which lowers the flag and fills the widgets. The
 * handlers change this state on the main thread alone, so it has no lock. A failed load is only
 * logged.
 */
#include "ads/native_ads_script.h"

#include "ads/ads_plugin_script.h"
#include "ads/medaition_setting.h"
#include "platform/ads/ad_loader.h"
#include "platform/ads/mobile_ads_event_executor.h"
#include "platform/game_object.h"
#include "platform/log.h"
#include "platform/main_thread.h"
#include "platform/reflection.h"

#include <cassert>

namespace chainrunner {

void NativeAdsScript::awake() { RequestNativeAd(); }

void NativeAdsScript::onEnable() {
    // The flag is up only between an ad's arrival and ShowNativeAd taking it, within one call, so
    // enabling the panel asks for a fresh ad even when one is already on show.
    if (!unifiedNativeAdLoaded) RequestNativeAd();
}

void NativeAdsScript::RequestNativeAd() {
    auto loader = adsdk::AdLoader::Builder(MedaitionSetting::admobNativeAdId).ForNativeAd().Build();
    // The events come on the SDK's thread and the work fills widgets, so it is handed to the main
    // thread, where it checks that the panel still exists (its scene may have gone meanwhile).
    eng::Ref<NativeAdsScript> self = this;
    loader->OnNativeAdLoaded += [self](auto&, const adsdk::NativeAdEventArgs& args) {
        // Takes a shared pointer out of args, because the queued lambda can run after this
        // callback has returned and the ad must live until then.
        auto ad = args.nativeAd;
        adsdk::MobileAdsEventExecutor::ExecuteInUpdate([self, ad] {
            if (NativeAdsScript* p = self.get()) p->HandleNativeAdLoaded(ad);
        });
    };
    loader->OnAdFailedToLoad += [self](auto&, const adsdk::AdFailedToLoadEventArgs& args) {
        auto error = args.LoadAdError;
        adsdk::MobileAdsEventExecutor::ExecuteInUpdate([self, error] {
            if (NativeAdsScript* p = self.get()) p->HandleNativeAdFailedToLoad(error);
        });
    };
    // The player's consent answer holds here as for the other formats.
    loader->LoadAd(adsdk::AdRequest::Builder().AddExtra("npa", AdsPluginScript::userConsent ? "0" : "1").Build());
}

void NativeAdsScript::HandleNativeAdLoaded(std::shared_ptr<adsdk::NativeAd> ad) {
    assert(eng::isMainThread() && "the native panel's state is main-thread state");
    eng::log().write("****************Native Ad  ----   loaded***********");
    // The ad and the flag are set before ShowNativeAd, which does nothing while the flag is down
    // and reads nativeAd unchecked once it is up. The assignment also drops the panel's hold on
    // the previous ad.
    nativeAd = std::move(ad);
    unifiedNativeAdLoaded = true;
    ShowNativeAd();
    // This group sits on the panel's own object and may be absent; nativeAdCanvas is a separate
    // reference, made opaque by ShowNativeAd.
    if (auto* group = gameObject().getComponent<eng::CanvasGroup>()) group->alpha = 1.0f;
}

// Leaves nativeAd and the flag alone, so an ad already on show stays. Nothing is retried here; the
// next request comes with the next enable.
void NativeAdsScript::HandleNativeAdFailedToLoad(const adsdk::LoadAdError& error) {
    assert(eng::isMainThread() && "the native panel's state is main-thread state");
    eng::log().write("Native ad failed to load: " + error.ToString());
}

void NativeAdsScript::ShowNativeAd() {
    if (!unifiedNativeAdLoaded) return;
    // Lowered first, so a second call for the same ad returns above. From here on the widget
    // references are followed without a check, so the scene has to set all seven.
    unifiedNativeAdLoaded = false;
    const std::string icon = nativeAd->GetIconTexture();
    nativeAdIconImage->gameObject().setActive(true);
    nativeAdHeadingText->text = nativeAd->GetHeadlineText();
    nativeAdAdvertiserText->text = nativeAd->GetAdvertiserText();
    nativeAdStoreText->text = nativeAd->GetStore();
    nativeAdBodyText->text = nativeAd->GetBodyText();
    nativeAdIconImage->texture = icon;
    nativeAdCanvas->alpha = 1.0f;
    nativeAdChoicesAdImage->texture = nativeAd->GetAdChoicesLogoTexture();
    nativeAd->RegisterIconImageGameObject(&nativeAdIconImage->gameObject());
    nativeAd->RegisterAdChoicesLogoGameObject(&nativeAdChoicesAdImage->gameObject());
    nativeAd->RegisterHeadlineTextGameObject(&nativeAdHeadingText->gameObject());
    nativeAd->RegisterBodyTextGameObject(&nativeAdBodyText->gameObject());
}

// One panel's entry in the ads dump; the ad and the alpha are null when there is no ad or no
// canvas group.
nlohmann::json NativeAdsScript::dumpFields() const {
    return {{"path", gameObject().path()},
            {"nativeAd", nativeAd ? nlohmann::json(nativeAd->GetHeadlineText()) : nlohmann::json()},
            {"unifiedNativeAdLoaded", unifiedNativeAdLoaded},
            {"alpha", nativeAdCanvas ? nlohmann::json(nativeAdCanvas->alpha) : nlohmann::json()}};
}

void NativeAdsScript::reflect(eng::TypeBuilder<NativeAdsScript>& t) {
    // The headline of the ad on show (null while none has loaded).
    t.state("nativeAd", [](const NativeAdsScript& n) {
        return n.nativeAd ? eng::Json(n.nativeAd->GetHeadlineText()) : eng::Json();
    });
    t.field("nativeAdCanvas", &NativeAdsScript::nativeAdCanvas);
    t.field("nativeAdIconImage", &NativeAdsScript::nativeAdIconImage);
    t.field("nativeAdChoicesAdImage", &NativeAdsScript::nativeAdChoicesAdImage);
    t.field("nativeAdHeadingText", &NativeAdsScript::nativeAdHeadingText);
    t.field("nativeAdAdvertiserText", &NativeAdsScript::nativeAdAdvertiserText);
    t.field("nativeAdStoreText", &NativeAdsScript::nativeAdStoreText);
    t.field("nativeAdBodyText", &NativeAdsScript::nativeAdBodyText);
    t.field("unifiedNativeAdLoaded", &NativeAdsScript::unifiedNativeAdLoaded);
}

} // namespace chainrunner

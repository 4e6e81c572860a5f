#include "ads/ads_plugin_script.h"

#include "platform/log.h"
#include "platform/reflection.h"
#include "platform/world.h"

namespace chainrunner {

AdsPluginScript* AdsPluginScript::Instance(eng::World& world) {
    if (!instance) {
        instance = world.findObjectOfType<AdsPluginScript>();
        if (!instance) {
            eng::log().write("Cannot Find Object with AdsPlugin Attached.............");
            return nullptr;
        }
    }
    return instance.get();
}

// The ad network is wired in later; until then the facade only keeps its counter and dialogs.
void AdsPluginScript::ShowInterstitial() { ++adCounter; }

void AdsPluginScript::RequestInterstitial() {}

void AdsPluginScript::RequestBannerBottom() {}

void AdsPluginScript::ShowRewardedAd() {}

void AdsPluginScript::ShowPrivacyDialog() {
    if (privacyDialog) privacyDialog->setActive(true);
}

void AdsPluginScript::reflect(eng::TypeBuilder<AdsPluginScript>& t) {
    t.stat("instance", &AdsPluginScript::instance);
    t.state("adCounter", &AdsPluginScript::adCounter);
    t.field("privacyDialog", &AdsPluginScript::privacyDialog);
    t.field("privacyPolicyURL", &AdsPluginScript::privacyPolicyURL);
    t.op("ShowInterstitial", &AdsPluginScript::ShowInterstitial);
    t.op("RequestInterstitial", &AdsPluginScript::RequestInterstitial);
    t.op("RequestBannerBottom", &AdsPluginScript::RequestBannerBottom);
    t.op("ShowRewardedAd", &AdsPluginScript::ShowRewardedAd);
    t.op("ShowPrivacyDialog", &AdsPluginScript::ShowPrivacyDialog);
}

} // namespace chainrunner

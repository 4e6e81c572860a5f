/*
 * Gives the game's scenes one place to ask for ads and handles the consent dialog at startup.
 * awake() settles which facade is the registered one, start() finds the Admob component and reads
 * the saved consent, and closing the dialog starts the ads and loads scene 1. After that, the
 * request and show methods pass calls on to Admob or directly to the ad objects it holds. Rewards
 * come back through onRewardedAdComplete, which Admob fires.
 */
#include "ads/ads_plugin_script.h"

#include "ads/admob.h"
#include "platform/ads/partner_network.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/reflection.h"
#include "platform/world.h"

namespace chainrunner {

// Returns the registered facade, searching the world only when the handle is empty or its object
// is gone. The result may be null, so callers have to test it.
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

void AdsPluginScript::awake() {
    // A facade that finds another one registered (the entry scene loaded again) stays with its
    // scene: keeping it too would add a second wrapper and another set of ad requests per retry.
    const bool another = instance && instance.get() != this;
    // `another` has to be worked out before this call, because Instance() may fill in the
    // registration itself. For the first facade the handle is empty, so `another` is false and the
    // object is kept; one that finds a different facade registered becomes secondary.
    AdsPluginScript* registered = Instance(world());
    if (!registered) {
        world().destroy(&gameObject());
        return;
    }
    if (another) {
        m_secondary = true;
        return;
    }
    world().dontDestroyOnLoad(&gameObject());
}

void AdsPluginScript::start() {
    admob = gameObject().getComponent<Admob>();
    eng::Prefs& prefs = world().prefs();
    // Any stored value other than 1 counts as no consent. The flag is set before
    // TermsOfServiceDialogClosed() below can start the ads, because their requests read it.
    userConsent = prefs.getInt("consent") == 1;
    // Once the dialog has been shown in an earlier run, it is skipped and the game goes straight
    // on.
    if (prefs.getInt("GDPRShown") != 0) {
        TermsOfServiceDialogClosed();
    } else {
        if (consentDialog) consentDialog->setActive(true);
        prefs.setInt("GDPRShown", 1); // counts as shown from now on, answered or not
    }
    adsdk::mediation::PartnerNetwork::SetGDPRConsent(userConsent);
}

// Common end of the consent step. A secondary facade does not initialize ads again, but it still
// loads scene 1, since the entry scene would otherwise stay open.
void AdsPluginScript::TermsOfServiceDialogClosed() {
    if (consentDialog) consentDialog->setActive(false);
    if (!m_secondary) {
        if (Admob* a = admob.get()) a->InitializeMobileAds();
    }
    world().loadScene(1);
}

void AdsPluginScript::AcceptedGDPR() {
    world().prefs().setInt("consent", 1);
    TermsOfServiceDialogClosed();
}

void AdsPluginScript::DoNotAcceptGDPR() {
    TermsOfServiceDialogClosed();
    world().prefs().setInt("consent", 0);
}

void AdsPluginScript::ShowPrivacyDialog() {
    if (privacyDialog) privacyDialog->setActive(true);
}

// This and the other forwarding calls do nothing while admob is empty, which is the case until
// start() has run or when the object has no Admob component.
void AdsPluginScript::ShowAppOpenAd() {
    if (Admob* a = admob.get()) a->ShowAdIfAvailable();
}

void AdsPluginScript::RequestBannerTop() {
    if (Admob* a = admob.get()) a->RequestBannerTopCenter();
}
void AdsPluginScript::RequestBannerTopLeft() {
    if (Admob* a = admob.get()) a->RequestBannerTopLeft();
}
void AdsPluginScript::RequestBannerTopRight() {
    if (Admob* a = admob.get()) a->RequestBannerTopRight();
}
void AdsPluginScript::RequestBannerBottomLeft() {
    if (Admob* a = admob.get()) a->RequestBannerBottomLeft();
}
void AdsPluginScript::RequestBannerBottomRight() {
    if (Admob* a = admob.get()) a->RequestBannerBottomRight();
}
void AdsPluginScript::RequestBannerBottom() {
    if (Admob* a = admob.get()) a->RequestBannerBottomCenter();
}
void AdsPluginScript::RequestRectangle(int pos) {
    if (Admob* a = admob.get()) a->RequestRectangleAd(pos);
}

void AdsPluginScript::ShowBanner() {
    if (Admob* a = admob.get(); a && a->bannerView) a->bannerView->Show();
}
void AdsPluginScript::HideBanner() {
    if (Admob* a = admob.get(); a && a->bannerView) a->bannerView->Hide();
}

// Begins with the first unit id, whatever initAdIndex holds. Later retries run inside Admob and
// use initAdIndex.
void AdsPluginScript::RequestInterstitial() {
    if (Admob* a = admob.get()) a->RequestInit(0);
}

void AdsPluginScript::CreateAndLoadRewardedAd() {
    if (Admob* a = admob.get()) a->CreateAndLoadRewardedAd();
}

void AdsPluginScript::ShowRectangleAd() {
    if (Admob* a = admob.get(); a && a->rectangleAdBannerView) a->rectangleAdBannerView->Show();
}
void AdsPluginScript::HideRectangleAd() {
    // Destroyed, not hidden: a new RequestRectangle is needed to show one again.
    if (Admob* a = admob.get(); a && a->rectangleAdBannerView) a->rectangleAdBannerView->Destroy();
}

// Asks the ad object itself and not Admob's initLoaded, because that flag stays true after an ad
// has been shown.
bool AdsPluginScript::IsinterstitailaAvailable() const {
    const Admob* a = admob.get();
    return a && a->interstitial && a->interstitial->IsLoaded();
}
bool AdsPluginScript::IsRewardedAwailable() const {
    const Admob* a = admob.get();
    return a && a->rewardedAd && a->rewardedAd->IsLoaded();
}

// The pointer stays set and no new load is started; a further interstitial needs
// RequestInterstitial().
void AdsPluginScript::DestroyInterstitial() {
    if (Admob* a = admob.get(); a && a->interstitial) a->interstitial->Destroy();
}

// Every fourth call, beginning with the first, is an app-open turn: calls 1, 5 and 9 (n = 0, 4, 8)
// try the app-open ad, the others the interstitial. The counter advances even if nothing is shown,
// and an app-open turn without a fresh ad does not fall back to an interstitial.
void AdsPluginScript::ShowInterstitial() {
    const int n = adCounter;
    adCounter = n + 1;
    Admob* a = admob.get();
    if (n % 4 == 0) {
        if (a) a->ShowAdIfAvailable();
        return;
    }
    if (a && a->interstitial && a->interstitial->IsLoaded()) {
        a->interstitial->Show();
        return;
    }
    eng::log().write("Interstitial is not ready yet");
}

void AdsPluginScript::ShowRewardedAd() {
    Admob* a = admob.get();
    if (a && a->rewardedShowing) {
        // Asked again while the video starts or plays (two presses in one frame): that one stands.
        eng::log().write("Rewarded ad is already showing");
        return;
    }
    if (a && a->rewardedAd && a->rewardedAd->IsLoaded()) {
        // Set before Show(), so a second press in the same frame already sees it. Admob clears it
        // when the ad closes or fails to show.
        a->rewardedShowing = true;
        a->rewardedAd->Show();
        return;
    }
    if (rewardedNoAvailablePopup) rewardedNoAvailablePopup->setActive(true);
    // Hides the popup again after the delay. The method is called by name, so the string has to
    // match DisablePopup.
    invoke("DisablePopup", 2.5f);
    // Requests a new ad with the same unit id. A load still under way is replaced, and its late
    // result is then ignored as stale.
    if (a) a->CreateAndLoadRewardedAd();
    eng::log().write("Rewarded ad is not ready yet");
}

void AdsPluginScript::DisablePopup() {
    if (rewardedNoAvailablePopup) rewardedNoAvailablePopup->setActive(false);
}

// instance and userConsent are registered through stat() because they are static and shared by all
// facades, while the other values belong to one object.
void AdsPluginScript::reflect(eng::TypeBuilder<AdsPluginScript>& t) {
    t.state("m_secondary", &AdsPluginScript::m_secondary);
    t.stat("instance", &AdsPluginScript::instance);
    t.stat("userConsent", &AdsPluginScript::userConsent);
    t.state("adCounter", &AdsPluginScript::adCounter);
    t.state("admob", &AdsPluginScript::admob);
    t.field("screenOrientation", &AdsPluginScript::screenOrientation);
    t.field("consentDialog", &AdsPluginScript::consentDialog);
    t.field("privacyDialog", &AdsPluginScript::privacyDialog);
    t.field("rewardedNoAvailablePopup", &AdsPluginScript::rewardedNoAvailablePopup);
    t.field("privacyPolicyURL", &AdsPluginScript::privacyPolicyURL);
    t.field("onRewardedAdComplete", &AdsPluginScript::onRewardedAdComplete);
    t.op("AcceptedGDPR", &AdsPluginScript::AcceptedGDPR);
    t.op("DoNotAcceptGDPR", &AdsPluginScript::DoNotAcceptGDPR);
    t.op("ShowPrivacyDialog", &AdsPluginScript::ShowPrivacyDialog);
    t.op("ShowAppOpenAd", &AdsPluginScript::ShowAppOpenAd);
    t.op("RequestBannerTop", &AdsPluginScript::RequestBannerTop);
    t.op("RequestBannerTopLeft", &AdsPluginScript::RequestBannerTopLeft);
    t.op("RequestBannerTopRight", &AdsPluginScript::RequestBannerTopRight);
    t.op("RequestBannerBottomLeft", &AdsPluginScript::RequestBannerBottomLeft);
    t.op("RequestBannerBottomRight", &AdsPluginScript::RequestBannerBottomRight);
    t.op("RequestBannerBottom", &AdsPluginScript::RequestBannerBottom);
    t.op("RequestRectangle", &AdsPluginScript::RequestRectangle);
    t.op("ShowBanner", &AdsPluginScript::ShowBanner);
    t.op("HideBanner", &AdsPluginScript::HideBanner);
    t.op("RequestInterstitial", &AdsPluginScript::RequestInterstitial);
    t.op("CreateAndLoadRewardedAd", &AdsPluginScript::CreateAndLoadRewardedAd);
    t.op("ShowRectangleAd", &AdsPluginScript::ShowRectangleAd);
    t.op("HideRectangleAd", &AdsPluginScript::HideRectangleAd);
    t.op("DestroyInterstitial", &AdsPluginScript::DestroyInterstitial);
    t.op("ShowInterstitial", &AdsPluginScript::ShowInterstitial);
    t.op("ShowRewardedAd", &AdsPluginScript::ShowRewardedAd);
    t.op("DisablePopup", &AdsPluginScript::DisablePopup);
}

} // namespace chainrunner

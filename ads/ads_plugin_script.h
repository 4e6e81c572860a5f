#pragma once
// The ad facade: the one component the rest of the game talks to about advertising. It sits with
// the wrapper (Admob) on the entry scene's kept object, runs the first-start consent dialog,
// forwards ad requests, paces full-screen ads and shows the "no rewarded video" popup.
// Callers reach it only through AdsPluginScript::Instance(world), which may return nullptr when no
// facade is in any loaded scene; every caller checks and then skips the ad. Main thread only.
#include "platform/component.h"
#include "platform/event_list.h"
#include "platform/game_object.h"
#include "platform/handle.h"

#include <string>

namespace eng {
class World;
template <class T> class TypeBuilder;
} // namespace eng

namespace chainrunner {

class Admob;

class AdsPluginScript : public eng::Component {
public:
    int screenOrientation = 1; // passed with every app-open load (1: portrait)
    eng::Ref<eng::GameObject> consentDialog;
    eng::Ref<eng::GameObject> privacyDialog;
    eng::Ref<eng::GameObject> rewardedNoAvailablePopup;
    std::string privacyPolicyURL;
    // Fired by the wrapper, on the main thread, when the player has earned a rewarded video's
    // reward. The only hand-off from the ad network back to the game.
    eng::EventList onRewardedAdComplete;
    // True when the stored "consent" was 1 when a facade started.
    static inline bool userConsent = false;
    eng::Ref<Admob> admob;

    // The registered facade if it is still live; otherwise the first active facade found in the
    // loaded scenes, which is registered. None found: logs a line and returns nullptr.
    // The pointer is for the call at hand; keep a Ref if it has to outlive it.
    static AdsPluginScript* Instance(eng::World& world);

    // Registers the first facade and keeps its object across scene loads. A facade made while
    // another is registered stays with its scene and initialises no second wrapper.
    void awake() override;
    // The consent step: straight on when it was answered before, else the dialog.
    void start() override;

    // The consent buttons. Answering the question asked again from the settings only stores the
    // new answer (it applies from the next start, as the first answer does); answering it at the
    // first start also closes the consent step.
    void AcceptedGDPR();
    void DoNotAcceptGDPR();
    // The settings' privacy choices: the consent question again, over whatever is on screen.
    void ReopenConsent();
    bool consentReopened() const { return m_reopened; }
    void ShowPrivacyDialog();
    void ShowAppOpenAd();
    void RequestBannerTop();
    void RequestBannerTopLeft();
    void RequestBannerTopRight();
    void RequestBannerBottomLeft();
    void RequestBannerBottomRight();
    void RequestBannerBottom();
    void RequestRectangle(int pos);
    void ShowBanner();
    void HideBanner();
    void RequestInterstitial();
    void CreateAndLoadRewardedAd();
    void ShowRectangleAd();
    void HideRectangleAd();
    bool IsinterstitailaAvailable() const;
    bool IsRewardedAwailable() const;
    void DestroyInterstitial();
    // Interstitial pacing: the 1st, 5th, 9th, ... call offers an app-open ad, the others an
    // interstitial.
    void ShowInterstitial();
    void ShowRewardedAd();
    void DisablePopup();

    // How many times ShowInterstitial has been called on this facade.
    int interstitialCalls() const { return adCounter; }
    // False for a facade that found another one registered when it was made.
    bool kept() const { return !m_secondary; }

    static void reflect(eng::TypeBuilder<AdsPluginScript>& t);

private:
    // Closes the consent step: hides the dialog, initialises the ad network, loads build index 1.
    void TermsOfServiceDialogClosed();
    void closeReopened();

    static inline eng::Ref<AdsPluginScript> instance;
    int adCounter = 0;
    bool m_secondary = false;
    bool m_reopened = false; // the dialog is up again from the settings
};

} // namespace chainrunner

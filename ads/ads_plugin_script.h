#pragma once
// The ad facade: the one component the rest of the game talks to about advertising. Callers reach
// it only through AdsPluginScript::Instance(world), which may return nullptr when no facade is in any
// loaded scene; every caller checks and then simply does nothing more. Main thread only.
#include "platform/component.h"
#include "platform/game_object.h"
#include "platform/handle.h"

#include <string>

namespace eng {
template <class T> class TypeBuilder;
class World;
} // namespace eng

namespace chainrunner {

class AdsPluginScript : public eng::Component {
public:
    eng::Ref<eng::GameObject> privacyDialog; // the privacy-policy dialog
    std::string privacyPolicyURL;            // web address of the privacy policy

    // The registered facade if it is still live; otherwise the first active facade found in the
    // loaded scenes, which is registered. None found: logs a line and returns nullptr.
    // The pointer is for the call at hand; keep a Ref if it has to outlive it.
    static AdsPluginScript* Instance(eng::World& world);

    // Interstitial pacing. Counts every call in adCounter.
    void ShowInterstitial();
    // Loads the first interstitial (asked for by the splash).
    void RequestInterstitial();
    void RequestBannerBottom();
    void ShowRewardedAd();
    // Shows privacyDialog when one is set.
    void ShowPrivacyDialog();

    // How many times ShowInterstitial has been called on this facade.
    int interstitialCalls() const { return adCounter; }

    static void reflect(eng::TypeBuilder<AdsPluginScript>& t);

private:
    static inline eng::Ref<AdsPluginScript> instance;
    int adCounter = 0;
};

} // namespace chainrunner

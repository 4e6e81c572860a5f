/*
 * Loads and shows ads, keeping for each format the current SDK object and, for those that retry,
 * an index into a list of unit ids, a loaded flag and a failure counter. A request builds the ad,
 * hooks its events and starts the load; the queued event work then updates those fields. A failed
 * load schedules RequestBannerAgain, ReInitializeInit, RequestRewarded or LoadAppOpenAgain, which
 * picks the unit id and runs the request again. When an interstitial, rewarded or app-open ad
 * closes or fails to show, its successor is requested. The rectangle is loaded and logged without
 * retries.
 */
#include "ads/admob.h"

#include "ads/ads_plugin_script.h"
#include "ads/medaition_setting.h"
#include "platform/ads/ads_runtime.h"
#include "platform/ads/mobile_ads.h"
#include "platform/ads/mobile_ads_event_executor.h"
#include "platform/ads/request_configuration.h"
#include "platform/game_object.h"
#include "platform/log.h"
#include "platform/main_thread.h"
#include "platform/os_services.h"
#include "platform/reflection.h"
#include "platform/world.h"

#include <cassert>
#include <cmath>

namespace chainrunner {

using adsdk::AdErrorEventArgs;
using adsdk::AdFailedToLoadEventArgs;
using adsdk::AdValueEventArgs;
using adsdk::EventArgs;

namespace {

void say(const std::string& line) { eng::log().write(line); }

// "The load error's text": one line of JSON.
std::string errorText(const adsdk::AdError& e) { return e.ToString(); }

} // namespace

// AD_UNIT_ID starts as the first app-open id, so a dump taken before the first LoadAd() already
// shows one; LoadAd() then overwrites it. front() needs a list with at least one entry. The test
// devices only take effect when CreateAdRequest() passes them to the SDK.
Admob::Admob() {
    testDevices = {"0123456789ABCDEF0123456789ABCDEF", "5D5800094074CEBB3E21350451E6C5DC",
                   "A41F0C9E7D2B48E6B3C5F1A0D9E87C24", "E07B5C3A1D9F4E28C6A0B7D35F19E4C8"};
    AD_UNIT_ID = MedaitionSetting::admobAppOpenAdId.front();
}

// Wraps the work in a closure that owns both the handle and the moved-in callable, so nothing in
// it refers to the stack of the event that queued it. The closure is mutable because the callable
// is stored by value and may change its own captures when run.
template <class F> void Admob::handOff(eng::Ref<Admob> self, F&& work) {
    adsdk::MobileAdsEventExecutor::ExecuteInUpdate([self, work = std::forward<F>(work)]() mutable {
        // The handle is tested when the work runs, not when it is queued: the component can be
        // destroyed between the two, and the work is then dropped.
        if (Admob* a = self.get()) {
            assert(eng::isMainThread() && "wrapper state is main-thread state");
            work(*a);
        }
    });
}

// The retry delay doubles with each failure and is capped by the exponent: 0 earlier failures give
// 2, 1 gives 4, 4 gives 32, and 5 or more give 64. Callers pass the counter as it was before the
// current failure was added.
float Admob::backOff(int failuresBefore) {
    return static_cast<float>(std::pow(2.0, static_cast<double>(std::min(6, failuresBefore + 1))));
}

// ---- Core ---------------------------------------------------------------------------------------

void Admob::InitializeMobileAds() {
    adsdk::MobileAds::SetiOSAppPauseOnBackground(true);
    // LoadAd() builds its request through CreateAdRequest(), so the request configuration is
    // already installed when Initialize() is called below.
    LoadAd();
    adsdk::MobileAds::Initialize([](adsdk::InitializationStatus status) {
        // Runs on the SDK's thread: it only writes log lines, which any thread may.
        for (const auto& [name, s] : status.getAdapterStatusMap()) {
            if (s.InitializationState == adsdk::AdapterState::NotReady)
                say("Adapter: " + name + " not ready.");
            else if (s.InitializationState == adsdk::AdapterState::Ready)
                say("Adapter: " + name + " is initialized.");
        }
    });
    // The first rewarded load is started right after the Initialize() call and does not wait for
    // its callback. Banners and interstitials are not requested here; they start when the facade
    // asks for them.
    CreateAndLoadRewardedAd();
}

// The configuration belongs to the SDK as a whole, not to one request, and is installed again for
// each request. Changes to testDevices therefore reach the SDK with the next load of any format.
adsdk::AdRequest Admob::CreateAdRequest() {
    adsdk::MobileAds::SetRequestConfiguration(
        adsdk::RequestConfiguration::Builder()
            .SetTagForChildDirectedTreatment(adsdk::TagForChildDirectedTreatment::Unspecified)
            .SetTestDeviceIds(testDevices)
            .build());
    // The consent flag is read at this moment, so a request built earlier keeps the "npa" value it
    // was given. "1" asks for non-personalized ads.
    return adsdk::AdRequest::Builder().AddExtra("npa", AdsPluginScript::userConsent ? "0" : "1").Build();
}

// ---- Banner -------------------------------------------------------------------------------------

void Admob::RequestBannerTopCenter() { requestBanner(BannerType::topCenter, adsdk::AdPosition::Top); }
void Admob::RequestBannerTopLeft() { requestBanner(BannerType::topLeft, adsdk::AdPosition::TopLeft); }
void Admob::RequestBannerTopRight() { requestBanner(BannerType::topRight, adsdk::AdPosition::TopRight); }
void Admob::RequestBannerBottomCenter() { requestBanner(BannerType::bottomCenter, adsdk::AdPosition::Bottom); }
void Admob::RequestBannerBottomLeft() { requestBanner(BannerType::bottomLeft, adsdk::AdPosition::BottomLeft); }
void Admob::RequestBannerBottomRight() { requestBanner(BannerType::bottomRight, adsdk::AdPosition::BottomRight); }

// Shared by the six position methods. It replaces the current banner with a new one at the given
// position, using the unit id that bannerIndex points at, and remembers the type so that
// RequestBannerAgain() can ask for the same position later.
void Admob::requestBanner(BannerType type, adsdk::AdPosition position) {
    // The old view is destroyed before the new one is made, since dropping the pointer alone is
    // not the way this code takes a banner down.
    if (bannerView) bannerView->Destroy();
    // at() throws std::out_of_range when the index lies outside the list, which includes an empty
    // list.
    const std::string& id = MedaitionSetting::admobBannerAdId.at(static_cast<std::size_t>(bannerIndex));
    bannerType = type;
    if (type == BannerType::topLeft) say("Top left banner ad unit: " + id);
    bannerView = std::make_shared<adsdk::BannerView>(id, adsdk::AdSize::Banner, position);
    bannerView->OnAdLoaded +=
        [self = eng::Ref<Admob>(this)](const std::shared_ptr<adsdk::BannerView>& sender, const EventArgs&) {
            // The work holds a copy of the sender's shared_ptr. That keeps the old object alive
            // until the comparison below, so a newer banner cannot have been given the same
            // address and be mistaken for it.
            handOff(self, [sender](Admob& a) {
                // An event can be queued just before a new request replaces the banner. Without
                // this test, a late result of the old view would change the flag and counter that
                // now describe the new one.
                if (sender != a.bannerView) {
                    say("Ignored a stale banner load event");
                    return;
                }
                a.bannerLoaded = true;
                // One success clears the count, so the next failure starts again with the shortest
                // delay.
                a.bannerFailedCounter = 0;
                say("HandleAdLoaded event received");
            });
        };
    bannerView->OnAdFailedToLoad += [self = eng::Ref<Admob>(this)](const std::shared_ptr<adsdk::BannerView>& sender,
                                                                   const AdFailedToLoadEventArgs& args) {
        handOff(self, [sender, args](Admob& a) {
            if (sender != a.bannerView) {
                say("Ignored a stale banner load event");
                return;
            }
            const int c = a.bannerFailedCounter;
            a.bannerFailedCounter = c + 1;
            // The 1st failure (c = 0) retries after 2 and the 20th (c = 19) after 64; the 21st (c
            // = 20) schedules nothing. The counter then stays above 20 until a banner loads, so a
            // later request that fails is not retried either.
            if (c < 20) a.invoke("RequestBannerAgain", backOff(c));
            // RequestBannerAgain() reads this flag when the delay has passed; false makes it move
            // on to the next unit id.
            a.bannerLoaded = false;
            say("HandleFailedToReceiveAd event received with message: " + errorText(args.LoadAdError));
        });
    };
    // Opening and closing a banner change no state, so the sender is not compared here.
    bannerView->OnAdOpening += [self = eng::Ref<Admob>(this)](auto&, const EventArgs&) {
        handOff(self, [](Admob&) { say("HandleAdOpened event received"); });
    };
    bannerView->OnAdClosed += [self = eng::Ref<Admob>(this)](auto&, const EventArgs&) {
        handOff(self, [](Admob&) { say("HandleAdClosed event received"); });
    };
    say("**************Baner Loaded*************");
    bannerView->LoadAd(CreateAdRequest());
}

// Repeats the last banner request. After a failed load it first steps to the next unit id and
// wraps at the end: with three ids, index 2 is followed by 0. If the last result was a success the
// index stays. The list must not be empty, as its size is the divisor.
void Admob::RequestBannerAgain() {
    if (bannerView) bannerView->Destroy();
    if (!bannerLoaded) bannerIndex = (bannerIndex + 1) % static_cast<int>(MedaitionSetting::admobBannerAdId.size());
    // Each case goes back through requestBanner() with the stored type, so a retry keeps the
    // banner where the game asked for it.
    switch (bannerType) {
    case BannerType::topCenter:
        RequestBannerTopCenter();
        break;
    case BannerType::topLeft:
        RequestBannerTopLeft();
        break;
    case BannerType::topRight:
        RequestBannerTopRight();
        break;
    case BannerType::bottomCenter:
        RequestBannerBottomCenter();
        break;
    case BannerType::bottomLeft:
        RequestBannerBottomLeft();
        break;
    case BannerType::bottomRight:
        RequestBannerBottomRight();
        break;
    }
}

void Admob::ShowBanner() {
    if (bannerView) bannerView->Show();
}

void Admob::HideBanner() {
    if (bannerView) bannerView->Hide();
}

// Loads a medium rectangle from a single unit id. The position is cast to AdPosition without a
// range check, so the caller must pass a value of that enum. Its events only write log lines:
// there is no loaded flag, counter or retry, and so no stale-sender test either. After a failure
// the game has to request it again.
void Admob::RequestRectangleAd(int position) {
    const std::string& id = MedaitionSetting::admobRectangleAdId;
    if (rectangleAdBannerView) rectangleAdBannerView->Destroy();
    rectangleAdBannerView = std::make_shared<adsdk::BannerView>(id, adsdk::AdSize::MediumRectangle,
                                                                static_cast<adsdk::AdPosition>(position));
    rectangleAdBannerView->OnAdLoaded += [self = eng::Ref<Admob>(this)](auto&, const EventArgs&) {
        handOff(self, [](Admob&) { say("HandleAdLoaded event received"); });
    };
    rectangleAdBannerView->OnAdFailedToLoad +=
        [self = eng::Ref<Admob>(this)](auto&, const AdFailedToLoadEventArgs& args) {
            handOff(self, [args](Admob&) {
                say("HandleFailedToReceiveAd event received with message: " + errorText(args.LoadAdError));
            });
        };
    rectangleAdBannerView->OnAdOpening += [self = eng::Ref<Admob>(this)](auto&, const EventArgs&) {
        handOff(self, [](Admob&) { say("HandleAdOpened event received"); });
    };
    rectangleAdBannerView->OnAdClosed += [self = eng::Ref<Admob>(this)](auto&, const EventArgs&) {
        handOff(self, [](Admob&) { say("HandleAdClosed event received"); });
    };
    rectangleAdBannerView->LoadAd(CreateAdRequest());
}

// ---- Interstitial -------------------------------------------------------------------------------

void Admob::RequestInit(int initIndex) {
    // Throws std::out_of_range when initIndex is outside the list.
    const std::string& id = MedaitionSetting::admobIntertetitalAdId.at(static_cast<std::size_t>(initIndex));
    say("Interstitial ad unit: " + id);
    // The ad held so far is let go properly: its late results would otherwise count against
    // the new one.
    if (interstitial) interstitial->Destroy();
    interstitial = std::make_shared<adsdk::InterstitialAd>(id);
    interstitial->OnAdLoaded +=
        [self = eng::Ref<Admob>(this)](const std::shared_ptr<adsdk::InterstitialAd>& sender, const EventArgs&) {
            handOff(self, [sender](Admob& a) {
                if (sender != a.interstitial) {
                    say("Ignored a stale interstitial load event");
                    return;
                }
                // Stays true after the ad has been shown and closed; only a failed load clears it.
                // ReInitializeInit() relies on that to tell a spent ad from a failed one.
                a.initLoaded = true;
                a.interstitialFailedCounter = 0;
                say("HandleInterstitialLoaded event received");
            });
        };
    interstitial->OnAdFailedToLoad +=
        [self = eng::Ref<Admob>(this)](const std::shared_ptr<adsdk::InterstitialAd>& sender,
                                       const AdFailedToLoadEventArgs& args) {
            handOff(self, [sender, args](Admob& a) {
                if (sender != a.interstitial) {
                    say("Ignored a stale interstitial load event");
                    return;
                }
                // Once retries have stopped, a further failure neither counts nor schedules
                // anything.
                if (a.isInterstitialStopped) return;
                a.initLoaded = false;
                const int c = a.interstitialFailedCounter;
                a.interstitialFailedCounter = c + 1;
                // Twenty failures in a row are retried, with delays from 2 up to 64. The 21st
                // finds c = 20 and sets the stop flag, which turns later ReInitializeInit() calls
                // into no-ops, including those made when an ad closes.
                if (c < 20) {
                    a.invoke("ReInitializeInit", backOff(c));
                } else {
                    say("Interstitail is not available Right Now");
                    a.isInterstitialStopped = true;
                }
                say("HandleInterstitialFailedToLoad event received with message: " + errorText(args.LoadAdError));
            });
        };
    interstitial->OnAdOpening += [self = eng::Ref<Admob>(this)](auto&, const EventArgs&) {
        handOff(self, [](Admob& a) {
            say("HandleInterstitialOpened event received");
            // Time scale and scene count are saved together, because the close handler uses the
            // count to decide whether the saved scale still applies.
            a.currentTimeScale = a.world().timeScale();
            a.timeScaleSceneSwitch = a.world().scenes().switchCount();
        });
    };
    interstitial->OnAdClosed += [self = eng::Ref<Admob>(this)](auto&, const EventArgs&) {
        handOff(self, [](Admob& a) {
            // Put back only into the scene it was saved in: a menu loaded under the ad started at
            // time scale 1, and a pause saved in the level it left would freeze it.
            if (a.world().scenes().switchCount() == a.timeScaleSceneSwitch)
                a.world().setTimeScale(a.currentTimeScale);
            else
                say("Interstitial closed in another scene: its time scale is kept");
            // The ad has been used, so the next one is requested at once. initLoaded is still true
            // from its load, which keeps the same unit id.
            a.ReInitializeInit();
            say("HandleInterstitialClosed event received");
        });
    };
    // Without this a spent ad would stay in `interstitial` after a failed show and nothing would
    // load until the next splash.
    interstitial->OnAdFailedToShow += [self = eng::Ref<Admob>(this)](auto&, const AdErrorEventArgs& args) {
        handOff(self, [args](Admob& a) {
            a.ReInitializeInit();
            say("HandleInterstitialFailedToShow event received with message: " + errorText(args.AdError));
        });
    };
    interstitial->LoadAd(CreateAdRequest());
}

// Entry point for the delayed retry, the close and the failed show. It requests an interstitial
// again unless retries have stopped, and changes the unit id only after a failed load.
void Admob::ReInitializeInit() {
    if (isInterstitialStopped) return;
    if (interstitial) interstitial->Destroy();
    // The index advances only if the held ad reports no loaded state and initLoaded is false.
    // After a failure with two ids, index 0 becomes 1 and then 0 again.
    if (!(interstitial && interstitial->IsLoaded()) && !initLoaded)
        initAdIndex = (initAdIndex + 1) % static_cast<int>(MedaitionSetting::admobIntertetitalAdId.size());
    RequestInit(initAdIndex);
}

// ---- Rewarded -----------------------------------------------------------------------------------

void Admob::CreateAndLoadRewardedAd() {
    const std::string& id = MedaitionSetting::admobRewardedAdId.at(static_cast<std::size_t>(rewardedIndex));
    say("Rewarded ad unit: " + id);
    // As with the interstitial: the previous ad is destroyed, so only the current one reports.
    if (rewardedAd) rewardedAd->Destroy();
    rewardedAd = std::make_shared<adsdk::RewardedAd>(id);
    rewardedAd->OnAdLoaded +=
        [self = eng::Ref<Admob>(this)](const std::shared_ptr<adsdk::RewardedAd>& sender, const EventArgs&) {
            handOff(self, [sender](Admob& a) {
                // The same test as for banners: a result that belongs to a replaced ad must not
                // touch the flag or the counter of the current one.
                if (sender != a.rewardedAd) {
                    say("Ignored a stale rewarded load event");
                    return;
                }
                // The failure counter is left alone here, unlike for banners and interstitials, so
                // failures add up across successful loads and the delays do not fall back to 2.
                a.rewardedLoaded = true;
                say("HandleRewardedAdLoaded event received");
            });
        };
    rewardedAd->OnAdFailedToLoad += [self = eng::Ref<Admob>(this)](const std::shared_ptr<adsdk::RewardedAd>& sender,
                                                                   const AdFailedToLoadEventArgs& args) {
        handOff(self, [sender, args](Admob& a) {
            if (sender != a.rewardedAd) {
                say("Ignored a stale rewarded load event");
                return;
            }
            // After the stop flag is set, failures are no longer counted or retried. A direct call
            // to CreateAndLoadRewardedAd() still starts a load.
            if (a.isRewardedStopped) return;
            a.rewardedLoaded = false;
            const int c = a.rewardedFailedCounter;
            a.rewardedFailedCounter = c + 1;
            // The 21st failure in total, not in a row, ends the retries: it finds c = 20 and sets
            // the flag.
            if (c < 20) {
                a.invoke("RequestRewarded", backOff(c));
            } else {
                say("Rewarded is not available Right Now");
                a.isRewardedStopped = true;
            }
            say("HandleRewardedAdFailedToLoad event received with message: " + errorText(args.LoadAdError));
        });
    };
    rewardedAd->OnAdOpening += [self = eng::Ref<Admob>(this)](auto&, const EventArgs&) {
        handOff(self, [](Admob&) { say("HandleRewardedAdOpening event received"); });
    };
    rewardedAd->OnAdFailedToShow += [self = eng::Ref<Admob>(this)](auto&, const AdErrorEventArgs& args) {
        handOff(self, [args](Admob& a) {
            // Cleared here as well as on close, since an ad that failed to show may bring no close
            // event, and the facade refuses new shows while the flag is set.
            a.rewardedShowing = false;
            a.CreateAndLoadRewardedAd();
            say("HandleRewardedAdFailedToShow event received with message: " + errorText(args.AdError));
        });
    };
    // The sender is not compared, so a reward still queued when its ad has been replaced is
    // delivered all the same.
    rewardedAd->OnUserEarnedReward += [self = eng::Ref<Admob>(this)](auto&, const adsdk::Reward& reward) {
        handOff(self, [reward](Admob& a) {
            say(fmt::format("HandleRewardedAdRewarded event received for {} {}", reward.Amount, reward.Type));
            // The reward reaches the game through the facade's event. With no facade in the world,
            // Instance() returns null and only the log line remains.
            if (AdsPluginScript* f = AdsPluginScript::Instance(a.world())) f->onRewardedAdComplete.invoke();
        });
    };
    rewardedAd->OnAdClosed += [self = eng::Ref<Admob>(this)](auto&, const EventArgs&) {
        handOff(self, [](Admob& a) {
            // From here on the facade may show again, but it has to wait for the load started on
            // the next line.
            a.rewardedShowing = false;
            a.CreateAndLoadRewardedAd();
            say("HandleRewardedAdClosed event received");
        });
    };
    rewardedAd->LoadAd(CreateAdRequest());
}

// The delayed retry after a failed rewarded load. It steps to the next unit id, wrapping at the
// end, when the held ad is not loaded and the last result was a failure; otherwise it asks for the
// same id. The id list must not be empty.
void Admob::RequestRewarded() {
    if (rewardedAd) rewardedAd->Destroy();
    if (!(rewardedAd && rewardedAd->IsLoaded()) && !rewardedLoaded)
        rewardedIndex = (rewardedIndex + 1) % static_cast<int>(MedaitionSetting::admobRewardedAdId.size());
    CreateAndLoadRewardedAd();
}

// ---- App-open -----------------------------------------------------------------------------------

void Admob::LoadAd() {
    // The same request as the other formats, so the player's consent answer and the request
    // configuration hold for app-open ads too.
    const adsdk::AdRequest request = CreateAdRequest();
    AD_UNIT_ID = MedaitionSetting::admobAppOpenAdId.at(static_cast<std::size_t>(appOpenIndex));
    say("App open ad unit: " + AD_UNIT_ID);
    AdsPluginScript* facade = AdsPluginScript::Instance(world());
    // The facade's orientation setting is used when there is a facade, otherwise portrait.
    const auto orientation =
        static_cast<adsdk::ScreenOrientation>(facade ? facade->screenOrientation : 1 /* portrait */);
    // The load can finish after this component is gone, so the callback holds a handle instead of
    // `this`.
    eng::Ref<Admob> self = this;
    adsdk::AppOpenAd::LoadAd(AD_UNIT_ID, orientation, request,
                             [self](std::shared_ptr<adsdk::AppOpenAd> loaded, const AdFailedToLoadEventArgs* error) {
                                 std::optional<adsdk::LoadAdError> err;
                                 // The error comes as a pointer into the callback's arguments,
                                 // while the queued work runs after the callback has returned; its
                                 // content is therefore copied. An empty optional means the load
                                 // succeeded.
                                 if (error) err = error->LoadAdError;
                                 adsdk::MobileAdsEventExecutor::ExecuteInUpdate([self, loaded, err] {
                                     Admob* a = self.get();
                                     if (!a) return;
                                     if (err) {
                                         say(fmt::format("Failed to load the ad. (reason: {})", err->GetMessage()));
                                         // After the stop flag is set, a failure is only logged.
                                         if (a->appOpenStopped) return;
                                         a->appOpenLoaded = false;
                                         const int c = a->appOpenFailedToLoadCounter;
                                         a->appOpenFailedToLoadCounter = c + 1;
                                         // The same limit as the other formats: 20 failures are
                                         // retried and the 21st sets the stop flag. A successful
                                         // load does not reset this counter.
                                         if (c < 20) {
                                             a->invoke("LoadAppOpenAgain", backOff(c));
                                         } else {
                                             say("Appopen is not available Right Now");
                                             a->appOpenStopped = true;
                                         }
                                         // A failed load leaves ad and loadTime as they were, so
                                         // an older ad that is still fresh can be shown.
                                         return;
                                     }
                                     // The ad and its load time are set together, because
                                     // IsAdAvailable() judges the held ad by this time.
                                     a->ad = loaded;
                                     a->loadTime = a->world().os().utcNow();
                                 });
                             });
}

// An app-open ad can be used for less than four hours after loading. One loaded at 10:00 is
// available at 13:59 and no longer at 14:00.
bool Admob::IsAdAvailable() const {
    if (!ad) return false;
    // The period of 3600 seconds makes count() return hours, with fractions: 90 minutes give 1.5.
    const std::chrono::duration<double, std::ratio<3600>> age = world().os().utcNow() - loadTime;
    return age.count() < 4.0;
}

// The delayed retry for app-open ads. While a fresh ad is still held, the unit id stays the same.
void Admob::LoadAppOpenAgain() {
    if (!IsAdAvailable() && !appOpenLoaded)
        appOpenIndex = (appOpenIndex + 1) % static_cast<int>(MedaitionSetting::admobAppOpenAdId.size());
    LoadAd();
}

// Does nothing when no fresh ad is held or one is on screen. It does not start a load in that
// case. The events are hooked here, just before the show, because they concern presenting and not
// loading.
void Admob::ShowAdIfAvailable() {
    if (!IsAdAvailable() || isShowingAd) return;
    ad->OnAdDidDismissFullScreenContent += [self = eng::Ref<Admob>(this)](auto&, const EventArgs&) {
        handOff(self, [](Admob& a) {
            say("Closed app open ad");
            // The ad is dropped before the next load, so IsAdAvailable() reports false until a new
            // one has arrived. This runs from the queue, not inside the ad's own event.
            a.ad.reset();
            a.isShowingAd = false;
            a.LoadAd();
        });
    };
    ad->OnAdFailedToPresentFullScreenContent += [self = eng::Ref<Admob>(this)](auto&, const AdErrorEventArgs& args) {
        handOff(self, [args](Admob& a) {
            say(fmt::format("Failed to present the ad (reason: {})", args.AdError.GetMessage()));
            a.ad.reset();
            a.LoadAd();
        });
    };
    ad->OnAdDidPresentFullScreenContent += [self = eng::Ref<Admob>(this)](auto&, const EventArgs&) {
        handOff(self, [](Admob& a) {
            say("Displayed app open ad");
            // Set when the SDK reports the ad on screen, not at the Show() call, so there is a
            // short time between the two in which it is still false.
            a.isShowingAd = true;
        });
    };
    ad->OnAdDidRecordImpression += [self = eng::Ref<Admob>(this)](auto&, const EventArgs&) {
        handOff(self, [](Admob&) { say("Recorded ad impression"); });
    };
    ad->OnPaidEvent += [self = eng::Ref<Admob>(this)](auto&, const AdValueEventArgs& args) {
        handOff(self, [args](Admob&) {
            say(fmt::format("Received paid event. (currency: {}, value: {}", args.AdValue.CurrencyCode,
                            args.AdValue.Value));
        });
    };
    ad->Show();
}

// ---- Dump and reflection ------------------------------------------------------------------------

namespace {
// Summary of any ad object through the common base class. A missing ad becomes JSON null, which a
// reader can tell from an ad that exists but is not loaded.
nlohmann::json handle(const std::shared_ptr<adsdk::internal::AdBase>& h) {
    if (!h) return nullptr;
    return {{"id", h->id},
            {"unit", h->unit},
            {"state", adsdk::internal::stateName(h->state)},
            {"IsLoaded", h->loaded.load()}};
}
} // namespace

// loadTime is written in whole seconds since the epoch, while reflect() gives milliseconds; before
// the first app-open load it is 0. IsAdAvailable is computed at the time of the dump and is not a
// stored field.
nlohmann::json Admob::dumpFields() const {
    const auto utc = std::chrono::duration_cast<std::chrono::seconds>(loadTime.time_since_epoch()).count();
    return {{"bannerView", handle(bannerView)},
            {"interstitial", handle(interstitial)},
            {"rewardedAd", handle(rewardedAd)},
            {"rectangleAdBannerView", handle(rectangleAdBannerView)},
            {"interstitialFailedCounter", interstitialFailedCounter},
            {"bannerFailedCounter", bannerFailedCounter},
            {"rewardedFailedCounter", rewardedFailedCounter},
            {"initAdIndex", initAdIndex},
            {"bannerIndex", bannerIndex},
            {"rewardedIndex", rewardedIndex},
            {"currentTimeScale", currentTimeScale},
            {"timeScaleSceneSwitch", timeScaleSceneSwitch},
            {"isInterstitialStopped", isInterstitialStopped},
            {"isRewardedStopped", isRewardedStopped},
            {"initLoaded", initLoaded},
            {"bannerLoaded", bannerLoaded},
            {"rewardedLoaded", rewardedLoaded},
            {"rewardedShowing", rewardedShowing},
            {"testDevices", testDevices},
            {"bannerType", static_cast<int>(bannerType)},
            {"AD_UNIT_ID", AD_UNIT_ID},
            {"ad", handle(ad)},
            {"appOpenIndex", appOpenIndex},
            {"appOpenFailedToLoadCounter", appOpenFailedToLoadCounter},
            {"loadTime", utc},
            {"appOpenLoaded", appOpenLoaded},
            {"appOpenStopped", appOpenStopped},
            {"isShowingAd", isShowingAd},
            {"IsAdAvailable", IsAdAvailable()}};
}

void Admob::reflect(eng::TypeBuilder<Admob>& t) {
    t.state("bannerType", [](const Admob& a) { return static_cast<int>(a.bannerType); });
    // Whether each ad object exists, and when the app-open ad loaded (milliseconds since the epoch, 0 never).
    t.state("bannerView", [](const Admob& a) { return a.bannerView != nullptr; });
    t.state("interstitial", [](const Admob& a) { return a.interstitial != nullptr; });
    t.state("rewardedAd", [](const Admob& a) { return a.rewardedAd != nullptr; });
    t.state("rectangleAdBannerView", [](const Admob& a) { return a.rectangleAdBannerView != nullptr; });
    t.state("ad", [](const Admob& a) { return a.ad != nullptr; });
    t.state("loadTime", [](const Admob& a) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(a.loadTime.time_since_epoch()).count();
    });
    t.field("testDevices", &Admob::testDevices);
    t.field("interstitialFailedCounter", &Admob::interstitialFailedCounter);
    t.field("bannerFailedCounter", &Admob::bannerFailedCounter);
    t.field("rewardedFailedCounter", &Admob::rewardedFailedCounter);
    t.field("initAdIndex", &Admob::initAdIndex);
    t.field("bannerIndex", &Admob::bannerIndex);
    t.field("rewardedIndex", &Admob::rewardedIndex);
    t.field("appOpenIndex", &Admob::appOpenIndex);
    t.field("appOpenFailedToLoadCounter", &Admob::appOpenFailedToLoadCounter);
    t.field("currentTimeScale", &Admob::currentTimeScale);
    // Converted from unsigned to signed 64 bits for the reflected value.
    t.state("timeScaleSceneSwitch", [](const Admob& a) { return static_cast<std::int64_t>(a.timeScaleSceneSwitch); });
    t.field("isInterstitialStopped", &Admob::isInterstitialStopped);
    t.field("isRewardedStopped", &Admob::isRewardedStopped);
    t.field("initLoaded", &Admob::initLoaded);
    t.field("bannerLoaded", &Admob::bannerLoaded);
    t.field("rewardedLoaded", &Admob::rewardedLoaded);
    t.state("rewardedShowing", &Admob::rewardedShowing);
    t.field("appOpenLoaded", &Admob::appOpenLoaded);
    t.field("appOpenStopped", &Admob::appOpenStopped);
    t.field("isShowingAd", &Admob::isShowingAd);
    t.field("AD_UNIT_ID", &Admob::AD_UNIT_ID);
    // RequestBannerAgain, ReInitializeInit, RequestRewarded and LoadAppOpenAgain also occur as
    // strings in the invoke() calls above, so renaming one of them has to cover both places.
    t.op("InitializeMobileAds", &Admob::InitializeMobileAds);
    t.op("RequestBannerTopCenter", &Admob::RequestBannerTopCenter);
    t.op("RequestBannerTopLeft", &Admob::RequestBannerTopLeft);
    t.op("RequestBannerTopRight", &Admob::RequestBannerTopRight);
    t.op("RequestBannerBottomCenter", &Admob::RequestBannerBottomCenter);
    t.op("RequestBannerBottomLeft", &Admob::RequestBannerBottomLeft);
    t.op("RequestBannerBottomRight", &Admob::RequestBannerBottomRight);
    t.op("RequestBannerAgain", &Admob::RequestBannerAgain);
    t.op("ShowBanner", &Admob::ShowBanner);
    t.op("HideBanner", &Admob::HideBanner);
    t.op("RequestRectangleAd", &Admob::RequestRectangleAd);
    t.op("RequestInit", &Admob::RequestInit);
    t.op("ReInitializeInit", &Admob::ReInitializeInit);
    t.op("CreateAndLoadRewardedAd", &Admob::CreateAndLoadRewardedAd);
    t.op("RequestRewarded", &Admob::RequestRewarded);
    t.op("LoadAd", &Admob::LoadAd);
    t.op("LoadAppOpenAgain", &Admob::LoadAppOpenAgain);
    t.op("ShowAdIfAvailable", &Admob::ShowAdIfAvailable);
}

} // namespace chainrunner

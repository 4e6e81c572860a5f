// The ad classes: thin front ends over the runtime, which keeps the timeline and the overlays.
#include "platform/ads/ad_loader.h"
#include "platform/ads/ads_runtime.h"
#include "platform/ads/app_open_ad.h"
#include "platform/ads/banner_view.h"
#include "platform/ads/interstitial_ad.h"
#include "platform/ads/mobile_ads.h"
#include "platform/ads/mobile_ads_event_executor.h"
#include "platform/ads/native_ad.h"
#include "platform/ads/partner_network.h"
#include "platform/ads/rewarded_ad.h"
#include "platform/main_thread.h"

#include <cassert>

// A plain assert, so the thread check exists only in builds without NDEBUG.
#define ADSDK_MAIN_THREAD() assert(eng::isMainThread() && "ads SDK calls are made on the main thread")

namespace adsdk {

using internal::AdBase;
using internal::AdState;

namespace {
Runtime& rt() { return Runtime::instance(); }
} // namespace

// The runtime is given the raw pointer while the derived part is not built yet, so at this moment
// it can rely on the AdBase members only. The destructor takes the same pointer out again.
internal::AdBase::AdBase(AdFormat f, std::string u) : id(Runtime::instance().nextId()), format(f), unit(std::move(u)) {
    Runtime::instance().registerAd(this);
}

internal::AdBase::~AdBase() { Runtime::instance().unregisterAd(this); }

// ---- MobileAds ----------------------------------------------------------------------------------

void MobileAds::Initialize(std::function<void(InitializationStatus)> onComplete) {
    ADSDK_MAIN_THREAD();
    rt().initialize(std::move(onComplete));
}

void MobileAds::SetRequestConfiguration(const RequestConfiguration& configuration) {
    ADSDK_MAIN_THREAD();
    rt().setRequestConfiguration(configuration);
}

RequestConfiguration MobileAds::GetRequestConfiguration() {
    ADSDK_MAIN_THREAD();
    return rt().requestConfiguration();
}

void MobileAds::SetiOSAppPauseOnBackground(bool pause) {
    ADSDK_MAIN_THREAD();
    rt().setPauseOption(pause);
}

// Has no main-thread assertion, unlike the MobileAds calls above; the action just goes to the
// runtime's post().
void MobileAdsEventExecutor::ExecuteInUpdate(std::function<void()> action) { rt().post(std::move(action)); }

void mediation::PartnerNetwork::SetGDPRConsent(bool consent) {
    ADSDK_MAIN_THREAD();
    rt().setPartnerConsent(consent);
}

// ---- BannerView ---------------------------------------------------------------------------------

BannerView::BannerView(std::string adUnitId, AdSize size, AdPosition position)
    : AdBase(AdFormat::Banner, std::move(adUnitId)), m_size(size), m_position(position) {}

// Works only on a view owned by a shared_ptr, because shared_from_this() throws otherwise; for the
// same reason it cannot be called from the constructor.
std::shared_ptr<BannerView> BannerView::self() { return std::static_pointer_cast<BannerView>(shared_from_this()); }

void BannerView::LoadAd(const AdRequest& request) {
    ADSDK_MAIN_THREAD();
    if (destroyed()) return;
    // Kept because loadResult() hands the same request to each scheduled refresh.
    m_request = request;
    rt().load(self(), request);
}

// Show() and Hide() only flip a flag; neither starts a load nor touches the state, and after
// Destroy() both do nothing.
void BannerView::Show() {
    ADSDK_MAIN_THREAD();
    if (!destroyed()) m_hidden = false;
}

void BannerView::Hide() {
    ADSDK_MAIN_THREAD();
    if (!destroyed()) m_hidden = true;
}

// Marks the view as gone without freeing it: the object lives on as long as someone holds a
// shared_ptr to it. From here on LoadAd() returns early.
void BannerView::Destroy() {
    ADSDK_MAIN_THREAD();
    state = AdState::Destroyed;
}

// Updates the view's state at once and returns the function that raises the events, so state and
// events can happen at different times. The returned function holds a shared_ptr, which keeps the
// view alive until it has run.
std::function<void()> BannerView::loadResult(bool ok, const LoadAdError& error) {
    auto me = self();
    const AdParams p = rt().params(*this);
    // Scheduled before the result is looked at, so a failed load is followed by another try as
    // well. Zero or less means no refresh.
    if (p.refreshSeconds > 0) {
        // The view asks again by itself; a failed refresh keeps the last creative up.
        rt().scheduleRefresh(me, m_request, p.refreshSeconds);
    }
    if (ok) {
        m_hasAd = true;
        state = AdState::Loaded;
        const AdValue paid = p.paid;
        // Loaded is raised before paid. A banner reports its value with each successful load,
        // while the full-screen ads have a separate raisePaid().
        return [me, paid] {
            me->OnAdLoaded.raise(me, {});
            me->OnPaidEvent.raise(me, AdValueEventArgs{paid});
        };
    }
    // With a creative already up, the state stays as it was and only the event tells of the
    // failure.
    if (!m_hasAd) state = AdState::Failed;
    return [me, error] { me->OnAdFailedToLoad.raise(me, AdFailedToLoadEventArgs{error}); };
}

void BannerView::raiseOpening() {
    // Holding the pointer across the raise keeps the view alive even if a handler drops the last
    // other reference.
    auto me = self();
    OnAdOpening.raise(me, {});
}

void BannerView::raiseClosed() {
    auto me = self();
    OnAdClosed.raise(me, {});
}

// ---- InterstitialAd -----------------------------------------------------------------------------

InterstitialAd::InterstitialAd(std::string adUnitId) : AdBase(AdFormat::Interstitial, std::move(adUnitId)) {}

std::shared_ptr<InterstitialAd> InterstitialAd::self() {
    return std::static_pointer_cast<InterstitialAd>(shared_from_this());
}

void InterstitialAd::LoadAd(const AdRequest& request) {
    ADSDK_MAIN_THREAD();
    if (destroyed()) return;
    // The last argument is true once the ad has left the Created state, for example when it is
    // Loaded or Failed from an earlier request, and false on a fresh ad.
    rt().load(self(), request, state != AdState::Created);
}

void InterstitialAd::Show() {
    ADSDK_MAIN_THREAD();
    // Passed on in whatever state the ad is, with no check here for a loaded or destroyed ad.
    rt().showFullScreen(self());
}

void InterstitialAd::Destroy() {
    ADSDK_MAIN_THREAD();
    // Cleared together with the state, so that a destroyed ad no longer counts as loaded.
    loaded = false;
    state = AdState::Destroyed;
}

// Same split as the banner's: the state changes now, the event is raised when the returned
// function runs.
std::function<void()> InterstitialAd::loadResult(bool ok, const LoadAdError& error) {
    auto me = self();
    if (ok) {
        state = AdState::Loaded;
        loaded = true; // before any handler of the loaded event runs
        return [me] { me->OnAdLoaded.raise(me, {}); };
    }
    state = AdState::Failed;
    return [me, error] { me->OnAdFailedToLoad.raise(me, AdFailedToLoadEventArgs{error}); };
}

// In these raise functions the pointer from self() lasts until the call ends, so the ad outlives
// its own handlers.
void InterstitialAd::raiseOpening() { OnAdOpening.raise(self(), {}); }
void InterstitialAd::raiseImpression() { OnAdDidRecordImpression.raise(self(), {}); }
void InterstitialAd::raisePaid(const AdValue& v) { OnPaidEvent.raise(self(), AdValueEventArgs{v}); }
void InterstitialAd::raiseFailedToShow(const AdError& e) { OnAdFailedToShow.raise(self(), AdErrorEventArgs{e}); }
void InterstitialAd::raiseClosed() { OnAdClosed.raise(self(), {}); }
void InterstitialAd::raiseFailedToLoad(const LoadAdError& e) {
    OnAdFailedToLoad.raise(self(), AdFailedToLoadEventArgs{e});
}

// ---- RewardedAd ---------------------------------------------------------------------------------

RewardedAd::RewardedAd(std::string adUnitId) : AdBase(AdFormat::Rewarded, std::move(adUnitId)) {}

std::shared_ptr<RewardedAd> RewardedAd::self() { return std::static_pointer_cast<RewardedAd>(shared_from_this()); }

void RewardedAd::LoadAd(const AdRequest& request) {
    ADSDK_MAIN_THREAD();
    if (destroyed()) return;
    // As for the interstitial, the flag tells a first load from one on an ad that has already left
    // Created.
    rt().load(self(), request, state != AdState::Created);
}

void RewardedAd::Show() {
    ADSDK_MAIN_THREAD();
    rt().showFullScreen(self());
}

void RewardedAd::Destroy() {
    ADSDK_MAIN_THREAD();
    loaded = false;
    state = AdState::Destroyed;
}

std::optional<Reward> RewardedAd::GetRewardItem() const {
    // No reward is given until a load has succeeded, nor after Destroy(). The reward itself is not
    // stored in the ad but looked up in the runtime's parameters on each call.
    if (!loaded.load()) return std::nullopt;
    return rt().params(*this).reward;
}

std::function<void()> RewardedAd::loadResult(bool ok, const LoadAdError& error) {
    auto me = self();
    if (ok) {
        state = AdState::Loaded;
        // Set before the event function is returned, so a handler of OnAdLoaded can already ask
        // GetRewardItem().
        loaded = true;
        return [me] { me->OnAdLoaded.raise(me, {}); };
    }
    state = AdState::Failed;
    return [me, error] { me->OnAdFailedToLoad.raise(me, AdFailedToLoadEventArgs{error}); };
}

void RewardedAd::raiseOpening() { OnAdOpening.raise(self(), {}); }
void RewardedAd::raiseImpression() { OnAdDidRecordImpression.raise(self(), {}); }
void RewardedAd::raisePaid(const AdValue& v) { OnPaidEvent.raise(self(), AdValueEventArgs{v}); }
void RewardedAd::raiseFailedToShow(const AdError& e) { OnAdFailedToShow.raise(self(), AdErrorEventArgs{e}); }
void RewardedAd::raiseClosed() { OnAdClosed.raise(self(), {}); }
void RewardedAd::raiseReward(const Reward& r) { OnUserEarnedReward.raise(self(), r); }
void RewardedAd::raiseFailedToLoad(const LoadAdError& e) { OnAdFailedToLoad.raise(self(), AdFailedToLoadEventArgs{e}); }

// ---- AppOpenAd ----------------------------------------------------------------------------------

AppOpenAd::AppOpenAd(std::string adUnitId, ScreenOrientation orientation, LoadCallback callback)
    : AdBase(AdFormat::AppOpen, std::move(adUnitId)), m_orientation(orientation), m_callback(std::move(callback)) {}

std::shared_ptr<AppOpenAd> AppOpenAd::self() { return std::static_pointer_cast<AppOpenAd>(shared_from_this()); }

// Each call makes a new ad. Nothing is returned: the caller first gets the ad through the
// callback, and only if the load succeeds.
void AppOpenAd::LoadAd(const std::string& adUnitId, ScreenOrientation orientation, const AdRequest& request,
                       LoadCallback callback) {
    ADSDK_MAIN_THREAD();
    auto ad = std::make_shared<AppOpenAd>(adUnitId, orientation, std::move(callback));
    rt().load(ad, request);
}

void AppOpenAd::Show() {
    ADSDK_MAIN_THREAD();
    rt().showFullScreen(self());
}

void AppOpenAd::Destroy() {
    ADSDK_MAIN_THREAD();
    loaded = false;
    state = AdState::Destroyed;
}

// Reports through the stored callback instead of a loaded event. Exactly one argument is set: the
// ad with a null error on success, or a null ad with the error on failure.
std::function<void()> AppOpenAd::loadResult(bool ok, const LoadAdError& error) {
    auto me = self();
    auto cb = m_callback;
    if (ok) {
        state = AdState::Loaded;
        loaded = true;
        return [me, cb] {
            if (cb) cb(me, nullptr);
        };
    }
    // A failed app-open load leaves no ad behind; the object goes with this result.
    state = AdState::Destroyed;
    // Captures the callback but not the ad, so this function does not keep the failed object
    // alive. The args are a local, and the pointer to them is good only during the callback.
    return [cb, error] {
        const AdFailedToLoadEventArgs args{error};
        if (cb) cb(nullptr, &args);
    };
}

// The runtime's common steps are mapped to this format's own event names: opening becomes present,
// closed becomes dismiss.
void AppOpenAd::raiseOpening() { OnAdDidPresentFullScreenContent.raise(self(), {}); }
void AppOpenAd::raiseImpression() { OnAdDidRecordImpression.raise(self(), {}); }
void AppOpenAd::raisePaid(const AdValue& v) { OnPaidEvent.raise(self(), AdValueEventArgs{v}); }
void AppOpenAd::raiseFailedToShow(const AdError& e) {
    OnAdFailedToPresentFullScreenContent.raise(self(), AdErrorEventArgs{e});
}
void AppOpenAd::raiseClosed() { OnAdDidDismissFullScreenContent.raise(self(), {}); }

// ---- Native -------------------------------------------------------------------------------------

AdLoader::AdLoader(std::string adUnitId) : AdBase(AdFormat::Native, std::move(adUnitId)) {}

std::shared_ptr<AdLoader> AdLoader::self() { return std::static_pointer_cast<AdLoader>(shared_from_this()); }

// Has no destroyed check and passes no reload flag, unlike the interstitial and rewarded versions.
void AdLoader::LoadAd(const AdRequest& request) {
    ADSDK_MAIN_THREAD();
    rt().load(self(), request);
}

// On success the loader builds a separate NativeAd from its unit, the runtime's native assets and
// its npa flag. The loader keeps no pointer to it; the event function carries it to the handlers.
std::function<void()> AdLoader::loadResult(bool ok, const LoadAdError& error) {
    auto me = self();
    if (ok) {
        state = AdState::Loaded;
        auto ad = std::make_shared<NativeAd>(unit, rt().params(*this).native, npa);
        // Registered before the event function is returned, so the runtime knows the ad by the
        // time a handler receives it.
        rt().registerNative(ad);
        return [me, ad] { me->OnNativeAdLoaded.raise(me, NativeAdEventArgs{ad}); };
    }
    state = AdState::Failed;
    return [me, error] { me->OnAdFailedToLoad.raise(me, AdFailedToLoadEventArgs{error}); };
}

NativeAd::NativeAd(std::string unit, NativeAssets assets, bool npa)
    : m_unit(std::move(unit)), m_assets(std::move(assets)), m_npa(npa) {}

// Both textures are looked up in the runtime by a fixed name, not taken from m_assets.
std::string NativeAd::GetIconTexture() { return rt().nativeTexture("icon"); }
std::string NativeAd::GetAdChoicesLogoTexture() { return rt().nativeTexture("adchoices"); }

// Shared by the four Register calls below. An empty reference is refused with false; anything else
// is appended without looking for duplicates, so registering one object twice leaves two entries.
bool NativeAd::registerView(eng::Ref<eng::GameObject> object) {
    ADSDK_MAIN_THREAD();
    if (!object) return false;
    m_views.push_back(object);
    return true;
}

// The role of the object is not recorded: icon, logo, headline and body all go into the same list.
bool NativeAd::RegisterIconImageGameObject(eng::Ref<eng::GameObject> o) { return registerView(o); }
bool NativeAd::RegisterAdChoicesLogoGameObject(eng::Ref<eng::GameObject> o) { return registerView(o); }
bool NativeAd::RegisterHeadlineTextGameObject(eng::Ref<eng::GameObject> o) { return registerView(o); }
bool NativeAd::RegisterBodyTextGameObject(eng::Ref<eng::GameObject> o) { return registerView(o); }

} // namespace adsdk

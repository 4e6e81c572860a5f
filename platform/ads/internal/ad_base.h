#pragma once
// What every ad object of the SDK shares: identity, format, unit, life state and the hooks the
// runtime uses to raise its events. The raise hooks run on the ads-callback thread; everything
// else is main-thread state, except `loaded`, which any thread may read.
#include "platform/ads/ad_error.h"
#include "platform/ads/ad_format.h"
#include "platform/ads/ad_value.h"
#include "platform/ads/reward.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace adsdk::internal {

enum class AdState { Created, Loading, Loaded, Failed, Showing, Spent, Destroyed };
const char* stateName(AdState s);

class AdBase : public std::enable_shared_from_this<AdBase> {
public:
    AdBase(AdFormat format, std::string unit);
    virtual ~AdBase();
    AdBase(const AdBase&) = delete;
    AdBase& operator=(const AdBase&) = delete;

    const std::uint64_t id;
    const AdFormat format;
    const std::string unit;
    AdState state = AdState::Created;
    std::atomic<bool> loaded{false};
    bool onScreen = false;       // a full-screen overlay of it is up
    std::uint64_t loadToken = 0; // the load whose result still counts
    bool npa = false;            // the last request asked for non-personalised ads
    std::chrono::system_clock::time_point loadedAtUtc{};

    bool destroyed() const { return state == AdState::Destroyed; }

    // Main thread, at the pump: the state change of a load result. Returns what to raise.
    virtual std::function<void()> loadResult(bool ok, const LoadAdError& error) = 0;
    // Load failure that leaves the state alone (a second LoadAd on a single-use object).
    virtual void raiseFailedToLoad(const LoadAdError&) {}
    // Show events (ads-callback thread).
    virtual void raiseOpening() {}
    virtual void raiseImpression() {}
    virtual void raisePaid(const AdValue&) {}
    virtual void raiseFailedToShow(const AdError&) {}
    virtual void raiseClosed() {}
    virtual void raiseReward(const Reward&) {}
};

// Whether the runtime still acts for the ad: not destroyed, or destroyed while on screen.
inline bool alive(const AdBase& ad) { return !ad.destroyed() || ad.onScreen; }

} // namespace adsdk::internal

#pragma once
// What stands in for the ad network: it decides fill, latency and failures of each load, and the
// settings of each ad. One implementation, SimulatedNetwork. Main thread only.
#include "platform/ads/ad_format.h"
#include "platform/ads/network_model.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace adsdk {

// The three numbers every LoadAd draws from the SDK's generator, whatever its outcome.
struct LoadDraws {
    std::uint64_t fill = 0, code = 0, latency = 0;
};

struct LoadDecision {
    bool filled = false;
    int failureCode = 3;
    int latencyMs = 0;
};

class Network {
public:
    virtual ~Network() = default;
    virtual const NetworkModel& model() const = 0;
    virtual AdParams params(AdFormat format, const std::string& unit) const = 0;
    // Decides a load from its draws; consumes one forced failure of the unit if any is queued.
    virtual LoadDecision decideLoad(AdFormat format, const std::string& unit, const LoadDraws& draws) = 0;
    // The show failure code of the next show of an ad of this unit (a queued one first, then the
    // model's), or nothing.
    virtual std::optional<int> takeShowFailure(AdFormat format, const std::string& unit) = 0;
    // Frequency caps: an impression shown at `time` (the SDK's clock, seconds), and whether a load
    // of this format and unit made at `time` is over its cap (then it gets no fill).
    virtual void recordImpression(AdFormat format, const std::string& unit, double time) = 0;
    virtual bool capped(AdFormat format, const std::string& unit, double time) const = 0;

    // Script overrides, which come before the model.
    virtual void setFill(const std::string& unitOrAll, bool on) = 0;
    virtual void failNextLoads(const std::string& unit, int code, int count) = 0;
    virtual void failNextShow(const std::string& unit, int code) = 0;
    virtual nlohmann::json dumpOverrides() const = 0;
};

} // namespace adsdk

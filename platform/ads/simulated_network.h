#pragma once
// The network model put to work: fill when the draw u = (fill >> 11) * 2^-53 is below the fill
// rate, failure code failure_codes[code mod n], latency min + latency mod (max - min + 1) ms.
// Script overrides (fill on/off, forced load and show failures) come before the model.
#include "platform/ads/network.h"

#include <deque>
#include <map>

namespace adsdk {

class SimulatedNetwork final : public Network {
public:
    explicit SimulatedNetwork(NetworkModel model) : m_model(std::move(model)) {}

    const NetworkModel& model() const override { return m_model; }
    AdParams params(AdFormat format, const std::string& unit) const override;
    LoadDecision decideLoad(AdFormat format, const std::string& unit, const LoadDraws& draws) override;
    std::optional<int> takeShowFailure(AdFormat format, const std::string& unit) override;
    void recordImpression(AdFormat format, const std::string& unit, double time) override;
    bool capped(AdFormat format, const std::string& unit, double time) const override;

    void setFill(const std::string& unitOrAll, bool on) override;
    void failNextLoads(const std::string& unit, int code, int count) override;
    void failNextShow(const std::string& unit, int code) override;
    nlohmann::json dumpOverrides() const override;

private:
    NetworkModel m_model;
    std::optional<bool> m_fillAll;
    std::map<std::string, bool> m_fill;
    std::map<std::string, std::deque<int>> m_failLoads;
    std::map<std::string, int> m_failShow;
    struct Impression {
        double time = 0;
        AdFormat format = AdFormat::Banner;
        std::string unit;
    };
    std::deque<Impression> m_impressions; // oldest first; kept as long as the longest cap's window
};

} // namespace adsdk

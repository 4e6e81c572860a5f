#include "platform/ads/simulated_network.h"

namespace adsdk {

AdParams SimulatedNetwork::params(AdFormat format, const std::string& unit) const {
    return m_model.resolve(format, unit);
}

LoadDecision SimulatedNetwork::decideLoad(AdFormat format, const std::string& unit, const LoadDraws& draws) {
    const AdParams p = params(format, unit);
    double fillRate = p.fillRate;
    if (m_fillAll) fillRate = *m_fillAll ? 1.0 : 0.0;
    if (auto it = m_fill.find(unit); it != m_fill.end()) fillRate = it->second ? 1.0 : 0.0;
    LoadDecision d;
    const double u = static_cast<double>(draws.fill >> 11) * 0x1.0p-53;
    d.filled = u < fillRate;
    d.failureCode = p.failureCodes[draws.code % p.failureCodes.size()];
    const auto span = static_cast<std::uint64_t>(p.latencyMaxMs - p.latencyMinMs) + 1;
    d.latencyMs = p.latencyMinMs + static_cast<int>(draws.latency % span);
    if (auto it = m_failLoads.find(unit); it != m_failLoads.end() && !it->second.empty()) {
        d.filled = false;
        d.failureCode = it->second.front();
        it->second.pop_front();
    }
    return d;
}

std::optional<int> SimulatedNetwork::takeShowFailure(AdFormat format, const std::string& unit) {
    if (auto it = m_failShow.find(unit); it != m_failShow.end()) {
        const int code = it->second;
        m_failShow.erase(it);
        return code;
    }
    return params(format, unit).showFailure;
}

void SimulatedNetwork::setFill(const std::string& unitOrAll, bool on) {
    if (unitOrAll == "*") {
        m_fillAll = on;
        m_fill.clear();
    } else {
        m_fill[unitOrAll] = on;
    }
}

void SimulatedNetwork::failNextLoads(const std::string& unit, int code, int count) {
    for (int i = 0; i < count; ++i)
        m_failLoads[unit].push_back(code);
}

void SimulatedNetwork::failNextShow(const std::string& unit, int code) { m_failShow[unit] = code; }

nlohmann::json SimulatedNetwork::dumpOverrides() const {
    nlohmann::json j = nlohmann::json::object();
    if (m_fillAll) j["fill_all"] = *m_fillAll;
    nlohmann::json fill = nlohmann::json::object();
    for (const auto& [u, on] : m_fill)
        fill[u] = on;
    j["fill"] = fill;
    nlohmann::json fail = nlohmann::json::object();
    for (const auto& [u, codes] : m_failLoads)
        if (!codes.empty()) fail[u] = std::vector<int>(codes.begin(), codes.end());
    j["fail"] = fail;
    nlohmann::json show = nlohmann::json::object();
    for (const auto& [u, c] : m_failShow)
        show[u] = c;
    j["showfail"] = show;
    return j;
}

} // namespace adsdk

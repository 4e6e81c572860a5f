/*
 * Decides how ad loads and shows turn out, from the network model with script overrides laid on
 * top. Randomness comes in with the caller's draws, so equal draws against equal state give equal
 * decisions. Forced failures are used up as they are taken. Impressions go into a history that
 * capped counts against, so a shown ad limits later ones only once recordImpression has run.
 */
#include "platform/ads/simulated_network.h"

#include <algorithm>

namespace adsdk {

AdParams SimulatedNetwork::params(AdFormat format, const std::string& unit) const {
    return m_model.resolve(format, unit);
}

LoadDecision SimulatedNetwork::decideLoad(AdFormat format, const std::string& unit, const LoadDraws& draws) {
    const AdParams p = params(format, unit);
    double fillRate = p.fillRate;
    // The narrower override wins: the model's rate gives way to the switch for all units, and that
    // to the unit's own. With a rate of 0 no draw fills, as u is never below it.
    if (m_fillAll) fillRate = *m_fillAll ? 1.0 : 0.0;
    if (auto it = m_fill.find(unit); it != m_fill.end()) fillRate = it->second ? 1.0 : 0.0;
    LoadDecision d;
    const double u = static_cast<double>(draws.fill >> 11) * 0x1.0p-53;
    d.filled = u < fillRate;
    d.failureCode = p.failureCodes[draws.code % p.failureCodes.size()];
    // The + 1 makes both ends reachable: for 200 to 500 ms the span is 301, and a draw of 301
    // wraps to 200.
    const auto span = static_cast<std::uint64_t>(p.latencyMaxMs - p.latencyMinMs) + 1;
    d.latencyMs = p.latencyMinMs + static_cast<int>(draws.latency % span);
    // A queued failure beats even a forced fill and uses up one entry, but the drawn latency
    // stays.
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
        // Erased once taken, so the next show gets the model's answer again.
        m_failShow.erase(it);
        return code;
    }
    return params(format, unit).showFailure;
}

void SimulatedNetwork::recordImpression(AdFormat format, const std::string& unit, double time) {
    m_impressions.push_back({time, format, unit});
    // Only the windows of the caps in the model matter; older impressions are let go.
    double longest = 0;
    auto consider = [&longest](const AdSettings& s) {
        if (s.frequencyCap && *s.frequencyCap) longest = std::max(longest, (*s.frequencyCap)->seconds);
    };
    consider(m_model.defaults);
    for (const auto& [f, s] : m_model.formats)
        consider(s);
    for (const auto& [u, s] : m_model.units)
        consider(s);
    // Trimming from the front relies on times arriving in order. With no cap in the model longest
    // stays 0, and even the impression just added is dropped.
    while (!m_impressions.empty() && m_impressions.front().time <= time - longest)
        m_impressions.pop_front();
}

bool SimulatedNetwork::capped(AdFormat format, const std::string& unit, double time) const {
    const std::optional<FrequencyCap> cap = params(format, unit).frequencyCap;
    if (!cap) return false;
    auto counts = [&](const Impression& i) {
        switch (cap->per) {
        case FrequencyCap::Scope::Unit:
            return i.unit == unit;
        case FrequencyCap::Scope::Format:
            return i.format == format;
        case FrequencyCap::Scope::FullScreen:
            return i.format == AdFormat::Interstitial || i.format == AdFormat::AppOpen;
        }
        return false;
    };
    int seen = 0;
    // The window leaves out its start and includes now: with 60 seconds at time 100, an impression
    // at 40 is out and one at 41 counts.
    for (const Impression& i : m_impressions)
        if (i.time > time - cap->seconds && i.time <= time && counts(i)) ++seen;
    return seen >= cap->impressions;
}

void SimulatedNetwork::setFill(const std::string& unitOrAll, bool on) {
    if (unitOrAll == "*") {
        m_fillAll = on;
        // Clearing the per-unit switches lets the new setting reach units that had their own.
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

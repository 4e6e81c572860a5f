#pragma once
// The SDK's request log: one record per load call, in call order, with what the request carried
// (extras, child-directed tag, test device ids, partner consent) and how it came out ("pending",
// "held", "loaded", "failed:N", "throttled", "cancelled", "replaced"). Written by the loads,
// read by `dump ads`. Main thread only.
#include "platform/ads/ad_format.h"
#include "platform/ads/request_configuration.h"

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace adsdk::internal {

struct RequestRecord {
    std::uint64_t seq = 0; // 1 for the first request since the last reset
    double time = 0;
    AdFormat format = AdFormat::Banner;
    std::string unit;
    std::map<std::string, std::string> extras;
    std::optional<TagForChildDirectedTreatment> tag;
    std::vector<std::string> testIds;
    bool testDevice = false;
    std::optional<bool> partnerConsent;
    std::string outcome = "pending";
    std::uint64_t ad = 0;
    bool capped = false; // the network's frequency cap turned it down
};

class RequestLog {
public:
    // Numbers the record and keeps it; returns its index for later updates.
    std::size_t add(RequestRecord r) {
        r.seq = m_records.size() + 1;
        m_records.push_back(std::move(r));
        return m_records.size() - 1;
    }
    RequestRecord& at(std::size_t index) { return m_records.at(index); }
    const std::vector<RequestRecord>& records() const { return m_records; }
    void clear() { m_records.clear(); }
    // Every record, oldest first, as `dump ads` shows it.
    nlohmann::json dump() const;

private:
    std::vector<RequestRecord> m_records;
};

} // namespace adsdk::internal

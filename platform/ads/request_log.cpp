/*
 * Turns the recorded load requests into one JSON array, with an object per record in stored order.
 */
#include "platform/ads/internal/request_log.h"

#include <nlohmann/json.hpp>

namespace adsdk::internal {

nlohmann::json RequestLog::dump() const {
    using nlohmann::json;
    // Starting as an array makes an empty log come out as [] rather than null.
    json requests = json::array();
    for (const auto& r : m_records) {
        // An unset tag or consent becomes JSON null, which keeps it apart from a recorded 0 or
        // false.
        requests.push_back({{"seq", r.seq},
                            {"time", r.time},
                            {"format", formatName(r.format)},
                            {"unit", r.unit},
                            {"extras", r.extras},
                            {"tag", r.tag ? json(static_cast<int>(*r.tag)) : json()},
                            {"testIds", r.testIds},
                            {"test_device", r.testDevice},
                            {"partnerConsent", r.partnerConsent ? json(*r.partnerConsent) : json()},
                            {"outcome", r.outcome},
                            {"ad", r.ad}});
        if (r.capped) requests.back()["capped"] = true;
    }
    return requests;
}

} // namespace adsdk::internal

/*
 * Writes an ad error as one line of JSON and turns numeric failure codes into message texts.
 */
#include "platform/ads/ad_error.h"

#include <nlohmann/json.hpp>

namespace adsdk {

// Cause is written as the quoted text "null", not as a JSON null.
std::string AdError::ToString() const {
    // Built by hand to keep the key order; the message is escaped as JSON text.
    return "{\"Code\":" + std::to_string(m_code) + ",\"Message\":" + nlohmann::json(m_message).dump() +
           ",\"Domain\":" + nlohmann::json(m_domain).dump() + ",\"Cause\":\"null\"}";
}

std::string loadErrorMessage(int code) {
    switch (code) {
    case 0:
        return "Internal error.";
    case 1:
        return "Invalid request.";
    case 2:
        return "Network error.";
    case 3:
        return "No fill.";
    case 8:
        return "App ID missing.";
    case 9:
        return "Mediation no fill.";
    }
    return {};
}

// Show codes are numbered apart from load codes, so one number has two meanings: 3 is no fill on
// loading but not in the foreground on showing.
std::string showErrorMessage(int code) {
    switch (code) {
    case 0:
        return "Internal error.";
    case 1:
        return "The ad has already been shown.";
    case 2:
        return "The ad is not ready.";
    case 3:
        return "The ad can not be shown when app is not in the foreground.";
    case 4:
        return "A mediation adapter failed to show the ad.";
    }
    return {};
}

} // namespace adsdk

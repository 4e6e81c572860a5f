#pragma once
// The network model: what fills, how fast, and how it fails, per format and per ad unit id.
// Read from assets/ads_network.json at start-up, or built in memory by tests. A value is looked
// up in units[id], then formats[format], then defaults. Plain data, main thread.
#include "platform/ads/ad_format.h"
#include "platform/ads/ad_value.h"
#include "platform/ads/reward.h"

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace adsdk {

struct NativeAssets {
    std::string headline = "Test Ad: native headline";
    std::string body = "Test native body";
    std::string advertiser = "Test advertiser";
    std::string store = "Store";
    std::string callToAction = "Install";
};

enum class RewardTiming { BeforeClose, AfterClose };

// At most `impressions` shown in any window of `seconds`; a load made while the window is full
// gets no fill. What counts: the impressions of the same ad unit, of the same format, or of every
// full-screen ad that is not a rewarded video (interstitial and app-open together).
struct FrequencyCap {
    enum class Scope { Unit, Format, FullScreen };
    int impressions = 1;
    double seconds = 0;
    Scope per = Scope::Unit;
};

// Every setting of one level of the lookup; unset ones fall through to the next level.
struct AdSettings {
    std::optional<double> fillRate;                // [0, 1]
    std::optional<std::pair<int, int>> latencyMs;  // inclusive range
    std::optional<std::vector<int>> failureCodes;  // load codes, not empty
    std::optional<std::optional<int>> showFailure; // null, 0 or 4
    std::optional<double> refreshSeconds;          // banner views reload this long after each result
    std::optional<double> closeDelaySeconds;       // close button of interstitial and app-open
    std::optional<double> autoCloseSeconds;        // above 0: the overlay closes by itself
    std::optional<double> countdownSeconds;        // rewarded countdown
    std::optional<Reward> reward;
    std::optional<RewardTiming> rewardTiming;
    std::optional<AdValue> paid;
    std::optional<NativeAssets> native;
    std::optional<std::optional<FrequencyCap>> frequencyCap; // null lifts a less specific cap
};

// The resolved settings of one format and unit.
struct AdParams {
    double fillRate = 1.0;
    int latencyMinMs = 250, latencyMaxMs = 750;
    std::vector<int> failureCodes{3};
    std::optional<int> showFailure;
    double refreshSeconds = 0, closeDelaySeconds = 0, autoCloseSeconds = 0, countdownSeconds = 5;
    Reward reward{"Reward", 10};
    RewardTiming rewardTiming = RewardTiming::BeforeClose;
    AdValue paid{PrecisionType::Estimated, 1000, "USD"};
    NativeAssets native;
    std::optional<FrequencyCap> frequencyCap;
};

struct AdapterModel {
    std::string name;
    int state = 1;
    std::string description;
    int latencyMs = 0;
};

struct NetworkModel {
    std::string deviceId = "0123456789ABCDEF0123456789ABCDEF";
    int initLatencyMs = 100;
    std::vector<AdapterModel> adapters{{"ads.sdk.MobileAds", 1, "", 0}};
    int throttleFailures = 3;
    double throttleSeconds = 10;
    bool pauseGameDuringFullscreen = true;
    AdSettings defaults;
    std::map<AdFormat, AdSettings> formats;
    std::map<std::string, AdSettings> units;

    AdParams resolve(AdFormat format, const std::string& unit) const;

    // Parses the model file's JSON. On an unknown key, a wrong type or a value out of range returns
    // nothing and sets *error to a message naming the key ("units.<id>.fill_rate: ...").
    static std::optional<NetworkModel> fromJson(const nlohmann::json& j, std::string* error);
    // Reads the file; a missing or malformed file fails with a message naming the file.
    static std::optional<NetworkModel> fromFile(const std::filesystem::path& path, std::string* error);
};

} // namespace adsdk

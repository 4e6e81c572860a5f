#pragma once
// The ad unit catalogue: the application id and the ad unit id lists, read by position. Static
// members only; filled on first use and never changed. The ids are this game's test account's.
#include <string>
#include <vector>

namespace chainrunner {

class MedaitionSetting {
public:
    static const std::string admobAppId;
    static const std::vector<std::string> admobAppOpenAdId;      // 3 different ids
    static const std::vector<std::string> admobBannerAdId;       // 3 different ids
    static const std::vector<std::string> admobIntertetitalAdId; // 3 different ids
    static const std::vector<std::string> admobRewardedAdId;     // one id, three times
    static const std::string admobRectangleAdId;                 // one id
    static const std::string admobNativeAdId;                    // one id
};

} // namespace chainrunner

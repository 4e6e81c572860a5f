/*
 * Defines the ad ids as constants with static storage. They are built during static
 * initialisation, so another file's static initialiser cannot count on finding them filled, while
 * code running after main has started can. NativeAdsScript reads the native id for each request,
 * and the ads script commands accept a unit id only if it is listed here.
 */
#include "ads/medaition_setting.h"

namespace chainrunner {

const std::string MedaitionSetting::admobAppId = "ca-app-pub-1111222233334444~1000000000";
const std::vector<std::string> MedaitionSetting::admobAppOpenAdId = {"ca-app-pub-1111222233334444/2000000001",
                                                                     "ca-app-pub-1111222233334444/2000000002",
                                                                     "ca-app-pub-1111222233334444/2000000003"};
const std::vector<std::string> MedaitionSetting::admobBannerAdId = {"ca-app-pub-1111222233334444/3000000001",
                                                                    "ca-app-pub-1111222233334444/3000000002",
                                                                    "ca-app-pub-1111222233334444/3000000003"};
const std::vector<std::string> MedaitionSetting::admobIntertetitalAdId = {"ca-app-pub-1111222233334444/4000000001",
                                                                          "ca-app-pub-1111222233334444/4000000002",
                                                                          "ca-app-pub-1111222233334444/4000000003"};
// Three equal entries keep positions 0 to 2 valid for code that reads by index; the script
// commands' list of known ids holds this one once.
const std::vector<std::string> MedaitionSetting::admobRewardedAdId = {"ca-app-pub-1111222233334444/5000000001",
                                                                      "ca-app-pub-1111222233334444/5000000001",
                                                                      "ca-app-pub-1111222233334444/5000000001"};
const std::string MedaitionSetting::admobRectangleAdId = "ca-app-pub-1111222233334444/6000000001";
const std::string MedaitionSetting::admobNativeAdId = "ca-app-pub-1111222233334444/7000000001";

} // namespace chainrunner

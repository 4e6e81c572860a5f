#pragma once
// The ad formats the SDK serves. A banner view of either size is a "banner".
namespace adsdk {

enum class AdFormat : int { Banner, Interstitial, Rewarded, AppOpen, Native };

// "banner", "interstitial", "rewarded", "app_open", "native": the names of the network model.
const char* formatName(AdFormat f);

} // namespace adsdk

#pragma once
// The SDK's global entry points. Main thread only.
#include "platform/ads/initialization_status.h"
#include "platform/ads/request_configuration.h"

#include <functional>

namespace adsdk {

class MobileAds {
public:
    // Completes (on the ads-callback thread) the model's init latency after the call, with the
    // adapters of the model. Loads made before the first completion are held and start then.
    static void Initialize(std::function<void(InitializationStatus)> onComplete);
    // Replaces the global configuration; each load copies it when LoadAd is called.
    static void SetRequestConfiguration(const RequestConfiguration& configuration);
    static RequestConfiguration GetRequestConfiguration();
    // With the model's pause switch on, frames that begin under a full-screen ad are held.
    static void SetiOSAppPauseOnBackground(bool pause);
};

} // namespace adsdk

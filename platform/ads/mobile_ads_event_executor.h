#pragma once
// Hands work to the main thread: actions queued from any thread run in the engine's frame-update
// phase, in the order queued, right after the SDK's pump. An action queued while the queue is
// being run waits for the next frame. An action that throws is logged; the next ones still run.
#include <functional>

namespace adsdk {

class MobileAdsEventExecutor {
public:
    static void ExecuteInUpdate(std::function<void()> action);
};

} // namespace adsdk

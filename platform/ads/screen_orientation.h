#pragma once
// The engine's screen orientation value. The SDK only records it with each app-open load.
namespace adsdk {

enum class ScreenOrientation : int {
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3,
    LandscapeRight = 4,
    AutoRotation = 5
};

} // namespace adsdk

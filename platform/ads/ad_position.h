#pragma once
// Where a banner view sits on the canvas, inside the screen's safe area (Runtime::placeView): the
// top positions just below a notch, the bottom ones just above a home bar. Top and Bottom are
// centred on that edge.
namespace adsdk {

enum class AdPosition : int {
    Top = 0,
    Bottom = 1,
    TopLeft = 2,
    TopRight = 3,
    BottomLeft = 4,
    BottomRight = 5,
    Center = 6
};

} // namespace adsdk

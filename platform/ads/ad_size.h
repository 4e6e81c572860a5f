#pragma once
// Predefined ad sizes, in density-independent pixels (1 dp = min(canvas width, height) / 360).
namespace adsdk {

struct AdSize {
    int Width = 0;
    int Height = 0;
    static const AdSize Banner;          // 320 x 50
    static const AdSize MediumRectangle; // 300 x 250
    bool operator==(const AdSize&) const = default;
};

inline const AdSize AdSize::Banner{320, 50};
inline const AdSize AdSize::MediumRectangle{300, 250};

} // namespace adsdk

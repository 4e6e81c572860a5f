#pragma once
// What a rewarded ad pays when its countdown has run out.
#include <string>

namespace adsdk {

struct Reward {
    std::string Type;
    double Amount = 0;
};

} // namespace adsdk

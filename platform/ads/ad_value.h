#pragma once
// The value of an impression, reported by the paid event.
#include <cstdint>
#include <string>

namespace adsdk {

enum class PrecisionType : int { Unknown = 0, Estimated = 1, PublisherProvided = 2, Precise = 3 };

struct AdValue {
    PrecisionType Precision = PrecisionType::Unknown;
    std::int64_t Value = 0; // micros of CurrencyCode
    std::string CurrencyCode;
};

struct AdValueEventArgs {
    adsdk::AdValue AdValue;
};

} // namespace adsdk

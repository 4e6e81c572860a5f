#pragma once
// The global request configuration: the child-directed treatment tag and the test device ids.
// Installed with MobileAds::SetRequestConfiguration; every load copies it when it is made.
#include <optional>
#include <string>
#include <vector>

namespace adsdk {

enum class TagForChildDirectedTreatment : int { Unspecified = -1, False = 0, True = 1 };

class RequestConfiguration {
public:
    class Builder;

    // Unset until a configuration sets it.
    std::optional<adsdk::TagForChildDirectedTreatment> GetTagForChildDirectedTreatment() const { return m_tag; }
    const std::vector<std::string>& GetTestDeviceIds() const { return m_testDeviceIds; }

private:
    std::optional<adsdk::TagForChildDirectedTreatment> m_tag;
    std::vector<std::string> m_testDeviceIds;
};

class RequestConfiguration::Builder {
public:
    Builder& SetTagForChildDirectedTreatment(std::optional<adsdk::TagForChildDirectedTreatment> tag) {
        m_config.m_tag = tag;
        return *this;
    }
    Builder& SetTestDeviceIds(std::vector<std::string> ids) {
        m_config.m_testDeviceIds = std::move(ids);
        return *this;
    }
    RequestConfiguration build() const { return m_config; }

private:
    RequestConfiguration m_config;
};

} // namespace adsdk

#pragma once
// What MobileAds::Initialize reports at completion: each mediation adapter's state, in the order
// of the network model.
#include <string>
#include <utility>
#include <vector>

namespace adsdk {

enum class AdapterState : int { NotReady = 0, Ready = 1 };

struct AdapterStatus {
    AdapterState InitializationState = AdapterState::NotReady;
    std::string Description;
    int Latency = 0;
};

class InitializationStatus {
public:
    InitializationStatus() = default;
    explicit InitializationStatus(std::vector<std::pair<std::string, AdapterStatus>> map) : m_map(std::move(map)) {}
    const std::vector<std::pair<std::string, AdapterStatus>>& getAdapterStatusMap() const { return m_map; }

private:
    std::vector<std::pair<std::string, AdapterStatus>> m_map;
};

} // namespace adsdk

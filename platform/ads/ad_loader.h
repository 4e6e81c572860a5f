#pragma once
// Loads native ads: AdLoader::Builder(id).ForNativeAd().Build(), then LoadAd(request). Each
// LoadAd starts another load with its own result. Main thread; events on ads-callback.
#include "platform/ads/ad_request.h"
#include "platform/ads/event.h"
#include "platform/ads/internal/ad_base.h"
#include "platform/ads/native_ad.h"

namespace adsdk {

class AdLoader final : public internal::AdBase {
public:
    class Builder {
    public:
        explicit Builder(std::string adUnitId) : m_unit(std::move(adUnitId)) {}
        Builder& ForNativeAd() {
            m_native = true;
            return *this;
        }
        std::shared_ptr<AdLoader> Build() const { return std::make_shared<AdLoader>(m_unit); }

    private:
        std::string m_unit;
        bool m_native = false;
    };

    explicit AdLoader(std::string adUnitId);
    void LoadAd(const AdRequest& request);

    Event<AdLoader, NativeAdEventArgs> OnNativeAdLoaded;
    Event<AdLoader, AdFailedToLoadEventArgs> OnAdFailedToLoad;

    std::function<void()> loadResult(bool ok, const LoadAdError& error) override;

private:
    std::shared_ptr<AdLoader> self();
};

} // namespace adsdk

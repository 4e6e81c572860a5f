#pragma once
// A loaded native ad: its assets, and the scene objects the game registers as its views. The app
// draws the assets with its own widgets. Textures are engine texture names (image files the SDK
// writes on the main thread at the first getter call). Main thread only.
#include "platform/ads/network_model.h"
#include "platform/game_object.h"
#include "platform/handle.h"

#include <memory>
#include <string>
#include <vector>

namespace adsdk {

class NativeAd : public std::enable_shared_from_this<NativeAd> {
public:
    NativeAd(std::string unit, NativeAssets assets, bool npa);

    const std::string& GetHeadlineText() const { return m_assets.headline; }
    const std::string& GetBodyText() const { return m_assets.body; }
    const std::string& GetAdvertiserText() const { return m_assets.advertiser; }
    const std::string& GetStore() const { return m_assets.store; }
    const std::string& GetCallToActionText() const { return m_assets.callToAction; }
    std::string GetIconTexture();
    std::string GetAdChoicesLogoTexture();

    // False for an empty or dead handle; otherwise true, and a press inside the object's UI
    // rectangle opens the ad's landing page.
    bool RegisterIconImageGameObject(eng::Ref<eng::GameObject> object);
    bool RegisterAdChoicesLogoGameObject(eng::Ref<eng::GameObject> object);
    bool RegisterHeadlineTextGameObject(eng::Ref<eng::GameObject> object);
    bool RegisterBodyTextGameObject(eng::Ref<eng::GameObject> object);

    const std::string& unit() const { return m_unit; }
    bool npa() const { return m_npa; }
    const std::vector<eng::Ref<eng::GameObject>>& registeredViews() const { return m_views; }

private:
    bool registerView(eng::Ref<eng::GameObject> object);
    std::string m_unit;
    NativeAssets m_assets;
    bool m_npa;
    std::vector<eng::Ref<eng::GameObject>> m_views;
};

struct NativeAdEventArgs {
    std::shared_ptr<NativeAd> nativeAd;
};

} // namespace adsdk

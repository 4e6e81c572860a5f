/*
 * Ties the advertising component classes to the names that scene files use for them, so it has to
 * run before a scene naming one is loaded.
 */
#include "ads/ads_types.h"

#include "ads/admob.h"
#include "ads/ads_plugin_script.h"
#include "ads/link_text.h"
#include "ads/native_ads_script.h"
#include "ads/panel_closer.h"
#include "platform/reflection.h"

namespace chainrunner {

void registerAdsTypes() {
    eng::registerType<AdsPluginScript>("AdsPluginScript");
    eng::registerType<Admob>("Admob");
    eng::registerType<LinkText>("LinkText");
    eng::registerType<NativeAdsScript>("NativeAdsScript");
    eng::registerType<PanelCloser>("PanelCloser");
}

} // namespace chainrunner

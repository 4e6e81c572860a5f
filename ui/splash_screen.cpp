/*
 * Runs a timed scene load and shows its progress. start schedules LoadSplash, which starts the
 * LoadScene coroutine; that fills m_load, and update reads it to move the bar. Both steps are
 * requested by name, so those strings must match the ones registered in reflect.
 */
#include "ui/splash_screen.h"

#include "ads/ads_plugin_script.h"
#include "platform/reflection.h"
#include "platform/world.h"

#include <algorithm>

namespace chainrunner {

void SplashScreen::awake() { world().setTimeScale(1); }

void SplashScreen::start() {
    if (isSplsh) {
        if (auto* ads = AdsPluginScript::Instance(world())) ads->RequestInterstitial();
        if (auto* ads = AdsPluginScript::Instance(world())) ads->RequestBannerBottom();
    }
    // The delay below counts game time, so a time scale left at 0 would keep LoadSplash from
    // firing.
    world().setTimeScale(1);
    world().os().sleepTimeout = -1; // never sleep
    showProgress(0);
    invoke("LoadSplash", timetoLoad);
}

void SplashScreen::update() {
    // A finished load shows a full bar whatever progress last reported; until LoadScene sets
    // m_load, the bar keeps the 0 from start.
    if (m_load) showProgress(m_load->isDone ? 1.0f : m_load->progress);
}

void SplashScreen::showProgress(float fraction) {
    eng::Image* bar = loadingBar.get();
    if (!bar) return;
    if (auto* rt = bar->gameObject().getComponent<eng::RectTransform>()) {
        // With the left anchor held at 0, the right one is the filled share: 0.25 puts it a
        // quarter of the way across the parent.
        rt->anchorMin.x = 0;
        rt->anchorMax.x = std::clamp(fraction, 0.0f, 1.0f);
    }
}

void SplashScreen::LoadSplash() { startCoroutine("LoadScene"); }

eng::Co SplashScreen::LoadScene() {
    world().setTimeScale(1);
    m_load = world().scenes().requestAsync(sceneToLoad);
    m_load->allowSceneActivation = true;
    // Activation of the new scene destroys this component, which ends the sequence; a load that
    // failed is never done, so stop polling it.
    while (!m_load->isDone && !m_load->failed)
        co_await eng::nextFrame();
}

void SplashScreen::reflect(eng::TypeBuilder<SplashScreen>& t) {
    // The scene load under way: null before it begins.
    t.state("m_load", [](const SplashScreen& s) -> eng::Json {
        if (!s.m_load) return nullptr;
        return {{"scene", s.m_load->target.name},
                {"progress", s.m_load->progress},
                {"isDone", s.m_load->isDone},
                {"failed", s.m_load->failed}};
    });
    t.field("sceneToLoad", &SplashScreen::sceneToLoad);
    t.field("timetoLoad", &SplashScreen::timetoLoad);
    t.field("loadingBar", &SplashScreen::loadingBar);
    t.field("isSplsh", &SplashScreen::isSplsh);
    t.op("LoadSplash", &SplashScreen::LoadSplash);
    t.seq("LoadScene", &SplashScreen::LoadScene);
}

} // namespace chainrunner

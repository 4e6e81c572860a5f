#include "ui/level_selection.h"

#include "ads/ads_plugin_script.h"
#include "audio/audio_script.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/reflection.h"
#include "platform/world.h"
#include "ui/splash_screen.h"

#include <string>

namespace chainrunner {

void LevelButtons::UnlockLevels() {
    const int unlocked = world().prefs().getInt("UnlockedLevel");
    world().log().write(std::to_string(unlocked));
    for (int i = 0; i <= unlocked && i < static_cast<int>(lvlBtns.size()); ++i)
        lvlBtns[static_cast<std::size_t>(i)]->transform().child(m_overlayChild).gameObject().setActive(false);
}

eng::Co LevelButtons::LevelLocked() {
    levelLockedPanel->setActive(true);
    co_await eng::seconds(1.5f);
    levelLockedPanel->setActive(false);
}

bool LevelButtons::refuseLocked(int levelNo) {
    if (world().prefs().getInt("UnlockedLevel") >= levelNo) return false;
    startCoroutine("LevelLocked");
    return true;
}

template <class T> void LevelButtons::reflectFields(eng::TypeBuilder<T>& t) {
    t.field("lvlBtns", &T::lvlBtns);
    t.field("levelsPanel", &T::levelsPanel);
    t.field("levelLockedPanel", &T::levelLockedPanel);
    t.field("loadingPanelMainMenu", &T::loadingPanelMainMenu);
    t.field("loadingPanelGamePlay", &T::loadingPanelGamePlay);
    t.op("UnlockLevels", &T::UnlockLevels);
    t.op("LevelSelectionCloseBtn", &T::LevelSelectionCloseBtn);
    t.op("SelectLevel", &T::SelectLevel);
    t.seq("LevelLocked", &T::LevelLocked);
}

void LevelSelection::LevelSelectionCloseBtn() {
    levelsPanel->setActive(false);
    loadingPanelMainMenu->setActive(true);
}

void LevelSelection::SelectLevel(int levelNo) {
    if (refuseLocked(levelNo)) return;
    world().prefs().setInt("LevelNo", levelNo);
    levelsPanel->setActive(false);
    loadingPanelGamePlay->setActive(true);
}

void LevelSelection::reflect(eng::TypeBuilder<LevelSelection>& t) { reflectFields(t); }

void LvlSelections::LevelSelectionCloseBtn() {
    if (auto* ads = AdsPluginScript::Instance(world())) ads->ShowInterstitial();
    levelsPanel->setActive(false);
    loadingPanelMainMenu->setActive(true);
    AudioScript::instance->PlayClickSound();
}

void LvlSelections::SelectLevel(int levelNo) {
    if (refuseLocked(levelNo)) return;
    world().prefs().setInt("LevelNo", levelNo);
    levelsPanel->setActive(false);
    loadLevelScene(levelNo);
    AudioScript::instance->PlayClickSound();
}

void LvlSelections::PlayCurrentLevel() {
    const int levels = static_cast<int>(lvlBtns.size());
    const int levelNo = world().prefs().getInt("LevelNo");
    loadLevelScene(levels > 0 && levelNo >= levels ? levelNo % levels : levelNo);
    AudioScript::instance->PlayClickSound();
}

void LvlSelections::loadLevelScene(int levelNo) {
    // Through a Ref, so a panel without a loader is reported like any other missing reference.
    eng::Ref<SplashScreen> loader = loadingPanelGamePlay->getComponent<SplashScreen>();
    loader->sceneToLoad = std::to_string(levelNo + 1);
    loadingPanelGamePlay->setActive(true);
}

void LvlSelections::reflect(eng::TypeBuilder<LvlSelections>& t) {
    reflectFields(t);
    t.op("PlayCurrentLevel", &LvlSelections::PlayCurrentLevel);
}

} // namespace chainrunner

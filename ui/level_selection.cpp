/*
 * Turns a press on a level button into a stored level number and a loading panel. SelectLevel
 * first passes the number through refuseOutOfRange and refuseLocked, and only a level that clears
 * both is written to "LevelNo". The two screens share those checks and the unlocking of buttons,
 * but differ in what counts as a level: one goes by its buttons, the other by the scenes in the
 * build list. PlayCurrentLevel skips the checks and wraps the stored number round instead.
 */
#include "ui/level_selection.h"

#include "ads/ads_plugin_script.h"
#include "audio/audio_script.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/reflection.h"
#include "platform/world.h"
#include "ui/splash_screen.h"

#include <algorithm>
#include <string>

namespace chainrunner {

namespace {
// How many levels the build holds: level n is the scene named n + 1, so the levels are the scenes
// "1", "2", ... of the build list, counted up to the first one missing.
int levelScenes(const eng::World& w) {
    // Counting stops at the first gap: a build list with "1", "2" and "4" holds two levels, and
    // scene "4" is not reachable as a level.
    const auto& scenes = w.buildList();
    auto has = [&](const std::string& name) {
        return std::any_of(scenes.begin(), scenes.end(), [&](const eng::SceneInfo& s) { return s.name == name; });
    };
    int n = 0;
    while (n < static_cast<int>(scenes.size()) && has(std::to_string(n + 1)))
        ++n;
    return n;
}
} // namespace

bool LevelButtons::refuseOutOfRange(int levelNo, int levels) {
    if (levelNo >= 0 && levelNo < levels) return false;
    world().log().writef("No level {}: the levels are 0 to {}", levelNo, levels - 1);
    return true;
}

void LevelButtons::UnlockLevels() {
    const int unlocked = world().prefs().getInt("UnlockedLevel");
    world().log().write(std::to_string(unlocked));
    // Both ends are inclusive of UnlockedLevel: a stored 2 with five buttons opens buttons 0, 1
    // and 2. The size test keeps a stored value beyond the last button from indexing past the
    // vector, and a negative one opens nothing.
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
    // Started by the name that reflectFields registers with t.seq, so the two strings must stay
    // the same.
    startCoroutine("LevelLocked");
    return true;
}

// Takes the concrete screen as T because each one declares its own LevelSelectionCloseBtn and
// SelectLevel, which LevelButtons does not have.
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
    // Its panel loads whatever scene it names, so the buttons are the levels.
    if (refuseOutOfRange(levelNo, static_cast<int>(lvlBtns.size())) || refuseLocked(levelNo)) return;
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
    // The range check runs first, so a number with no scene gets a log line and not the locked
    // notice; in either case the stored level stays as it was.
    if (refuseOutOfRange(levelNo, levelScenes(world())) || refuseLocked(levelNo)) return;
    world().prefs().setInt("LevelNo", levelNo);
    levelsPanel->setActive(false);
    loadLevelScene(levelNo);
    AudioScript::instance->PlayClickSound();
}

void LvlSelections::PlayCurrentLevel() {
    const int levels = levelScenes(world());
    int levelNo = world().prefs().getInt("LevelNo");
    if (levelNo < 0) {
        // Stored by hand or by an older build: play from the first level, and say so once.
        if (!m_negativeLevelTold) world().log().writef("Stored LevelNo {} is below 0: playing level 0", levelNo);
        m_negativeLevelTold = true;
        levelNo = 0;
    }
    // Must come before the modulo below, which would divide by zero.
    if (levels == 0) {
        world().log().write("No level scenes in the build list");
        return;
    }
    // With 5 level scenes, a stored 7 gives 7 % 5 = 2, which loadLevelScene turns into scene "3".
    loadLevelScene(levelNo % levels);
    AudioScript::instance->PlayClickSound();
}

void LvlSelections::loadLevelScene(int levelNo) {
    // Through a Ref, so a panel without a loader is reported like any other missing reference.
    eng::Ref<SplashScreen> loader = loadingPanelGamePlay->getComponent<SplashScreen>();
    // Levels count from 0 and scenes from 1. The name is set before the panel is switched on, so
    // the loader already has its target when the panel becomes active.
    loader->sceneToLoad = std::to_string(levelNo + 1);
    loadingPanelGamePlay->setActive(true);
}

void LvlSelections::reflect(eng::TypeBuilder<LvlSelections>& t) {
    reflectFields(t);
    t.op("PlayCurrentLevel", &LvlSelections::PlayCurrentLevel);
}

} // namespace chainrunner

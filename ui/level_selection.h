#pragma once
// The level-selection screens. One button per level, numbered from 0 by its place in lvlBtns;
// the buttons of levels 0 to "UnlockedLevel" lose their lock overlay when the screen starts. A
// press on a locked level shows the locked notice for 1.5 s of game time (each press runs its own
// LevelLocked sequence); a press on an unlocked level stores it in "LevelNo" and hands over to
// the game-play loading panel.
//
// LevelSelection: the lock overlay is a button's child 1; the game-play panel loads whatever
// scene its SplashScreen names. LvlSelections: the overlay is child 2, each level is a scene of
// its own named by its number plus 1, and the close button and choices also ask for an
// interstitial and play the click cue. Main thread only.
#include "platform/component.h"
#include "platform/coroutine.h"
#include "platform/game_object.h"
#include "platform/handle.h"

#include <vector>

namespace eng {
template <class T> class TypeBuilder;
}

namespace chainrunner {

// Fields and steps the two screens share; not a component of its own.
class LevelButtons : public eng::Component {
public:
    std::vector<eng::Ref<eng::GameObject>> lvlBtns; // button i is level i
    eng::Ref<eng::GameObject> levelsPanel;
    eng::Ref<eng::GameObject> levelLockedPanel;
    eng::Ref<eng::GameObject> loadingPanelMainMenu; // shown by the close button
    eng::Ref<eng::GameObject> loadingPanelGamePlay; // shown when an unlocked level is chosen

    void start() override { UnlockLevels(); }
    // Logs "UnlockedLevel", then hides the overlay of buttons 0..UnlockedLevel (never past the
    // last button).
    void UnlockLevels();
    // Shows levelLockedPanel, waits 1.5 s of game time, hides it.
    eng::Co LevelLocked();

protected:
    explicit LevelButtons(std::size_t overlayChild) : m_overlayChild(overlayChild) {}
    // True (and LevelLocked started) when levelNo is above "UnlockedLevel".
    bool refuseLocked(int levelNo);
    // True (and a log line) when levelNo is not one of the levels 0 to levels - 1.
    bool refuseOutOfRange(int levelNo, int levels);
    template <class T> static void reflectFields(eng::TypeBuilder<T>& t);

private:
    std::size_t m_overlayChild;
};

class LevelSelection : public LevelButtons {
public:
    LevelSelection() : LevelButtons(1) {}
    void LevelSelectionCloseBtn();
    void SelectLevel(int levelNo);
    static void reflect(eng::TypeBuilder<LevelSelection>& t);
};

class LvlSelections : public LevelButtons {
public:
    LvlSelections() : LevelButtons(2) {}
    void LevelSelectionCloseBtn();
    void SelectLevel(int levelNo);
    // The main menu's play button: the level after the one last played ("LevelNo"), through the
    // game-play loading panel. Stores nothing. Past the last level the levels come round again:
    // level n plays the scene of level n modulo the number of level scenes in the build list (the
    // scenes "1", "2", ...); a stored level below 0 plays level 0 (said once in the log).
    // SelectLevel refuses a level with no scene, with a log line, and changes nothing.
    void PlayCurrentLevel();
    static void reflect(eng::TypeBuilder<LvlSelections>& t);

private:
    void loadLevelScene(int levelNo);
    bool m_negativeLevelTold = false;
};

} // namespace chainrunner

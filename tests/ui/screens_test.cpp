// The screens on the real scene files: loading panels and the splash, both level-selection
// components, the skin shop and the main menu's panels, driven frame by frame.
#include "game/game_manager.h"
#include "platform/audio_system.h"
#include "platform/game_object.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/ui.h"
#include "platform/world.h"
#include "tests/game/game_test.h"
#include "ui/level_selection.h"
#include "ui/main_manu.h"
#include "ui/panel_tween.h"
#include "ui/skins_selection.h"
#include "ui/splash_screen.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <string>

namespace chainrunner::test {
namespace {

namespace fs = std::filesystem;

// Base fixture for the tests below. Simulated time moves on when a test calls w.frame, 1/60 s a
// step, so waits are written as frame counts: 60 frames make one second. Scenes come in through
// load or loadFixture, input goes through press, and results are read from object state, prefs,
// the active scene and the log.
class Screens : public GameTest {
protected:
    // The base SetUp runs first, then the build list is read, because load searches that list and
    // the panels under test name their targets ("3", "10") from it. A failed ASSERT here makes
    // gtest skip the test body.
    void SetUp() override {
        GameTest::SetUp();
        w.audio().sfxDir = CHAINRUNNER_SFX_DIR;
        std::string error;
        ASSERT_TRUE(w.scenes().loadBuildList(fs::path(CHAINRUNNER_ASSET_DIR) / "build.json", &error)) << error;
    }
    // Looks the scene up by exact name in the build list and loads it at once, with no loading
    // panel. An unknown name gives false, so callers wrap the call in ASSERT_TRUE.
    bool load(const std::string& name) {
        for (const auto& s : w.scenes().buildList())
            if (s.name == name) return w.loadSceneNow(s);
        return false;
    }
    // Builds the SceneInfo by hand from the test data directory, so a fixture scene needs no entry
    // in the build list. Its panels can still go on to scenes that are in the list.
    bool loadFixture(const std::string& name) {
        const fs::path p = fs::path(CHAINRUNNER_TEST_DATA) / "scenes" / (name + ".json");
        return w.loadSceneNow(eng::SceneInfo{name, -1, p});
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            w.frame(1.0 / 60);
    }
    // Frames until pred holds (at most `limit`); the number of frames run, or -1.
    int framesUntil(const std::function<bool()>& pred, int limit = 600) {
        // The predicate is tested after each frame, never before the first, so a condition that
        // already holds still costs one frame and returns 1. That keeps 0 out of the results, and
        // EXPECT_GT(..., 0) means "it happened in time". The default limit of 600 frames is 10
        // simulated seconds.
        for (int i = 1; i <= limit; ++i) {
            w.frame(1.0 / 60);
            if (pred()) return i;
        }
        return -1;
    }
    // Throws instead of returning null, so tests can chain calls on the result; gtest reports the
    // exception as a failure with the path in it. The tests also look up hidden panels this way,
    // so the lookup has to find inactive objects.
    eng::GameObject& at(const std::string& path) {
        eng::GameObject* o = w.findPath(path);
        if (!o) throw std::runtime_error("no object " + path);
        return *o;
    }
    // Asks for activity in the whole hierarchy: a panel that is switched on under a hidden parent
    // counts as not shown.
    bool shown(const std::string& path) { return at(path).activeInHierarchy(); }
    // Calls the button's click directly, with no pointer position involved, then runs one frame.
    // Timing tests must count that frame: press followed by frames(88) is 89 frames.
    void press(const std::string& path) {
        auto* b = at(path).getComponent<eng::Button>();
        if (!b) throw std::runtime_error("no button on " + path);
        b->click();
        frames(1);
    }
    // Counts lines equal to the whole text, not lines containing it, so "45" does not match a
    // longer line with 45 in it. The log is reached through a free function, not through w, so
    // tests clear it first when earlier lines could count.
    int logCount(const std::string& line) const {
        const auto& lines = eng::log().lines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
    eng::Prefs& prefs() { return w.prefs(); }
    // gtest creates a new fixture object for each test, so each test gets its own World.
    eng::World w{CHAINRUNNER_ASSET_DIR};
};

// Must match the logged line to the last dot. In scenes without the ads object, an ad request
// shows up as one such line, so counting them counts the requests.
const std::string kNoFacade = "Cannot Find Object with AdsPlugin Attached.............";

TEST_F(Screens, ALoadingPanelWaitsItsTimeThenLoadsItsSceneAndAsksForNoAds) {
    ASSERT_TRUE(loadFixture("level_selection"));
    frames(2);
    eng::log().clear();
    at("Canvas/Panel").setActive(true); // timetoLoad 1 s, scene "3"
    auto* loader = at("Canvas/Panel").getComponent<SplashScreen>();
    // 50 frames are about 0.83 s, still inside the 1 s wait.
    frames(50);
    EXPECT_EQ(loader->loading(), nullptr) << "the load began before timetoLoad";
    EXPECT_GT(framesUntil([&] { return loader->loading() != nullptr; }), 0);
    EXPECT_EQ(logCount(kNoFacade), 0) << "a loading panel asks for no ads";
    EXPECT_GT(framesUntil([&] { return w.scenes().activeScene().name == "3"; }), 0)
        << "scene 3 never replaced the panel";
}

// Hiding and showing a panel must not run its start logic again. 48 of the 60 frames are used up
// before the toggle, so about 12 remain; the bound of 14 leaves two frames for rounding, while a
// restarted wait would need about 60.
TEST_F(Screens, ShowingAPanelAgainStartsNoSecondLoadAndDoesNotRestartItsWait) {
    ASSERT_TRUE(loadFixture("level_selection"));
    eng::GameObject& panel = at("Canvas/Panel");
    panel.setActive(true);
    frames(48); // 0.8 s of the 1 s wait
    panel.setActive(false);
    panel.setActive(true);
    auto* loader = panel.getComponent<SplashScreen>();
    // The first wait still ends at 1 s; a second start would have pushed it to 1.8 s.
    const int began =
        framesUntil([&] { return loader->loading() != nullptr || w.scenes().activeScene().name == "3"; }, 60);
    EXPECT_GT(began, 0);
    EXPECT_LE(began, 14);
    EXPECT_GT(framesUntil([&] { return w.scenes().activeScene().name == "3"; }), 0);
}

TEST_F(Screens, TheTargetIsReadWhenTheLoadBeginsNotWhenThePanelIsShown) {
    ASSERT_TRUE(loadFixture("level_selection"));
    at("Canvas/Panel").setActive(true);
    // Half of the 1 s wait has passed when the target changes from "3" to "4". A loader that
    // copied the name on being shown would end up in "3".
    frames(30);
    at("Canvas/Panel").getComponent<SplashScreen>()->sceneToLoad = "4";
    EXPECT_GT(framesUntil([&] { return w.scenes().activeScene().name != "level_selection"; }), 0);
    EXPECT_EQ(w.scenes().activeScene().name, "4");
}

TEST_F(Screens, TheSplashAsksForTheFirstInterstitialAndABannerThenLoads) {
    ASSERT_TRUE(loadFixture("level_selection"));
    // Cleared just before the splash is shown, so the two lines counted below come from the
    // splash.
    eng::log().clear();
    w.setTimeScale(0); // left over from a pause: the splash sets it back
    at("Canvas/Splash").setActive(true);
    // One frame is enough for the requests, the time scale and the sleep setting; they do not wait
    // for the load to begin.
    frames(1);
    EXPECT_EQ(logCount(kNoFacade), 2) << "interstitial and banner requested (no facade in this scene)";
    EXPECT_EQ(w.timeScale(), 1.0f);
    EXPECT_EQ(w.os().sleepTimeout, -1);
    EXPECT_GT(framesUntil([&] { return w.scenes().activeScene().name == "1"; }), 0);
}

TEST_F(Screens, AScenePanelThatCannotLoadStaysUp) {
    ASSERT_TRUE(loadFixture("level_selection"));
    at("Canvas/Panel").getComponent<SplashScreen>()->sceneToLoad = "No Such Scene";
    at("Canvas/Panel").setActive(true);
    // Two seconds, well past the 1 s wait, so the failed attempt is over. The single log line
    // checked below also shows that the panel does not try again every frame.
    frames(120);
    EXPECT_EQ(w.scenes().activeScene().name, "level_selection");
    EXPECT_TRUE(shown("Canvas/Panel"));
    EXPECT_EQ(logCount("Scene 'No Such Scene' couldn't be loaded because it has not been added to the build list"), 1);
}

// Says where each of the two level-selection components keeps the same parts, so that one test
// body can run on both. Paths are full scene paths, except overlay, which is a child name below
// each button.
struct SelectionCase {
    const char* name;
    const char* scene;   // a fixture, or a scene of the build list
    const char* buttons; // parent of the level buttons
    const char* overlay; // name of the lock overlay child
    const char* levelsPanel;
    const char* notice;
    const char* gamePanel;
    bool perLevelScenes; // LvlSelections: level n loads scene n + 1
};

const SelectionCase kSelections[] = {
    {"LevelSelection", "level_selection", "Canvas/Levels", "Lock", "Canvas/Levels", "Canvas/Locked", "Canvas/ToGame",
     false},
    {"LvlSelections", "Main Manu", "Canvas/levelseletionpanel/Card", "Lock", "Canvas/levelseletionpanel",
     "Canvas/levelseletionpanel/Card/levelLockedPanel", "Canvas/LoadingGame", true},
};

// Screens already derives from gtest's Test class, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class Selection : public Screens, public ::testing::WithParamInterface<SelectionCase> {
protected:
    // The flag also tells where the scene comes from: the LvlSelections case is a scene of the
    // build list whose level panel is opened from the menu, the other is a fixture that shows its
    // levels at once. Tests store UnlockedLevel and LevelNo before calling this, so the values are
    // there when the buttons are set up.
    void open() {
        const SelectionCase& c = GetParam();
        ASSERT_TRUE(c.perLevelScenes ? load(c.scene) : loadFixture(c.scene));
        if (c.perLevelScenes) press("Canvas/Mainmanu/Levels");
        frames(1);
    }
    // Levels count from 0 but the objects are named from 1: level 9 is the button "Level10".
    std::string button(int level) const {
        return std::string(GetParam().buttons) + "/Level" + std::to_string(level + 1);
    }
    // Reads the overlay's own flag, so the answer does not depend on whether the panel around it
    // is visible.
    bool locked(int level) { return at(button(level) + "/" + GetParam().overlay).activeSelf(); }
    // Counts Level1, Level2 and so on up to the first missing name, so the buttons must be
    // numbered without gaps. Other children of the same parent are not counted.
    int buttonCount() {
        int n = 0;
        while (w.findPath(button(n)))
            ++n;
        return n;
    }
};

TEST_P(Selection, AnEmptyStoreOpensOnlyTheFirstLevelAndALockedPressShowsTheNoticeForOneAndAHalfSeconds) {
    open();
    EXPECT_FALSE(locked(0));
    for (int i = 1; i < buttonCount(); ++i)
        EXPECT_TRUE(locked(i)) << i;
    press(button(1));
    EXPECT_TRUE(shown(GetParam().notice));
    // With the frame inside press this makes 89 frames, just under the 90 of 1.5 s. The two frames
    // after it reach 91, just over.
    frames(88);
    EXPECT_TRUE(shown(GetParam().notice));
    frames(2);
    EXPECT_FALSE(shown(GetParam().notice)) << "hidden 1.5 s after the press";
    EXPECT_EQ(prefs().getInt("LevelNo"), 0);
    // An absent key returns the fallback given, so asking with -1 tells "never stored" from a
    // stored 0, which the line above cannot.
    EXPECT_FALSE((prefs().getInt("LevelNo", -1) != -1)) << "a locked press stores nothing";
    EXPECT_FALSE(shown(GetParam().gamePanel));
}

// The notice's hiding time is set by the first press and not extended by the second. Counting the
// presses, 1 + 59 + 1 + 29 = 90 frames pass with the notice up, and by frame 92 it is gone. A
// timer restarted by the second press would hold it until about frame 150.
TEST_P(Selection, OverlappingLockedPressesHideTheNoticeWhenTheFirstSequenceEnds) {
    open();
    press(button(2));
    frames(59); // one second after the first press
    press(button(3));
    frames(29);
    EXPECT_TRUE(shown(GetParam().notice));
    frames(2);
    EXPECT_FALSE(shown(GetParam().notice)) << "0.5 s after the second press, when the first sequence ends";
}

TEST_P(Selection, AnUnlockedLevelPastTheLastButtonOpensEveryButtonAndEveryLevelStaysPlayable) {
    // 45 lies beyond the last button, as can happen when the stored progress runs on past the
    // number of levels. The selection must not use it as a button index.
    prefs().setInt("UnlockedLevel", 45);
    prefs().setInt("LevelNo", 45);
    open();
    const int n = buttonCount();
    for (int i = 0; i < n; ++i)
        EXPECT_FALSE(locked(i)) << i;
    EXPECT_EQ(logCount("45"), 1) << "the unlocked level is written to the log";
    press(button(n - 1));
    // The press replaces the stored 45 with the zero-based index of the last button.
    EXPECT_EQ(prefs().getInt("LevelNo"), n - 1);
    EXPECT_TRUE(shown(GetParam().gamePanel));
}

TEST_P(Selection, ChoosingALowerLevelStoresItAndHandsOverToTheLoadingPanel) {
    prefs().setInt("UnlockedLevel", 3);
    prefs().setInt("LevelNo", 3);
    open();
    press(button(1));
    EXPECT_EQ(prefs().getInt("LevelNo"), 1);
    EXPECT_FALSE(shown(GetParam().levelsPanel));
    EXPECT_TRUE(shown(GetParam().gamePanel));
    // LvlSelections loads level 1's scene, "2"; the fixture's panel is set to load "2" as well.
    EXPECT_GT(framesUntil([&] { return w.scenes().activeScene().name != GetParam().scene; }), 0);
    EXPECT_EQ(w.scenes().activeScene().name, "2");
}

// The generator puts the component's name into the test name in place of an index. gtest wants
// these names unique and made of letters, digits and underscores, so a new case's name must keep
// to that.
INSTANTIATE_TEST_SUITE_P(Both, Selection, ::testing::ValuesIn(kSelections),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Screens, LvlSelectionsLoadsTheSceneNamedByTheLevelNumberPlusOne) {
    prefs().setInt("UnlockedLevel", 9);
    ASSERT_TRUE(load("Main Manu"));
    press("Canvas/Mainmanu/Levels");
    press("Canvas/levelseletionpanel/Card/Level10"); // level 9
    EXPECT_EQ(at("Canvas/LoadingGame").getComponent<SplashScreen>()->sceneToLoad, "10");
    EXPECT_GT(framesUntil([&] { return w.scenes().activeScene().name == "10"; }), 0);
    EXPECT_EQ(prefs().getInt("LevelNo"), 9);
}

TEST_F(Screens, TheMenuHasOneLevelButtonPerLevelSceneEachPassingItsNumber) {
    ASSERT_TRUE(load("Main Manu"));
    auto* selection = at("Canvas").getComponent<LvlSelections>();
    ASSERT_NE(selection, nullptr);
    // Level scenes are recognised by a name that starts with a digit, so "Main Manu" is left out.
    // The cast is needed because std::isdigit is undefined for negative char values.
    const auto levels =
        std::count_if(w.scenes().buildList().begin(), w.scenes().buildList().end(), [](const eng::SceneInfo& s) {
            return !s.name.empty() && std::isdigit(static_cast<unsigned char>(s.name[0]));
        });
    ASSERT_EQ(static_cast<long>(selection->lvlBtns.size()), static_cast<long>(levels));
    // The listener carries the zero-based level while the label shows the number from 1: button 0
    // passes 0 and reads "1". The label is looked up as the first child, so the order of a
    // button's children matters here.
    for (std::size_t i = 0; i < selection->lvlBtns.size(); ++i) {
        const auto& listeners = selection->lvlBtns[i]->getComponent<eng::Button>()->onClick.listeners;
        ASSERT_EQ(listeners.size(), 1u);
        EXPECT_EQ(listeners[0].op, "SelectLevel");
        EXPECT_EQ(listeners[0].arg.i, static_cast<int>(i));
        EXPECT_EQ(selection->lvlBtns[i]->transform().child(0).gameObject().getComponent<eng::Text>()->text,
                  std::to_string(i + 1))
            << "the button shows its level's number";
    }
}

TEST_F(Screens, TheLoadingBarFillsWithTheBackgroundBuildWhileThePanelStaysUp) {
    prefs().setInt("LevelNo", 9); // the biggest level
    prefs().setInt("UnlockedLevel", 9);
    ASSERT_TRUE(load("Main Manu"));
    press("Canvas/Mainmanu/Play");
    auto* loader = at("Canvas/LoadingGame").getComponent<SplashScreen>();
    auto* bar = loader->loadingBar->gameObject().getComponent<eng::RectTransform>();
    // The fill is the bar's right anchor: 0 is empty and 1 is the full width of its parent.
    EXPECT_FLOAT_EQ(bar->anchorMax.x, 0.0f);
    ASSERT_GT(framesUntil([&] { return loader->loading() != nullptr; }), 0);
    std::vector<float> fills;
    int up = 0;
    while (w.scenes().activeScene().name == "Main Manu" && up < 600) {
        frames(1);
        ++up;
        // The scene is checked again because the frame just run may have replaced the menu, and
        // bar belongs to the menu scene. The limit of 600 ends the loop if the load never
        // finishes.
        if (w.scenes().activeScene().name == "Main Manu") fills.push_back(bar->anchorMax.x);
    }
    EXPECT_EQ(w.scenes().activeScene().name, "10");
    ASSERT_GE(fills.size(), 4u) << "the level is built over several frames";
    EXPECT_TRUE(std::is_sorted(fills.begin(), fills.end()));
    // The middle sample must lie well between empty and full. Fills such as 0, 0, 0, 0, 1 are
    // sorted and would pass the check above, but their middle is 0.
    EXPECT_GT(fills[fills.size() / 2], 0.1f);
    EXPECT_LT(fills[fills.size() / 2], 0.9f);
}

TEST_F(Screens, ALoadingPanelOpensWithThePanelTweenAndStillLoadsOnTime) {
    ASSERT_TRUE(load("Main Manu"));
    eng::GameObject& panel = at("Canvas/LoadingGame");
    auto* tween = panel.getComponent<PanelTween>();
    auto* group = panel.getComponent<eng::CanvasGroup>();
    auto* rt = panel.getComponent<eng::RectTransform>();
    auto* loader = panel.getComponent<SplashScreen>();
    ASSERT_TRUE(tween && group && rt && loader);
    ASSERT_LT(tween->duration, loader->timetoLoad) << "the panel is fully in before its load begins";
    // Taken before the press, because opening the panel moves it away from its resting place.
    const glm::vec2 rest = rt->offset;
    press("Canvas/Mainmanu/Play");
    ASSERT_TRUE(shown("Canvas/LoadingGame"));
    EXPECT_TRUE(tween->playing());
    EXPECT_LT(group->alpha, 1.0f);
    EXPECT_GT(rt->offset.y, rest.y);
    // The wait is counted from the showing, as without the tween: timetoLoad seconds, not more.
    const int began = framesUntil([&] { return loader->loading() != nullptr; }, 120);
    ASSERT_GT(began, 0) << "the load never began";
    // The bound follows the panel's own setting: a wait of 1 s would allow 61 frames. Starting the
    // wait after the tween would add the tween's duration and exceed it.
    EXPECT_LE(began, static_cast<int>(loader->timetoLoad * 60) + 1);
    EXPECT_FALSE(tween->playing());
    EXPECT_FLOAT_EQ(group->alpha, 1.0f);
    EXPECT_EQ(rt->offset, rest);
    EXPECT_GT(framesUntil([&] { return w.scenes().activeScene().name == "1"; }), 0);
}

TEST_F(Screens, TheCompletePanelsMenuButtonGoesToTheMainMenuWithAnInterstitialTurn) {
    ASSERT_TRUE(load("1"));
    frames(1);
    at("Canvas/com").setActive(true);
    const auto& listeners = at("Canvas/com/Card/Menu").getComponent<eng::Button>()->onClick.listeners;
    ASSERT_EQ(listeners.size(), 1u);
    EXPECT_EQ(listeners[0].target.get(), at("Canvas").getComponent<MainManu>());
    EXPECT_EQ(listeners[0].op, "MainManuButton");
    // Cleared after the panel is shown, so the count covers the button press alone.
    eng::log().clear();
    press("Canvas/com/Card/Menu");
    EXPECT_EQ(logCount(kNoFacade), 1) << "one interstitial turn (no facade in a lone level)";
    // Ten frames are a sixth of a second, so this button has to change scene almost at once,
    // without a loading panel's wait.
    EXPECT_GT(framesUntil([&] { return w.scenes().activeScene().name == "Main Manu"; }, 10), 0);
}

// The cases follow scene = LevelNo mod 30 + 1: 29 gives "30", 30 comes round to "1" and 33 gives
// "4". Only the target is wrapped; the stored LevelNo stays 33.
TEST_F(Screens, PlayContinuesAtTheStoredLevelAndComesRoundPastTheLast) {
    struct Case {
        int levelNo;
        const char* scene;
    };
    for (const Case c :
         {Case{0, "1"}, Case{4, "5"}, Case{13, "14"}, Case{14, "15"}, Case{29, "30"}, Case{30, "1"}, Case{33, "4"}}) {
        SCOPED_TRACE(c.levelNo);
        prefs().setInt("LevelNo", c.levelNo);
        prefs().setInt("UnlockedLevel", c.levelNo);
        // The menu is loaded anew for each case, after the prefs are set, so no case sees a panel
        // left open by the one before.
        ASSERT_TRUE(load("Main Manu"));
        press("Canvas/Mainmanu/Play");
        EXPECT_EQ(at("Canvas/LoadingGame").getComponent<SplashScreen>()->sceneToLoad, c.scene);
        EXPECT_EQ(prefs().getInt("LevelNo"), c.levelNo) << "play stores nothing";
    }
}

// Adds the skin shop, which is part of the menu scene. Skin numbers start at 0 and match both the
// object names and the indexes into the shop's lists.
class Shop : public Screens {
protected:
    void openShop() {
        ASSERT_TRUE(load("Main Manu"));
        press("Canvas/Mainmanu/Skins");
        shop = SkinsSelection::instance.get();
        ASSERT_NE(shop, nullptr);
    }
    std::string skin(int n) const { return "Canvas/handselectionPanel/Card/Skin" + std::to_string(n); }
    bool marked(int n) { return at(skin(n) + "/Selected").activeSelf(); }
    bool covered(int n) { return at(skin(n) + "/Locked").activeSelf(); }
    const std::string coinLabel = "Canvas/Mainmanu/Coins/Value";
    // Reads the text itself, whether or not the label is visible, so the balance can be checked
    // while the shop is open.
    std::string coinsShown() { return at(coinLabel).getComponent<eng::Text>()->text; }
    // Null until openShop has run. It points into the menu scene, so do not use it after loading
    // another scene.
    SkinsSelection* shop = nullptr;
};

TEST_F(Shop, AFreshInstallOwnsSkinZeroOnFirstOpeningAndMarksIt) {
    openShop();
    EXPECT_EQ(prefs().getInt("Skins0"), 1);
    EXPECT_FALSE(covered(0));
    EXPECT_TRUE(marked(0));
    // Skin 0 is marked as a default while the key is still absent; the first opening stores
    // ownership but no choice.
    EXPECT_FALSE((prefs().getInt("CurrentSkin", -1) != -1));
    ASSERT_GE(shop->skinBtns.size(), 8u);
    ASSERT_EQ(shop->skinPrices.size(), shop->skinBtns.size());
    for (std::size_t n = 1; n < shop->skinBtns.size(); ++n) {
        EXPECT_TRUE(covered(static_cast<int>(n))) << n;
        EXPECT_GT(shop->skinPrices[n], shop->skinPrices[n - 1]) << "prices rise with the skin number";
    }
    EXPECT_EQ(SkinsSelection::skinKey(10), "Skins10");
}

TEST_F(Shop, BuyingWithExactlyThePriceLeavesNoCoinsUnlocksButDoesNotSelect) {
    // Exactly the price of skin 3 in the menu scene, so 450 - 450 = 0 tests the boundary where the
    // purchase just succeeds. A change to that price in the scene means changing this test and the
    // next.
    prefs().setInt("coins", 450);
    openShop();
    press(skin(3));
    EXPECT_TRUE(shown("Canvas/handselectionPanel/purchaseSkinDialogue"));
    EXPECT_EQ(at("Canvas/handselectionPanel/purchaseSkinDialogue/Card/PriceRow/Value").getComponent<eng::Text>()->text,
              "450");
    press("Canvas/handselectionPanel/purchaseSkinDialogue/Card/Buy");
    EXPECT_EQ(prefs().getInt("coins"), 0);
    EXPECT_EQ(prefs().getInt("Skins3"), 1);
    EXPECT_FALSE(covered(3));
    EXPECT_FALSE(shown("Canvas/handselectionPanel/purchaseSkinDialogue"));
    EXPECT_TRUE(marked(0));
    EXPECT_FALSE(marked(3));
    EXPECT_FALSE((prefs().getInt("CurrentSkin", -1) != -1));
    EXPECT_EQ(coinsShown(), "0") << "the menu's balance follows the purchase";
    // Tapping the bought skin now selects it.
    press(skin(3));
    EXPECT_TRUE(marked(3));
    EXPECT_FALSE(marked(0));
    EXPECT_EQ(prefs().getInt("CurrentSkin"), 3);
}

TEST_F(Shop, OneCoinShortOpensTheNotEnoughDialogAndStoresNothing) {
    prefs().setInt("coins", 449);
    openShop();
    press(skin(3));
    press("Canvas/handselectionPanel/purchaseSkinDialogue/Card/Buy");
    EXPECT_FALSE(shown("Canvas/handselectionPanel/purchaseSkinDialogue"));
    EXPECT_TRUE(shown("Canvas/handselectionPanel/notEnoughGemsDialogue"));
    EXPECT_EQ(prefs().getInt("coins"), 449);
    EXPECT_FALSE((prefs().getInt("Skins3", -1) != -1));
    EXPECT_TRUE(covered(3));
    EXPECT_EQ(coinsShown(), "449");
    press("Canvas/handselectionPanel/notEnoughGemsDialogue/Card/Ok");
    EXPECT_FALSE(shown("Canvas/handselectionPanel/notEnoughGemsDialogue"));
}

// The shop holds one offer at a time: the second tap replaces skin 2 with skin 5, and Buy acts on
// the latest. The 5000 coins must cover skin 5, so that the purchase itself cannot fail.
TEST_F(Shop, ATapOnAnotherUnownedSkinRetargetsThePriceDialog) {
    prefs().setInt("coins", 5000);
    openShop();
    press(skin(2));
    press(skin(5));
    EXPECT_EQ(shop->offeredSkin(), 5);
    press("Canvas/handselectionPanel/purchaseSkinDialogue/Card/Buy");
    EXPECT_EQ(prefs().getInt("Skins5"), 1);
    EXPECT_FALSE((prefs().getInt("Skins2", -1) != -1));
    EXPECT_EQ(prefs().getInt("coins"), 5000 - shop->skinPrices[5]);
}

TEST_F(Shop, ThePriceDialogShowsThePictureOfTheOfferedSkinAlone) {
    openShop();
    ASSERT_EQ(shop->purchaseSkinPictures.size(), shop->skinBtns.size());
    const std::string pictures = "Canvas/handselectionPanel/purchaseSkinDialogue/Card/Picture/Skin";
    // Every unowned skin in turn, without closing the dialog between taps: the dialog follows.
    for (int n = 1; n < static_cast<int>(shop->skinBtns.size()); ++n) {
        SCOPED_TRACE(n);
        press(skin(n));
        for (int k = 0; k < static_cast<int>(shop->skinBtns.size()); ++k)
            EXPECT_EQ(shown(pictures + std::to_string(k)), k == n) << "picture " << k;
        // The dialog's glove is the same skin as the button's.
        EXPECT_EQ(at(pictures + std::to_string(n) + "/Palm").getComponent<eng::Image>()->color,
                  at(skin(n) + "/Picture/Glove/Palm").getComponent<eng::Image>()->color);
    }
}

TEST_F(Shop, TheChosenSkinIsOnBothHandsInTheNextLevel) {
    // Stored before the shop opens, so the tap on skin 4 selects it directly with no purchase.
    prefs().setInt("Skins4", 1);
    openShop();
    press(skin(4));
    ASSERT_TRUE(load("2"));
    ASSERT_TRUE(GameManager::inst);
    // A hand's children are its skins in number order, so child 4 must be the active one and its
    // siblings off. No frame is run after load, so the hands have to be right as soon as the level
    // is loaded.
    for (const auto& hand : GameManager::inst->hands)
        for (std::size_t i = 0; i < hand->transform().children().size(); ++i)
            EXPECT_EQ(hand->transform().child(i).gameObject().activeSelf(), i == 4) << hand->path() << " skin " << i;
}

TEST_F(Screens, TheMenuSettingsPanelPausesAndResumesWithoutARunner) {
    ASSERT_TRUE(load("Main Manu"));
    press("Canvas/Mainmanu/Settings");
    EXPECT_TRUE(shown("Canvas/SettPanel"));
    frames(1);
    EXPECT_EQ(w.timeScale(), 0.0f);
    // The time scale is 0 here, so this also shows that buttons keep working during the pause.
    press("Canvas/SettPanel/Card/Sound"); // mute
    EXPECT_EQ(prefs().getInt("sound"), 0);
    EXPECT_TRUE(shown("Canvas/SettPanel/Card/Sound/settingpanel"));
    EXPECT_FALSE(shown("Canvas/SettPanel/Card/Sound/MUSIC"));
    press("Canvas/SettPanel/Card/Sound"); // on again: no level controller to wake here
    EXPECT_EQ(prefs().getInt("sound"), 1);
    EXPECT_TRUE(shown("Canvas/SettPanel/Card/Sound/MUSIC"));
    press("Canvas/SettPanel/Card/Close");
    EXPECT_FALSE(shown("Canvas/SettPanel"));
    EXPECT_EQ(w.timeScale(), 1.0f);
}

TEST_F(Screens, TheExitQuestionQuitsOnYesAndClosesOnNo) {
    ASSERT_TRUE(load("Main Manu"));
    press("Canvas/Mainmanu/Exit");
    EXPECT_TRUE(shown("Canvas/exitPanel"));
    press("Canvas/exitPanel/Card/No");
    EXPECT_FALSE(shown("Canvas/exitPanel"));
    EXPECT_FALSE(w.quitRequested());
    press("Canvas/Mainmanu/Exit");
    press("Canvas/exitPanel/Card/Yes");
    // Quitting is a flag on the world that the test can read, so the Yes button does not end the
    // test process.
    EXPECT_TRUE(w.quitRequested());
}

TEST_F(Screens, APanelRisesAndFadesInOnEveryOpeningEvenWhilePaused) {
    ASSERT_TRUE(load("Main Manu"));
    eng::GameObject& panel = at("Canvas/exitPanel");
    auto* tween = panel.getComponent<PanelTween>();
    auto* rt = panel.getComponent<eng::RectTransform>();
    auto* group = panel.getComponent<eng::CanvasGroup>();
    ASSERT_TRUE(tween && rt && group);
    const glm::vec2 rest = rt->offset;
    // The second opening catches drift. A tween that took its current position as the resting
    // place while still raised would end the next opening one slide too high.
    for (int opening = 0; opening < 2; ++opening) {
        w.setTimeScale(0);
        panel.setActive(true);
        // Checked before any frame runs: the start pose must be set on activation, or the panel
        // would flash once at full opacity in its resting place.
        EXPECT_FLOAT_EQ(group->alpha, 0.0f);
        EXPECT_FLOAT_EQ(rt->offset.y, rest.y + tween->slide);
        frames(3);
        EXPECT_GT(group->alpha, 0.0f);
        EXPECT_LT(rt->offset.y, rest.y + tween->slide);
        // The whole duration in frames plus two for rounding, on top of the three already run; 0.2
        // s would give 12 + 2. With the time scale at 0 the tween gets there only if it runs on
        // unscaled time.
        frames(static_cast<int>(tween->duration * 60) + 2);
        EXPECT_FLOAT_EQ(group->alpha, 1.0f);
        // An exact comparison, so the tween has to finish on the resting offset itself, not merely
        // close to it.
        EXPECT_EQ(rt->offset, rest);
        panel.setActive(false);
    }
}

} // namespace
} // namespace chainrunner::test

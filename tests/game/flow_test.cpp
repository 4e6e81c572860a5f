// The level flow end to end on a rig built in code: award and progress, the two endings and their
// panels, pausing, steering, the chain cuts, the menu's sound switch and pause, the sound cues and
// the ad facade's accessor.
#include "game/diamondpick.h"
#include "platform/audio_clip.h"
#include "platform/reflection.h"
#include "tests/game/flow_fixture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace chainrunner::test {
namespace {

// Runs each test on a LevelRig in a new world: preferences go in before the first frame, one frame
// runs the start steps, then the test calls game methods or moves a trigger and checks
// preferences, panels and sounds. Time moves only when frames are run, so delays are measured in
// game time from a noted moment. Operations that a scene would start by name go through call,
// which passes an empty argument; tests assert its result so that a misspelt name can't pass
// unnoticed.
bool call(eng::Component& c, const std::string& op) { return eng::callOperation(c, op, eng::Arg{}); }

// Moves the finish onto the runner and runs until the contact has completed the level; returns
// the game time of the contact's fixed step.
double touchFinish(LevelRig& rig) {
    // Moving the trigger causes no contact by itself; a later fixed step has to find the overlap,
    // so the frames below are needed.
    rig.touch(rig.finish);
    // The finish camera serves as the sign of contact because it comes on even when the level has
    // already failed and no award is given.
    EXPECT_TRUE(rig.frameUntil([&] { return rig.finishCam->activeSelf(); })) << "no finish contact";
    // Fixed time rather than game time: the frame may have run on a little past the step that saw
    // the contact, and the six-second delay is checked from that step.
    return rig.w.time().fixedTime;
}

TEST_F(FlowTest, SceneStartShowsBalanceAndSkinResetsPanelsAndTurnsSoundOn) {
    // Stored values must be in place before the first frame, because the start steps read them
    // there.
    world.prefs().setInt("coins", 345);
    world.prefs().setInt("CurrentSkin", 2);
    // Sound is stored as off, and the listener volume is zeroed below, so the checks for 1 show
    // that the start really resets both rather than leaving a default.
    world.prefs().setInt("sound", 0);
    LevelRig rig(world);
    // The slider and the follow flag are put in the wrong state on purpose; the start has to bring
    // them back to 0 and false.
    rig.slider->setValue(0.6f);
    rig.follower->follow = true;
    world.audio().setListenerVolume(0);
    rig.frames(1);

    for (eng::GameObject* hand : rig.hands) {
        EXPECT_FALSE(hand->transform().child(0).gameObject().activeSelf());
        EXPECT_FALSE(hand->transform().child(1).gameObject().activeSelf());
        EXPECT_TRUE(hand->transform().child(2).gameObject().activeSelf());
    }
    EXPECT_EQ(rig.coinsdisplay->text, "345");
    EXPECT_EQ(rig.coinstext->text, "345");
    EXPECT_TRUE(rig.panel("Gameplay")->activeSelf());
    for (const char* hidden : {"com", "Fail", "Pause", "settingpanel"})
        EXPECT_FALSE(rig.panel(hidden)->activeSelf()) << hidden;
    EXPECT_TRUE(rig.panel("play")->activeSelf()) << "panels the start does not name keep their editor state";
    EXPECT_EQ(world.prefs().getInt("sound"), 1);
    EXPECT_EQ(world.audio().listenerVolume(), 1.0f);
    EXPECT_TRUE(rig.cueSource->enabled());

    // The runner waits at the start of this level's path with the slider centred.
    EXPECT_EQ(rig.slider->value(), 0.0f);
    EXPECT_FALSE(rig.follower->follow);
    EXPECT_EQ(rig.follower->spline.get(), rig.path);
    EXPECT_EQ(rig.ia->ms.get(), rig.money);
    EXPECT_FALSE(rig.gm->StartGame);
}

struct AwardCase {
    const char* name;
    // The stored values before completion. The balance matters because the award is worked out as
    // the difference from it.
    int levelNo, unlocked, coins;
    // In these cases LevelNo rises by one and UnlockedLevel becomes the larger of its old value
    // and the new LevelNo: 0 and 3 give 1 and 3, while 2 and 2 give 3 and 3.
    int expectLevelNo, expectUnlocked;
    // Given to the world just before completion, so that a case draws the same award on each run.
    unsigned seed;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const AwardCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds the parameter without a second test base class, so the world from
// FlowTest stays available.
class AwardTest : public FlowTest, public ::testing::WithParamInterface<AwardCase> {};

TEST_P(AwardTest, CompletionAwardsCoinsAndAdvancesProgressAtOnce) {
    const AwardCase& c = GetParam();
    world.prefs().setInt("LevelNo", c.levelNo);
    world.prefs().setInt("UnlockedLevel", c.unlocked);
    world.prefs().setInt("coins", c.coins);
    LevelRig rig(world);
    rig.frames(1);
    rig.gm->StartGame_M();
    world.seed(c.seed);
    // Cleared after the start of play, so the single click counted at the end can only come from
    // the completion.
    rig.backend().clearHistory();

    rig.gm->LevelComplete();

    // The award is random, so it is taken from the balance: 100 coins before and 280 after would
    // mean an award of 180, which is also the number the text must show.
    const int award = world.prefs().getInt("coins") - c.coins;
    EXPECT_GE(award, 150);
    EXPECT_LE(award, 249);
    EXPECT_EQ(rig.levelcomplet->text, std::to_string(award));
    EXPECT_EQ(world.prefs().getInt("LevelNo"), c.expectLevelNo);
    EXPECT_EQ(world.prefs().getInt("UnlockedLevel"), c.expectUnlocked);
    EXPECT_FALSE(rig.follower->follow);
    EXPECT_TRUE(rig.particles->activeSelf());
    EXPECT_FALSE(rig.controllerSource->enabled());
    EXPECT_EQ(rig.plays("click"), 1);
}

// EarlierLevel replays a level below the highest unlocked one, which must not lower UnlockedLevel.
// PastTheLastLevel shows that the counter goes on from 9 to 10 without wrapping.
INSTANTIATE_TEST_SUITE_P(Progress, AwardTest,
                         ::testing::Values(AwardCase{"FreshStore", 0, 0, 0, 1, 1, 1},
                                           AwardCase{"EarlierLevel", 0, 3, 100, 1, 3, 2},
                                           AwardCase{"HighestUnlocked", 2, 2, 40, 3, 3, 3},
                                           AwardCase{"PastTheLastLevel", 9, 9, 5000, 10, 10, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlowTest, AnAwardPastTheCoinLimitSaturates) {
    // The balance starts at 2147483637, so even the smallest award of 150 would pass 2147483647.
    // It must stop at that limit instead of wrapping to a negative number, and progress still
    // advances.
    world.prefs().setInt("coins", std::numeric_limits<std::int32_t>::max() - 10);
    LevelRig rig(world);
    rig.frames(1);
    rig.gm->StartGame_M();
    rig.gm->LevelComplete();
    EXPECT_EQ(world.prefs().getInt("coins"), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(world.prefs().getInt("LevelNo"), 1);
}

TEST_F(FlowTest, AwardsReachBothEndsOfTheirRange) {
    // Many controllers completing in one world: every award in [150, 249], both ends drawn.
    LevelRig rig(world);
    rig.frames(1);
    // Both start outside the range on the wrong side, so the first award replaces each of them.
    int lo = 1000, hi = 0;
    // A controller counts one ending, so each draw needs a new one. With 100 values equally
    // likely, 1000 draws miss a given end with a chance of about 0.99 to the power 1000, or 4 in
    // 100,000.
    for (int i = 0; i < 1000; ++i) {
        eng::GameObject* o = world.createObject("Controller" + std::to_string(i));
        o->addComponent<eng::AudioSource>();
        auto* gm = o->addComponent<GameManager>();
        gm->LevelCompleteParticles = rig.particles;
        // Read again on each pass because the balance keeps growing. It can reach at most 249,000
        // here, far from the limit where clamping would distort the difference.
        const int before = world.prefs().getInt("coins");
        gm->LevelComplete();
        const int award = world.prefs().getInt("coins") - before;
        lo = std::min(lo, award);
        hi = std::max(hi, award);
    }
    EXPECT_EQ(lo, 150);
    EXPECT_EQ(hi, 249);
}

TEST_F(FlowTest, OnlyTheFirstEndingCounts) {
    LevelRig rig(world);
    rig.frames(1);
    rig.gm->LevelComplete();
    const int coins = world.prefs().getInt("coins");
    const double t0 = world.time().gameTime;

    // Both calls must be ignored, the repeated completion as well as the failure, so neither coins
    // nor progress may move again.
    rig.gm->LevelComplete();
    rig.gm->LevelFail();
    EXPECT_EQ(world.prefs().getInt("coins"), coins);
    EXPECT_EQ(world.prefs().getInt("LevelNo"), 1);
    EXPECT_EQ(world.prefs().getInt("UnlockedLevel"), 1);

    // Eight seconds is longer than the six-second completion delay and the one-second failure
    // delay, so a panel wrongly scheduled by the ignored calls would be open by now.
    rig.runUntil(t0 + 8);
    EXPECT_TRUE(rig.panel("com")->activeSelf());
    EXPECT_FALSE(rig.panel("Fail")->activeSelf());
    EXPECT_EQ(rig.ads->interstitialCalls(), 1) << "one panel, one interstitial request";
}

TEST_F(FlowTest, FailingFirstThenTouchingTheFinishAwardsNothing) {
    LevelRig rig(world);
    rig.frames(1);
    rig.gm->StartGame_M();
    // The failure comes first and takes the level's one ending; the finish contact that follows
    // still switches the camera but must not save anything.
    rig.gm->LevelFail();
    const double t0 = touchFinish(rig);

    EXPECT_EQ(world.prefs().getInt("coins"), 0);
    EXPECT_EQ(world.prefs().getInt("LevelNo"), 0);
    EXPECT_EQ(world.prefs().getInt("UnlockedLevel"), 0);
    EXPECT_EQ(rig.levelcomplet->text, "");
    // One second more than the completion panel would need, counted from the contact, so its
    // absence is proof and not just early timing.
    rig.runUntil(t0 + 7);
    EXPECT_FALSE(rig.panel("com")->activeSelf());
    EXPECT_TRUE(rig.panel("Fail")->activeSelf());
    // Play was started on the controller, not with the menu button, which makes a request of its
    // own. The one request here therefore belongs to the failure panel.
    EXPECT_EQ(rig.ads->interstitialCalls(), 1);
}

TEST_F(FlowTest, FinishContactSavesAtOnceAndOpensThePanelSixSecondsLater) {
    LevelRig rig(world);
    rig.frames(1);
    rig.menu->M_StartButton();
    EXPECT_TRUE(rig.follower->follow);
    // The start button accounts for this first request; the completion panel must add exactly one
    // more, and not before it opens.
    EXPECT_EQ(rig.ads->interstitialCalls(), 1);
    rig.frames(5);

    // The mid trigger swaps the view and leaves the finish camera alone.
    rig.touch(rig.mid);
    ASSERT_TRUE(rig.frameUntil([&] { return rig.midCam->activeSelf(); }));
    EXPECT_FALSE(rig.mainCam->activeSelf());
    EXPECT_FALSE(rig.finishCam->activeSelf());

    const double t0 = touchFinish(rig);
    // Read straight after the contact, while the panel is still six seconds away, so a player who
    // leaves during the wait keeps the coins.
    const int coins = world.prefs().getInt("coins");
    EXPECT_GE(coins, 150);
    EXPECT_EQ(world.prefs().getInt("LevelNo"), 1);
    EXPECT_EQ(world.prefs().getInt("UnlockedLevel"), 1);
    EXPECT_EQ(rig.coinsdisplay->text, std::to_string(coins));
    EXPECT_EQ(rig.cueSource->clip, rig.cues->Clappingsound);
    EXPECT_TRUE(rig.cueSource->isPlaying());
    EXPECT_FALSE(rig.mainCam->activeSelf());
    EXPECT_FALSE(rig.midCam->activeSelf());
    EXPECT_FALSE(rig.panel("settingpanel")->activeSelf());
    EXPECT_FALSE(rig.panel("Gameplay")->activeSelf());
    EXPECT_FALSE(rig.follower->follow);

    // runUntil stops on the first frame at or past its target, so it can overshoot by up to 1/60
    // s. Aiming at 5.95 ends before about 5.967, still short of the six seconds.
    rig.runUntil(t0 + 5.95);
    EXPECT_FALSE(rig.panel("com")->activeSelf());
    EXPECT_EQ(rig.ads->interstitialCalls(), 1);
    EXPECT_EQ(rig.plays("level_complete"), 0);

    rig.runUntil(t0 + 6.0);
    EXPECT_TRUE(rig.panel("com")->activeSelf());
    EXPECT_EQ(rig.ads->interstitialCalls(), 2);
    // Panel first (it stops the source), then the cue: the level-complete jingle keeps playing.
    EXPECT_EQ(rig.plays("level_complete"), 1);
    EXPECT_EQ(rig.cueSource->clip, rig.cues->levelCompleteClip);
    EXPECT_TRUE(rig.cueSource->isPlaying());
}

TEST_F(FlowTest, PausingDuringTheSixSecondsDelaysThePanelByThePause) {
    LevelRig rig(world);
    rig.frames(1);
    rig.menu->M_StartButton();
    const double t0 = touchFinish(rig);
    // Real time is noted at the contact as well, because game time alone can't show that the pause
    // made the wait longer.
    const double real0 = world.time().realTime;
    rig.runUntil(t0 + 2);

    rig.menu->SettingPanel();
    rig.frames(600); // ten seconds of real time, frozen game time
    EXPECT_FALSE(rig.panel("com")->activeSelf());
    // The slack of 0.1 s covers the frame that carried game time just past two seconds; the 600
    // paused frames must add nothing.
    EXPECT_LT(world.time().gameTime, t0 + 2.1);

    rig.menu->ResumePlay();
    rig.runUntil(t0 + 5.95);
    EXPECT_FALSE(rig.panel("com")->activeSelf());
    rig.runUntil(t0 + 6.0);
    EXPECT_TRUE(rig.panel("com")->activeSelf());
    // Six seconds of game time plus ten frozen seconds make 16 of real time. The 0.05 allows for
    // rounding to whole frames at the contact and at the end.
    EXPECT_GE(world.time().realTime - real0, 16.0 - 0.05);
}

TEST_F(FlowTest, EmptyingCutFailsAndOpensTheFailurePanelOneSecondLater) {
    // The score is static, so it outlives worlds and scenes and has to be reset by the game
    // itself.
    Diamondpick::score = 9; // left over from an earlier level
    LevelRig rig(world);
    rig.frames(1);
    rig.gm->StartGame_M();
    EXPECT_EQ(Diamondpick::score, 0);
    // A nonzero marker: it must survive the cut and drop to 0 only when the failure panel opens,
    // which separates the two moments.
    Diamondpick::score = 4;
    // With a single item, cutting at it empties the chain, and that is what turns a cut into a
    // failure.
    auto items = rig.chain("A");
    rig.backend().clearHistory();
    const double t0 = world.time().gameTime;

    rig.ia->RemoveCups(items[0]);
    EXPECT_FALSE(rig.follower->follow);
    EXPECT_FALSE(rig.controllerSource->enabled());
    // The jingle starts with the cut itself, a full second before the panel.
    EXPECT_EQ(rig.cueSource->clip, rig.cues->levelFailed);
    EXPECT_TRUE(rig.cueSource->isPlaying());

    rig.runUntil(t0 + 0.95);
    EXPECT_FALSE(rig.panel("Fail")->activeSelf());
    EXPECT_EQ(Diamondpick::score, 4);

    rig.runUntil(t0 + 1.0);
    EXPECT_TRUE(rig.panel("Fail")->activeSelf());
    EXPECT_FALSE(rig.panel("Gameplay")->activeSelf());
    EXPECT_EQ(rig.ads->interstitialCalls(), 1);
    EXPECT_EQ(Diamondpick::score, 0);
    EXPECT_FALSE(rig.soundSource->enabled());
    // The second request found the jingle still playing: it only made the clip current again.
    EXPECT_EQ(rig.plays("level_failed"), 1);
    EXPECT_TRUE(rig.cueSource->isPlaying());
}

TEST_F(FlowTest, SliderSteersTheHolderOnlyWhilePlayingAndEnabled) {
    LevelRig rig(world);
    rig.frames(1);
    // The same offset that the rig gives the holder, so any sideways movement shows as a
    // difference in x.
    const glm::vec3 start{0.25f, 0.5f, -0.75f};

    rig.slider->setValue(0.8f);
    rig.frames(1);
    expectNear(rig.holder->transform().localPosition(), start);

    rig.gm->StartGame_M();
    // The slider's value becomes the local x directly, while y and z keep the rig's offset. The
    // value lies inside the rig's range of -2 to 2, so it isn't clamped.
    rig.slider->setValue(-1.5f);
    rig.frames(1);
    expectNear(rig.holder->transform().localPosition(), {-1.5f, 0.5f, -0.75f});

    // Paused: the runner is disabled, and closing the panel does not enable it again.
    rig.menu->SettingPanel();
    rig.slider->setValue(0.5f);
    rig.frames(1);
    rig.menu->closepanel();
    // The slider now reads 1, not the 0.5 set during the pause. The holder nevertheless stays at
    // -1.5 until ResumePlay enables the runner, and then jumps to 1.
    EXPECT_EQ(rig.slider->value(), 1.0f);
    EXPECT_EQ(world.timeScale(), 1.0f);
    rig.frames(1);
    expectNear(rig.holder->transform().localPosition(), {-1.5f, 0.5f, -0.75f});
    EXPECT_FALSE(rig.follower->follow);

    rig.menu->ResumePlay();
    rig.frames(1);
    expectNear(rig.holder->transform().localPosition(), {1.0f, 0.5f, -0.75f});
    EXPECT_TRUE(rig.follower->follow);
}

struct Report {
    // A letter of the chain "ABCD"; subtracting 'A' gives its index, so 'C' is item 2.
    char item;
    bool withFailure; // RemoveCups ("Hurdle") or RemoveCups2
};
struct CutCase {
    const char* name;
    std::vector<Report> reports; // all in one frame; the first is the one admitted
    const char* remaining;
    const char* destroyed; // in destruction order
    bool fails;
    bool fxActive; // the template is inactive: only the failing variant switches its copy on
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutTest : public FlowTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutTest, CutsFromTheEndBackToTheHitItem) {
    const CutCase& c = GetParam();
    LevelRig rig(world);
    rig.frames(1);
    rig.gm->StartGame_M();
    auto items = rig.chain("ABCD");
    // Read before any report, since the cut takes the item out of the chain. The first report's
    // item is used because that is where the one effect must appear, even if later reports name
    // other items.
    const glm::vec3 hitAt = items[static_cast<std::size_t>(c.reports[0].item - 'A')]->transform().position();

    // No frame runs between the reports, so they all meet the same guard and just the first one
    // may cut.
    for (const Report& r : c.reports) {
        eng::GameObject* item = items[static_cast<std::size_t>(r.item - 'A')];
        if (r.withFailure)
            rig.ia->RemoveCups(item);
        else
            rig.ia->RemoveCups2(item);
    }
    EXPECT_EQ(rig.chainNames(), c.remaining);
    auto fx = rig.fxInstances();
    ASSERT_EQ(fx.size(), 1u);
    expectNear(fx[0]->transform().position(), hitAt);
    // A quaternion with w near 1 means no rotation, so the effect copy stands upright in the
    // world.
    const glm::quat q = fx[0]->transform().rotation();
    EXPECT_NEAR(q.w, 1.0f, 1e-6f);
    EXPECT_EQ(fx[0]->activeSelf(), c.fxActive);

    const double t0 = world.time().gameTime;
    // A little over the one-second failure delay, so both the destructions and the possible
    // failure panel have happened before the checks.
    rig.runUntil(t0 + 1.1);
    std::string destroyed;
    for (const auto& n : *rig.destroyed)
        destroyed += n;
    EXPECT_EQ(destroyed, c.destroyed);
    EXPECT_EQ(rig.panel("Fail")->activeSelf(), c.fails);
    EXPECT_EQ(rig.follower->follow, !c.fails);
}

// A cut at B in "ABCD" leaves "A" and destroys D, C, then B. In CThenBSameFrame the cut at C
// leaves "AB"; B is still in the chain, yet its report is refused because the frame has had its
// cut. AHitsHurdle2 empties the chain without failing the level.
INSTANTIATE_TEST_SUITE_P(
    Chain, CutTest,
    ::testing::Values(CutCase{"BHitsHurdle", {{'B', true}}, "A", "DCB", false, true},
                      CutCase{"AHitsHurdle", {{'A', true}}, "", "DCBA", true, true},
                      CutCase{"AHitsHurdle2", {{'A', false}}, "", "DCBA", false, false},
                      CutCase{"BThenCSameFrame", {{'B', true}, {'C', true}}, "A", "DCB", false, true},
                      CutCase{"CThenBSameFrame", {{'C', true}, {'B', true}}, "AB", "DC", false, true},
                      // A refused report leaves the guard set until the end of the frame.
                      CutCase{"CThenBThenASameFrame", {{'C', true}, {'B', true}, {'A', true}}, "AB", "DC", false, true},
                      CutCase{"CHurdle2ThenBHurdleSameFrame", {{'C', false}, {'B', true}}, "AB", "DC", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlowTest, ReportsOfLaterFramesAreAdmittedUntilACutFails) {
    LevelRig rig(world);
    rig.frames(1);
    rig.gm->StartGame_M();
    auto items = rig.chain("ABCD");

    rig.ia->RemoveCups(items[2]);
    EXPECT_EQ(rig.chainNames(), "AB");
    // Passing a frame releases the guard, which is what lets the next report cut again.
    rig.frames(1);
    rig.ia->RemoveCups2(items[1]);
    EXPECT_EQ(rig.chainNames(), "A");
    rig.frames(1);
    rig.ia->RemoveCups(items[0]);
    EXPECT_EQ(rig.chainNames(), "");
    EXPECT_EQ(rig.fxInstances().size(), 3u);

    // The failing cut keeps the guard for the rest of the scene.
    rig.frames(30);
    // A new item makes the chain cuttable again, so only the guard kept by the failure can explain
    // why the next report leaves it alone.
    auto late = rig.chain("E");
    rig.ia->RemoveCups2(late[0]);
    rig.frames(2);
    EXPECT_EQ(rig.chainNames(), "E");
    EXPECT_EQ(rig.fxInstances().size(), 3u);
}

TEST_F(FlowTest, ReportsWithAnEmptyChainOrALooseItemCutNothing) {
    LevelRig rig(world);
    rig.frames(1);
    rig.gm->StartGame_M();
    auto items = rig.chain("AB");
    eng::GameObject* loose = world.createObject("Loose");

    rig.ia->RemoveCups(loose); // not in the chain
    // A frame between the reports keeps the one-cut-per-frame guard from deciding the next result.
    rig.frames(1);
    EXPECT_EQ(rig.chainNames(), "AB");
    // The variant without failure empties the chain and lets play go on, which sets up the
    // empty-chain report below.
    rig.ia->RemoveCups2(items[0]);
    EXPECT_EQ(rig.chainNames(), "");
    rig.frames(1);
    rig.ia->RemoveCups(loose); // empty chain: no failure either
    // Longer than the one-second failure delay, so a failure wrongly started by the empty chain
    // would show its panel.
    rig.runUntil(world.time().gameTime + 1.5);
    EXPECT_FALSE(rig.panel("Fail")->activeSelf());
    EXPECT_TRUE(rig.follower->follow);
    // The single effect belongs to the one real cut; neither report of the loose object may create
    // another.
    EXPECT_EQ(rig.fxInstances().size(), 1u);
}

struct SoundCase {
    const char* name;
    std::vector<std::string> before; // menu operations pressed first
    int stored;                      // "sound" written just before the switch; -1: as it is
    float volume;
    bool sourceOn;
    // Expected preferences after the switch. In these cases "audio" ends at 1 when the switch
    // mutes and at 0 otherwise.
    int sound, audio;
    bool settingpanel, music, controllerSound, clickHeard;
};

void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.name; }

class SoundSwitchTest : public FlowTest, public ::testing::WithParamInterface<SoundCase> {};

TEST_P(SoundSwitchTest, FlipsTheStoredValueAndTheVolumeOnlyBeforePlay) {
    const SoundCase& c = GetParam();
    LevelRig rig(world);
    rig.frames(1);
    for (const auto& op : c.before)
        ASSERT_TRUE(call(*rig.menu, op)) << op;
    // Written after the first frame because the menu's start stores 1 and would overwrite an
    // earlier value.
    if (c.stored >= 0) world.prefs().setInt("sound", c.stored);
    // Earlier presses may have clicked, so the count below covers the switch under test alone.
    rig.backend().clearHistory();

    ASSERT_TRUE(call(*rig.menu, "audisoundON"));
    EXPECT_EQ(world.audio().listenerVolume(), c.volume);
    EXPECT_EQ(rig.cueSource->enabled(), c.sourceOn);
    EXPECT_EQ(world.prefs().getInt("sound"), c.sound);
    EXPECT_EQ(world.prefs().getInt("audio"), c.audio);
    EXPECT_EQ(rig.panel("settingpanel")->activeSelf(), c.settingpanel);
    EXPECT_EQ(rig.panel("MUSIC")->activeSelf(), c.music);
    EXPECT_EQ(rig.soundObj->activeSelf(), c.controllerSound);
    EXPECT_EQ(rig.plays("click"), c.clickHeard ? 1 : 0);
}

// Mute takes "sound" from 1 to 0. UnmuteDuringPlay stores 1 again but leaves volume 0 and the
// source off until something else applies it. A stored 7 counts as not on: sound comes back, but
// the 7 stays.
INSTANTIATE_TEST_SUITE_P(
    Menu, SoundSwitchTest,
    ::testing::Values(
        SoundCase{"Mute", {}, -1, 0.0f, false, 0, 1, true, false, false, false},
        SoundCase{"UnmuteBeforePlay", {"audisoundON"}, -1, 1.0f, true, 1, 0, false, true, true, true},
        SoundCase{
            "UnmuteDuringPlay", {"M_StartButton", "audisoundON"}, -1, 0.0f, false, 1, 0, false, true, true, false},
        SoundCase{"UnknownStoredValue", {}, 7, 1.0f, true, 7, 0, false, true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlowTest, PauseFreezesAndSilencesResumeAppliesTheStoredSound) {
    for (bool muteInPanel : {false, true}) {
        SCOPED_TRACE(muteInPanel ? "muted in the panel" : "sound left on");
        // Each pass gets its own world, so time scale, volume and preferences from the first pass
        // can't leak into the second.
        eng::World w(CHAINRUNNER_ASSET_DIR);
        LevelRig rig(w);
        rig.frames(1);
        rig.menu->M_StartButton();
        // Gives the source a clip, so that its removal on resume with sound can be seen.
        rig.cueSource->setClip(rig.cues->Clappingsound);
        const int adsBefore = rig.ads->interstitialCalls();

        rig.menu->SettingPanel();
        EXPECT_EQ(w.timeScale(), 0.0f);
        EXPECT_EQ(w.audio().listenerVolume(), 0.0f);
        EXPECT_FALSE(rig.cueSource->enabled());
        EXPECT_FALSE(rig.ia->enabled());
        EXPECT_FALSE(rig.follower->follow);
        EXPECT_TRUE(rig.panel("SettPanel")->activeSelf());
        EXPECT_EQ(rig.ads->interstitialCalls(), adsBefore + 1);
        rig.frames(3);
        // The pause has already silenced everything, so this press changes what resume will find
        // stored, not what is heard now.
        if (muteInPanel) rig.menu->audisoundON();

        eng::log().clear();
        rig.menu->ResumePlay();
        ASSERT_FALSE(eng::log().lines().empty());
        // ResumePlay logs the stored sound value first. Without the mute it is still "1": pausing
        // silences the output without touching the preference, which is how resume knows what to
        // restore.
        EXPECT_EQ(eng::log().lines().front(), muteInPanel ? "0" : "1");
        EXPECT_FALSE(rig.panel("SettPanel")->activeSelf());
        EXPECT_EQ(w.timeScale(), 1.0f);
        EXPECT_TRUE(rig.ia->enabled());
        EXPECT_TRUE(rig.follower->follow);
        EXPECT_EQ(w.audio().listenerVolume(), muteInPanel ? 0.0f : 1.0f);
        EXPECT_EQ(rig.cueSource->enabled(), !muteInPanel);
        if (!muteInPanel) {
            EXPECT_EQ(rig.cueSource->clip, nullptr) << "resume with sound clears the clip";
        }
    }
}

TEST_F(FlowTest, TheNextMenuStartTurnsSoundBackOn) {
    LevelRig rig(world);
    rig.frames(1);
    rig.menu->audisoundON();
    ASSERT_EQ(world.prefs().getInt("sound"), 0);
    ASSERT_EQ(world.audio().listenerVolume(), 0.0f);

    world.destroy(&rig.menu->gameObject());
    // Lets the old menu's destruction finish before its successor arrives.
    rig.frames(1);
    // Time is frozen as if the scene had been left while paused. The new menu must restore it as
    // soon as it is added, before any frame runs; the sound reset is checked after its first
    // frame.
    world.setTimeScale(0);
    MainManu* next = rig.addMenu();
    EXPECT_EQ(world.timeScale(), 1.0f);
    EXPECT_EQ(MainManu::inst.get(), next);
    rig.frames(1);
    EXPECT_EQ(world.prefs().getInt("sound"), 1);
    EXPECT_EQ(world.audio().listenerVolume(), 1.0f);
    EXPECT_TRUE(rig.cueSource->enabled());
}

TEST_F(FlowTest, InterstitialPacingCountsTheRightPresses) {
    LevelRig rig(world);
    rig.frames(1);
    // The presses run in this order on one menu, and each builds on the state left by the one
    // before. Reordering them can change the panel checks at the end.
    const std::pair<const char*, int> presses[] = {
        {"M_StartButton", 1},
        {"selectionHandsPanel", 0},
        {"selectionHandsPanelclose", 1},
        {"SettingPanel", 1},
        {"closepanel", 0},
        {"lvlSelectionPanel", 1},
        {"ExistPanel", 0},
        {"No", 0},
        {"privacyPolicy", 0},
        {"WatchVideo", 0},
        {"MainManuButton", 1},
    };
    for (auto [op, delta] : presses) {
        // Taken afresh for each press, so an extra request is blamed on the operation that made it
        // and not carried to the next.
        const int before = rig.ads->interstitialCalls();
        ASSERT_TRUE(call(*rig.menu, op)) << op;
        EXPECT_EQ(rig.ads->interstitialCalls() - before, delta) << op;
    }
    EXPECT_TRUE(rig.privacy->activeSelf()) << "privacyPolicy shows the facade's dialog";
    EXPECT_FALSE(rig.panel("Mainmanu")->activeSelf());
    EXPECT_TRUE(rig.panel("levelseletionpanel")->activeSelf());
}

// The ways a cue treats the source. OneShot plays over it and keeps its clip; the Set kinds
// replace the clip and then start it, start it only when idle, or stop it; Stop keeps the clip.
enum class Kind { OneShot, SetAndPlay, SetAndPlayIfIdle, Stop, SetAndStop };
struct CueCase {
    const char* cue;
    // A pointer to member, because the table is built before any AudioScript exists; the test
    // applies it to the rig's instance to get the actual clip.
    eng::ClipRef AudioScript::*clip; // nullptr for StopAudio
    Kind kind;
};

void PrintTo(const CueCase& c, std::ostream* os) { *os << c.cue; }

class CueTest : public FlowTest, public ::testing::WithParamInterface<CueCase> {};

TEST_P(CueTest, PlaysByItsKindOnIdleAndBusySource) {
    const CueCase& c = GetParam();
    LevelRig rig(world);
    rig.frames(1);
    // One second of silence: 8000 mono samples at 8000 per second. No frame runs between starting
    // it and checking, so it can't end by itself.
    const eng::ClipRef busy = eng::makeAudioClip("busy", 8000, 1, std::vector<std::int16_t>(8000));
    const eng::ClipRef mine = c.clip ? rig.cues->*c.clip : nullptr;

    for (bool wasPlaying : {false, true}) {
        SCOPED_TRACE(wasPlaying ? "busy source" : "idle source");
        rig.cueSource->setClip(busy);
        rig.cueSource->play();
        // The idle pass starts and stops the source rather than leaving it untouched, so both
        // passes begin with the same clip and differ only in whether it is playing.
        if (!wasPlaying) rig.cueSource->stop();
        // Removes the start of the busy clip, leaving just what the cue plays.
        rig.backend().clearHistory();

        ASSERT_TRUE(call(*rig.cues, c.cue));
        std::vector<std::string> played;
        for (const auto& r : rig.backend().history())
            played.push_back(r.clip);
        const std::vector<std::string> once{mine ? mine->name : std::string()};
        switch (c.kind) {
        case Kind::OneShot:
            EXPECT_EQ(rig.cueSource->clip, busy);
            EXPECT_EQ(rig.cueSource->isPlaying(), wasPlaying);
            EXPECT_EQ(played, once);
            break;
        case Kind::SetAndPlay:
            EXPECT_EQ(rig.cueSource->clip, mine);
            EXPECT_TRUE(rig.cueSource->isPlaying());
            EXPECT_EQ(played, once);
            break;
        // On a busy source the clip is swapped and the source still counts as playing, but no new
        // sound reaches the backend, so the history stays empty.
        case Kind::SetAndPlayIfIdle:
            EXPECT_EQ(rig.cueSource->clip, mine);
            EXPECT_TRUE(rig.cueSource->isPlaying());
            EXPECT_EQ(played, wasPlaying ? std::vector<std::string>{} : once);
            break;
        case Kind::Stop:
            EXPECT_EQ(rig.cueSource->clip, busy);
            EXPECT_FALSE(rig.cueSource->isPlaying());
            EXPECT_TRUE(played.empty());
            break;
        case Kind::SetAndStop:
            EXPECT_EQ(rig.cueSource->clip, mine);
            EXPECT_FALSE(rig.cueSource->isPlaying());
            EXPECT_TRUE(played.empty());
            break;
        }
    }
}

// Shared by the per-cue test and the muted-source test below, so a cue added here is checked in
// both.
const CueCase kCues[] = {
    {"PlayClickSound", &AudioScript::clickClip, Kind::OneShot},
    {"PlaySound", &AudioScript::playbtn, Kind::OneShot},
    {"PlayLevelComplete", &AudioScript::levelCompleteClip, Kind::SetAndPlay},
    {"PlayLevelFailed", &AudioScript::levelFailed, Kind::SetAndPlayIfIdle},
    {"MainManu", &AudioScript::mainmanu, Kind::SetAndPlayIfIdle},
    {"Coffeefill", &AudioScript::coffeefill, Kind::SetAndPlayIfIdle},
    {"Diamondsound", &AudioScript::diamondsound, Kind::SetAndPlayIfIdle},
    {"ZZerolife", &AudioScript::zeroLife, Kind::SetAndPlayIfIdle},
    {"CapCup", &AudioScript::Capcup, Kind::SetAndPlayIfIdle},
    {"Coffeesound", &AudioScript::coffee, Kind::SetAndPlayIfIdle},
    {"tagsound", &AudioScript::tag, Kind::SetAndPlayIfIdle},
    {"pickcup", &AudioScript::pickcupSound, Kind::SetAndPlayIfIdle},
    {"Brokersound", &AudioScript::Hardlesound, Kind::SetAndPlayIfIdle},
    {"Handsound", &AudioScript::Hand, Kind::SetAndPlayIfIdle},
    {"clappingSound", &AudioScript::Clappingsound, Kind::SetAndPlay},
    {"StopAudio", nullptr, Kind::Stop},
    {"Handle", &AudioScript::handlecap, Kind::SetAndStop},
};

INSTANTIATE_TEST_SUITE_P(Cues, CueTest, ::testing::ValuesIn(kCues),
                         [](const auto& info) { return std::string(info.param.cue); });

TEST_F(FlowTest, WithTheSourceSwitchedOffEveryCueIsSilent) {
    LevelRig rig(world);
    rig.frames(1);
    // Muting disables the source, not just the volume, so the cues must cope with a component that
    // can't play.
    rig.menu->audisoundON(); // mute
    rig.backend().clearHistory();
    eng::log().clear();
    for (const CueCase& c : kCues)
        EXPECT_TRUE(call(*rig.cues, c.cue)) << c.cue;
    EXPECT_TRUE(rig.backend().history().empty());
    EXPECT_FALSE(rig.cueSource->isPlaying());
    EXPECT_TRUE(eng::log().lines().empty()) << "no cue fails";
}

TEST_F(FlowTest, WithoutAFacadeTheCallersCarryOn) {
    LevelRig rig(world, RigOptions{.withAds = false});
    rig.frames(1);
    // Looking up a missing facade logs this line and returns null; the callers have to go on
    // without it.
    EXPECT_TRUE(eng::log().contains("Cannot Find Object with AdsPlugin Attached............."));
    // The menu's start went on past the banner request.
    EXPECT_FALSE(rig.panel("settingpanel")->activeSelf());
    EXPECT_EQ(world.audio().listenerVolume(), 1.0f);

    rig.menu->M_StartButton();
    EXPECT_TRUE(rig.gm->StartGame);
    EXPECT_TRUE(rig.panel("Pause")->activeSelf());
    rig.gm->LevelComplete();
    // Just past the six-second delay, so the completion panel must open even though there is
    // nobody to take the ad request.
    rig.runUntil(world.time().gameTime + 6.1);
    EXPECT_TRUE(rig.panel("com")->activeSelf());
}

TEST_F(FlowTest, AccessorRegistersTheFirstLiveFacadeFound) {
    EXPECT_EQ(AdsPluginScript::Instance(world), nullptr);
    eng::GameObject* first = world.createObject("Ads1");
    auto* a = first->addComponent<AdsPluginScript>();
    auto* b = world.createObject("Ads2")->addComponent<AdsPluginScript>();
    EXPECT_EQ(AdsPluginScript::Instance(world), a);
    (void)b;
    world.destroy(first);
    // Destruction takes effect in the frame, after which the reference held by the accessor is
    // dead and the next call has to search again.
    world.frame(1.0 / 60.0);
    EXPECT_EQ(AdsPluginScript::Instance(world), b) << "a destroyed facade is replaced by the next one found";
}

} // namespace
} // namespace chainrunner::test

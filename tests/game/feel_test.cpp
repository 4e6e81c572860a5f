// What the player sees around the rules, in the shipped levels: the effects of cuts and joins,
// coins flying to the counter, the runner's poses, the podium's band labels, the progress bar
// and the win panel's count-up. None of it may touch the game's state.
#include "game/autoplayer.h"
#include "game/camera_rig.h"
#include "game/diamondpick.h"
#include "game/effects.h"
#include "game/finish_show.h"
#include "game/game_types.h"
#include "game/hud.h"
#include "game/ia.h"
#include "game/money_stacking.h"
#include "game/run_cycle.h"
#include "platform/audio_system.h"
#include "platform/game_object.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/render_components.h"
#include "platform/ui.h"
#include "platform/world.h"
#include "tests/game/build_list_test.h"
#include "ui/level_context.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace chainrunner::test {
namespace {

class Feel : public BuildListTest {
protected:
    void TearDown() override {
        for (const std::string& line : eng::log().lines())
            EXPECT_NE(line.rfind("error in ", 0), 0u) << line;
    }
    void play(double seconds, bool steer = true) {
        for (int i = 0; i < static_cast<int>(seconds * 60 + 0.5); ++i) {
            if (steer) pilot.step(w, 1.0 / 60);
            w.frame(1.0 / 60);
        }
    }
    template <class T> std::vector<T*> all() const {
        std::vector<T*> out;
        for (eng::Component* c : w.components())
            if (auto* t = dynamic_cast<T*>(c); t && t->isActiveAndEnabled()) out.push_back(t);
        return out;
    }
    std::vector<std::string> popupWords() const {
        std::vector<std::string> out;
        for (Popup* p : all<Popup>())
            if (auto* mr = p->gameObject().getComponent<eng::MeshRenderer>())
                out.push_back(mr->sharedMaterial->texture);
        return out;
    }
    eng::Text& text(const std::string& path) {
        eng::GameObject* o = w.findPath(path);
        EXPECT_NE(o, nullptr) << path;
        return *o->getComponent<eng::Text>();
    }

    Autoplayer pilot;
};

TEST_F(Feel, ACutSendsLookAlikesTumblingWithACountAndAShakeAndTheyFadeAway) {
    ASSERT_TRUE(load("1"));
    play(8.0);
    IA& ia = *IA::inst;
    ASSERT_GE(ia.Cups.size(), 8u);
    const std::size_t before = ia.Cups.size();
    const std::size_t k = before - 5;
    ia.RemoveCups2(ia.Cups[k].get());
    EXPECT_EQ(ia.Cups.size(), k);
    const auto tumblers = all<Tumbler>();
    ASSERT_EQ(tumblers.size(), 5u);
    for (Tumbler* t : tumblers) {
        // Copies of the looks only: nothing a trigger or the chain could see.
        eng::GameObject& o = t->gameObject();
        EXPECT_EQ(o.tag(), "Untagged");
        EXPECT_EQ(o.getComponentInChildren<eng::Collider>(true), nullptr);
        EXPECT_EQ(o.getComponentInChildren<Diamondpick>(true), nullptr);
        EXPECT_NE(o.getComponentInChildren<eng::MeshRenderer>(), nullptr);
    }
    const auto words = popupWords();
    EXPECT_NE(std::find(words.begin(), words.end(), "text:-5"), words.end());
    EXPECT_GT(CameraRig::shakeLevel(w), 0.4f);

    // Frozen while paused, gone after a second and a half of play.
    const glm::vec3 at = tumblers[0]->transform().position();
    w.setTimeScale(0.0f);
    play(0.5, false);
    EXPECT_EQ(tumblers[0]->transform().position(), at);
    w.setTimeScale(1.0f);
    play(1.5, false);
    EXPECT_TRUE(all<Tumbler>().empty());
}

TEST_F(Feel, JoiningCupsPopBackToTheirOwnSizeAndSayPlusOne) {
    ASSERT_TRUE(load("1"));
    // The template's rest scales of a loose cup's looks.
    eng::GameObject* loose = w.findPath("Items/Cup5");
    ASSERT_NE(loose, nullptr);
    std::vector<glm::vec3> rest;
    for (eng::GameObject* c : loose->transform().children())
        rest.push_back(c->transform().localScale());
    bool sawPlusOne = false;
    const Diamondpick* cup = loose->getComponent<Diamondpick>();
    for (int i = 0; i < 600 && !(sawPlusOne && cup->AddedInBodyParts); ++i) {
        play(1.0 / 60);
        const auto words = popupWords();
        sawPlusOne = sawPlusOne || std::find(words.begin(), words.end(), "text:+1") != words.end();
    }
    EXPECT_TRUE(sawPlusOne) << IA::inst->Cups.size() << " cups, " << all<Popup>().size() << " popups";
    ASSERT_TRUE(cup->AddedInBodyParts);
    // Pop it again mid-pop: the looks still settle exactly where they rest.
    Squash::on(*loose).pop(0.5f);
    play(0.1);
    Squash::on(*loose).pop(0.5f);
    play(1.0);
    std::size_t i = 0;
    for (eng::GameObject* c : loose->transform().children())
        if (i < rest.size()) {
            EXPECT_EQ(c->transform().localScale(), rest[i++]) << c->name();
        }
}

TEST_F(Feel, ATrackCoinFliesToTheCounterWhileTheReleasedObjectStaysPut) {
    ASSERT_TRUE(load("1"));
    eng::GameObject* cash = w.findPath("Pickups/Cash4");
    ASSERT_NE(cash, nullptr);
    eng::GameObject* bill = &cash->transform().child(0).gameObject();
    int landed = 0;
    const eng::Connection heard = levelContext(w).coinLanded.connect([&landed] { ++landed; });
    for (int i = 0; i < 60 * 20 && cash->activeSelf(); ++i)
        play(1.0 / 60);
    ASSERT_FALSE(cash->activeSelf()) << "a chained cup should have collected the coin";
    ASSERT_TRUE(bill->activeSelf());
    EXPECT_EQ(bill->transform().parent(), nullptr);
    const glm::vec3 released = bill->transform().position();
    eng::GameObject* look = &bill->transform().child(0).gameObject();
    play(0.2);
    EXPECT_GT(glm::length(look->transform().position() - released), 0.3f) << "the look should be on its way";
    play(1.0);
    EXPECT_FALSE(look->activeSelf());
    EXPECT_GT(landed, 0);
    // The counter it flew to counts every coin that landed there.
    EXPECT_EQ(text("Canvas/Gameplay/Coins/Tally/Count").text, std::to_string(landed));
    // The released object itself never moved from where the pickup left it (it bobs in place).
    EXPECT_NEAR(bill->transform().position().x, released.x, 1e-4f);
    EXPECT_NEAR(bill->transform().position().z, released.z, 1e-4f);
}

TEST_F(Feel, TheRunnerRunsCheersAtTheFinishAndNeverMovesItsHolder) {
    ASSERT_TRUE(load("1"));
    RunCycle* cycle = IA::inst->gameObject().getComponent<RunCycle>();
    ASSERT_NE(cycle, nullptr);
    eng::GameObject* leg = w.findPath("Player/Holder/LegL");
    ASSERT_NE(leg, nullptr);
    play(3.0);
    EXPECT_EQ(cycle->pose(), RunCycle::Pose::Run);
    const glm::quat a = leg->transform().localRotation();
    play(0.3);
    EXPECT_GT(std::abs(glm::dot(a, leg->transform().localRotation()) - 1.0f), 1e-4f) << "the legs swing";
    // The holder's local x is exactly the steering value.
    const float steer = IA::inst->_playerLRMovementSlider->value();
    EXPECT_FLOAT_EQ(IA::inst->PlayerHolderActual->transform().localPosition().x, steer);
    for (int s = 0; s < 60 && cycle->pose() != RunCycle::Pose::Cheer; ++s)
        play(1.0);
    EXPECT_EQ(cycle->pose(), RunCycle::Pose::Cheer);
}

TEST_F(Feel, TheRunnerStumblesWhenTheLastCupIsKnockedOff) {
    ASSERT_TRUE(load("1"));
    play(8.0);
    IA& ia = *IA::inst;
    ASSERT_FALSE(ia.Cups.empty());
    ia.RemoveCups(ia.Cups[0].get());
    play(1.0, false);
    RunCycle* cycle = ia.gameObject().getComponent<RunCycle>();
    EXPECT_EQ(cycle->pose(), RunCycle::Pose::Stumble);
    // Pitched forward: the head has come down.
    EXPECT_LT(w.findPath("Player/Holder/Head")->transform().localPosition().y, 1.2f);
}

TEST_F(Feel, ThePodiumCarriesTheBandsAndTheWinPanelCountsUpToTheAward) {
    EXPECT_EQ(bandLabel(0, 0), "0");
    EXPECT_EQ(bandLabel(1, 24), "1-24");
    ASSERT_TRUE(load("1"));
    PodiumLabels* labels = all<PodiumLabels>().at(0);
    play(0.5);
    EXPECT_EQ(labels->labelOf("Step1"), "0-59");
    EXPECT_EQ(labels->labelOf("Step5"), "400+");

    LevelProgress* bar = all<LevelProgress>().at(0);
    for (int s = 0; s < 60 && Autoplayer::levelState(w) != "complete"; ++s) {
        const float p = bar->progress();
        play(1.0);
        if (Autoplayer::levelState(w) == "playing") {
            EXPECT_GE(bar->progress(), p);
        }
    }
    ASSERT_EQ(Autoplayer::levelState(w), "complete");
    EXPECT_GT(bar->progress(), 0.95f);
    FinishShow* show = all<FinishShow>().at(0);
    EXPECT_TRUE(show->landed());
    // The award label keeps the plain number; the shown one counts up to it.
    const std::string award = text("Canvas/com/Card/Award").text;
    ASSERT_FALSE(award.empty());
    EXPECT_NE(text("Canvas/com/Card/Shown").text, award);
    play(2.0, false);
    EXPECT_EQ(text("Canvas/com/Card/Shown").text, award);
    EXPECT_EQ(text("Canvas/com/Card/Cups").text, "CUPS KEPT  " + std::to_string(IA::inst->Cups.size()));
}

TEST_F(Feel, AJewelLevelsWinPanelShowsTheScoreItsStackReads) {
    ASSERT_TRUE(load("11"));
    for (int s = 0; s < 70 && Autoplayer::levelState(w) != "complete"; ++s)
        play(1.0);
    ASSERT_EQ(Autoplayer::levelState(w), "complete");
    const MoneyStacking* stack = all<MoneyStacking>().at(0);
    ASSERT_EQ(stack->scoreSource, ScoreSource::GameManager);
    EXPECT_GT(stack->runScore(), 0);
    EXPECT_EQ(text("Canvas/com/Card/Score").text, "SCORE  " + std::to_string(stack->runScore()));
    EXPECT_EQ(text("Canvas/com/Card/Cups").text.rfind("JEWELS KEPT", 0), 0u);
}

} // namespace
} // namespace chainrunner::test

namespace chainrunner::test {
namespace {

TEST_F(Feel, TheHudsChainCounterFollowsJoinsAndCuts) {
    ASSERT_TRUE(load("1"));
    eng::Text& chain = text("Canvas/Gameplay/Chain/Value");
    play(0.5, false);
    EXPECT_EQ(chain.text, "0");
    for (int i = 0; i < 40 && IA::inst->Cups.size() < 6; ++i) {
        play(0.25);
        ASSERT_EQ(chain.text, std::to_string(IA::inst->Cups.size())) << "at " << i * 0.25 << " s";
    }
    ASSERT_GE(IA::inst->Cups.size(), 6u);
    // A cut three from the end, as a hurdle makes it.
    const std::size_t before = IA::inst->Cups.size();
    IA::inst->RemoveCups2(IA::inst->Cups[before - 3].get());
    EXPECT_EQ(chain.text, std::to_string(before - 3));
    play(0.1);
    EXPECT_EQ(chain.text, std::to_string(IA::inst->Cups.size()));
}

} // namespace
} // namespace chainrunner::test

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
#include "platform/prefs.h"
#include "platform/render_components.h"
#include "platform/scene_loader.h"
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
    // The balance starts without the award and takes it in once the award has counted up.
    const int coins = w.prefs().getInt("coins");
    EXPECT_EQ(text("Canvas/com/Card/Balance").text, "BALANCE  " + std::to_string(coins - std::stoi(award)));
    play(2.0, false);
    EXPECT_EQ(text("Canvas/com/Card/Shown").text, award);
    EXPECT_EQ(text("Canvas/com/Card/Balance").text, "BALANCE  " + std::to_string(coins));
    // A video paying the award once more (the store takes it, the award label shows the double):
    // the balance counts on to the new one.
    const int paid = std::stoi(award);
    w.prefs().setInt("coins", coins + paid);
    text("Canvas/com/Card/Award").text = std::to_string(2 * paid);
    play(0.1, false);
    EXPECT_NE(text("Canvas/com/Card/Balance").text, "BALANCE  " + std::to_string(coins + paid));
    play(1.0, false);
    EXPECT_EQ(text("Canvas/com/Card/Balance").text, "BALANCE  " + std::to_string(coins + paid));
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

// The finish pays visibly: each theme has its own podium, the band labels stay clear of where
// the pile lands, the chain pours into the pile before it moves, and the pile's size follows the
// score.
TEST_F(Feel, TheFinishPoursTheChainIntoAPileThatGrowsWithTheScoreOnTheThemesPodium) {
    EXPECT_EQ(podiumStyleForGround("ground_green"), "stairs");
    EXPECT_EQ(podiumStyleForGround("ground_sand"), "towers");
    EXPECT_EQ(podiumStyleForGround("ground_candy"), "cake");
    EXPECT_EQ(podiumStyleForGround(""), "stairs");
    for (const auto& [level, style] :
         std::vector<std::pair<std::string, std::string>>{{"1", "stairs"}, {"4", "towers"}, {"7", "cake"}}) {
        SCOPED_TRACE(level);
        ASSERT_TRUE(load(level));
        play(0.2);
        PodiumLabels* labels = all<PodiumLabels>().at(0);
        EXPECT_EQ(labels->styleUsed(), style);
        FinishShow* show = all<FinishShow>().at(0);
        MoneyStacking* stack = all<MoneyStacking>().at(0);
        // At its largest the pile (about 1.2 x 0.8 at scale 1) keeps off every label.
        const glm::vec3 big = show->pileScaleFor(100000);
        EXPECT_GT(big.x, 1.5f);
        EXPECT_GT(show->pileScaleFor(300).y, show->pileScaleFor(100).y);
        for (const CustomStackingS& band : stack->customStackings)
            for (const auto& spot : band.positions) {
                const glm::vec3 p = spot->transform().position();
                for (eng::GameObject* c : labels->transform().children()) {
                    if (c->name().rfind("Label ", 0) != 0) continue;
                    const glm::vec3 q = c->transform().position();
                    const glm::vec3 size = c->transform().lossyScale(); // x wide, y deep (lying flat)
                    const bool apartX = std::abs(p.x - q.x) >= 0.6f * big.x + 0.5f * size.x - 0.05f;
                    const bool apartZ = std::abs(p.z - q.z) >= 0.4f * big.z + 0.5f * size.y - 0.05f;
                    EXPECT_TRUE(apartX || apartZ) << c->name() << " under the pile at " << spot->name();
                }
            }
        const auto finished = [] {
            const IA* ia = IA::inst.get();
            return ia && ia->lastbuildcamera && ia->lastbuildcamera->activeInHierarchy();
        };
        for (int s = 0; s < 600 && !finished(); ++s)
            play(0.1);
        ASSERT_TRUE(finished());
        const std::size_t chain = IA::inst->Cups.size();
        ASSERT_GT(chain, 0u);
        play(2.4, false); // before the pile leaves for its step
        EXPECT_EQ(show->poured(), static_cast<int>(chain));
        for (const auto& cup : IA::inst->Cups)
            EXPECT_FALSE(cup->activeSelf()) << "poured into the pile";
        EXPECT_EQ(IA::inst->Cups.size(), chain) << "the chain still counts them";
        const glm::vec3 grown = stack->money->transform().localScale();
        EXPECT_NEAR(grown.x, show->pileScaleFor(stack->runScore()).x, 1e-3f);
        EXPECT_GT(grown.y, 1.2f);
        play(4.0, false);
        EXPECT_TRUE(show->landed());
    }
}

// A level can choose its podium's look in its file; a look that does not exist fails the file.
TEST_F(Feel, APodiumStyleIsReadFromTheSceneFileAndCheckedThere) {
    const auto load = [this](const std::string& style, std::string* error) {
        const std::string text = R"({"objects": [{"name": "Podium", "components": [
          {"type": "PodiumLabels", "style": )" +
                                 style + R"(}], "children": [
          {"name": "Step1", "position": [0, 0.2, -8], "scale": [6, 0.4, 2.6], "components": [{"type": "MeshRenderer"}]},
          {"name": "Step2", "position": [0, 0.4, -10.6], "scale": [6, 0.8, 2.6], "components": [{"type": "MeshRenderer"}]},
          {"name": "Step3", "position": [0, 0.6, -13.2], "scale": [6, 1.2, 2.6], "components": [{"type": "MeshRenderer"}]},
          {"name": "Spot1"}, {"name": "Spot2"}, {"name": "Spot3"}]}]})";
        eng::StagedScene staged;
        const bool ok = eng::SceneLoader::loadText(w, text, "podium.json", staged, error);
        if (ok) w.adopt(std::move(staged));
        return ok;
    };
    std::string error;
    ASSERT_TRUE(load(R"("towers")", &error)) << error;
    w.frame(1.0 / 60);
    const auto* labels = w.findPath("Podium")->getComponent<PodiumLabels>();
    EXPECT_EQ(labels->styleUsed(), "towers");
    // Towers stand left and right in turn, the last in the middle; each spot is on its tower.
    EXPECT_LT(w.findPath("Podium/Step1")->transform().position().x, 0.0f);
    EXPECT_FLOAT_EQ(w.findPath("Podium/Step3")->transform().position().x, 0.0f);
    const glm::vec3 top = w.findPath("Podium/Step2")->transform().position();
    const glm::vec3 spot = w.findPath("Podium/Spot2")->transform().position();
    EXPECT_FLOAT_EQ(spot.x, top.x);
    EXPECT_NEAR(spot.y, top.y * 2.0f, 1e-4f) << "on the top";
    EXPECT_FALSE(load(R"("pyramid")", &error));
    EXPECT_NE(error.find("expected auto, stairs, towers or cake"), std::string::npos) << error;
}

// Every hand skin looks in play as its picture in the shop does: the glove's colour and its
// band's in the grid, in the price dialog and on both hands, and a glove big enough to read.
TEST_F(Feel, EverySkinInPlayMatchesItsPicturesInTheShop) {
    const auto image = [this](const std::string& path) {
        eng::GameObject* o = w.findPath(path);
        EXPECT_NE(o, nullptr) << path;
        const auto* img = o ? o->getComponent<eng::Image>() : nullptr;
        return img ? img->color : glm::vec4(-1.0f);
    };
    ASSERT_TRUE(load("Main Manu"));
    std::vector<std::pair<glm::vec4, glm::vec4>> shop;
    for (int k = 0; k < 8; ++k) {
        const std::string n = std::to_string(k);
        const std::string grid = "Canvas/handselectionPanel/Card/Skin" + n + "/Picture/Glove/";
        const std::string dialog = "Canvas/handselectionPanel/purchaseSkinDialogue/Card/Picture/Skin" + n + "/";
        EXPECT_EQ(image(grid + "Palm"), image(dialog + "Palm")) << "skin " << k;
        EXPECT_EQ(image(grid + "Band"), image(dialog + "Band")) << "skin " << k;
        EXPECT_NE(image(grid + "Palm"), image(grid + "Band")) << "skin " << k;
        shop.emplace_back(image(grid + "Palm"), image(grid + "Band"));
        // Nothing is laid over a locked skin's picture to dim it.
        if (eng::GameObject* locked = w.findPath("Canvas/handselectionPanel/Card/Skin" + n + "/Locked")) {
            if (const auto* img = locked->getComponent<eng::Image>()) {
                EXPECT_EQ(img->color.a, 0.0f) << k;
            }
        }
    }
    ASSERT_TRUE(load("1"));
    for (int k = 0; k < 8; ++k)
        for (const char* hand : {"HandL", "HandR"}) {
            const std::string base = std::string("Player/Holder/") + hand + "/Skin" + std::to_string(k) + "/";
            eng::GameObject* glove = w.findPath(base + "Glove");
            eng::GameObject* band = w.findPath(base + "Band");
            ASSERT_TRUE(glove && band) << base;
            const auto colour = [](eng::GameObject* o) {
                return o->getComponent<eng::MeshRenderer>()->currentMaterial().color;
            };
            EXPECT_EQ(colour(glove), shop[static_cast<std::size_t>(k)].first) << base;
            EXPECT_EQ(colour(band), shop[static_cast<std::size_t>(k)].second) << base;
            EXPECT_GE(glove->transform().localScale().x, 0.4f) << base << ": reads at play size";
        }
}

TEST_F(Feel, ATrackCoinLandsOnItsCounterWhereTheHudDrawsItOnEveryScreenShape) {
    struct Screen {
        glm::ivec2 size;
        glm::vec2 safe; // notch and home bar, screen pixels
    };
    const Screen screens[] = {
        {{720, 1280}, {0, 0}}, {{1080, 2340}, {0, 0}}, {{1536, 2048}, {0, 0}}, {{1080, 2340}, {132, 102}}};
    for (const Screen& screen : screens) {
        const std::string shape = std::to_string(screen.size.x) + "x" + std::to_string(screen.size.y);
        w.ui().setCanvasSize({1080, 1920}); // as the game sets it
        w.ui().setScreenSize(screen.size);
        w.ui().setSafeArea(screen.safe.x, screen.safe.y);
        ASSERT_TRUE(load("1"));
        int landed = 0;
        const eng::Connection heard = levelContext(w).coinLanded.connect([&landed] { ++landed; });
        for (int i = 0; i < 60 * 30 && landed == 0; ++i)
            play(1.0 / 60);
        ASSERT_GT(landed, 0) << shape << ": no coin reached the counter";
        const eng::RectTransform* counter =
            w.findPath("Canvas/Gameplay/Coins/Tally")->getComponent<eng::RectTransform>();
        const glm::vec2 centre = (counter->rect().min + counter->rect().max) * 0.5f;
        int checked = 0;
        for (FlyToCounter* f : all<FlyToCounter>()) {
            if (!f->arrived()) continue;
            // The look's last place, as the camera of this frame draws it.
            const glm::vec3 at = f->transform().child(0).position();
            glm::vec2 drawn;
            ASSERT_TRUE(worldToCanvas(w, at, w.ui().canvasSize(), drawn));
            EXPECT_NEAR(drawn.x, centre.x, 3.0f) << shape;
            EXPECT_NEAR(drawn.y, centre.y, 3.0f) << shape;
            ++checked;
        }
        EXPECT_EQ(checked, landed) << shape;
    }
}

TEST_F(Feel, TheChainPillShowsAJewelInTheJewelLevelsAndLinksInTheCupLevels) {
    int jewelLevels = 0;
    for (int level = 1; level <= 30; ++level) {
        ASSERT_TRUE(load(std::to_string(level)));
        play(0.1, false);
        const bool jewels = MoneyStacking::instance->scoreSource == ScoreSource::GameManager;
        jewelLevels += jewels;
        const std::string at = "level " + std::to_string(level);
        EXPECT_EQ(w.findPath("Canvas/Gameplay/Chain/Icon/Gem")->activeInHierarchy(), jewels) << at;
        EXPECT_EQ(w.findPath("Canvas/Gameplay/Chain/Icon/Link1")->activeInHierarchy(), !jewels) << at;
        EXPECT_EQ(w.findPath("Canvas/Gameplay/Chain/Icon/Link2")->activeInHierarchy(), !jewels) << at;
        // and it says what the score card says
        EXPECT_EQ(w.findPath("Canvas/Gameplay/Score/Icon/Gem")->activeInHierarchy(), jewels) << at;
    }
    EXPECT_GT(jewelLevels, 0);
    EXPECT_LT(jewelLevels, 30);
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

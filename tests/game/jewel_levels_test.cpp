// The jewel levels of the build list: each carries the objects, tags and wiring that the jewels,
// the runner, the menu and the autoplayer rely on, has a fair track, and the set together uses
// every jewel gate and cutting piece with difficulty that never drops.
#include "game/diamond_pickup.h"
#include "game/game_manager.h"
#include "game/game_types.h"
#include "game/ia.h"
#include "game/level_manager.h"
#include "game/money_stacking.h"
#include "platform/audio_system.h"
#include "platform/game_object.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "platform/render_components.h"
#include "platform/spline.h"
#include "platform/ui.h"
#include "platform/world.h"
#include "tests/game/build_list_test.h"
#include "ui/main_manu.h"
#include "ui/splash_screen.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace chainrunner::test {
namespace {

constexpr int kFirstJewelLevel = 11;
constexpr int kLastJewelLevel = 14; // the first run of jewel levels, which get harder in turn
constexpr int kLevels = 30;         // every level of the build list

const char* const kJewelGates[] = {"stone",    "blue",  "handle",      "vfx",    "ring",
                                   "Nacklace", "water", "deepthWater", "Coffee", "Cash"};
const char* const kCuttingPieces[] = {"Hurdle", "hurdlespawn", "Box"};

class JewelLevels : public BuildListTest {
protected:
    using BuildListTest::load;
    bool load(int level) { return load(std::to_string(level)); }
};

struct Box {
    float x0, x1, z0, z1;
};
// In the road's own frame: x across the road from the path, z = minus the distance along it
// (the later roads bend; objects are turned with the road).
Box boxOf(const eng::BoxCollider& c, const eng::SplinePath& path) {
    const eng::Transform& t = c.transform();
    const glm::vec3 centre = glm::vec3(t.worldMatrix() * glm::vec4(c.center, 1.0f));
    const glm::vec3 half = 0.5f * c.size * glm::abs(t.lossyScale());
    float best = 1e30f, along = 0.0f;
    for (float d = 0.0f; d <= path.length(); d += 0.25f) {
        const glm::vec3 q = path.pointAt(d) - centre;
        const float dd = q.x * q.x + q.z * q.z;
        if (dd < best) {
            best = dd;
            along = d;
        }
    }
    const glm::vec3 tangent = path.tangentAt(along);
    const glm::vec3 right = glm::normalize(glm::vec3(-tangent.z, 0.0f, tangent.x));
    const float across = glm::dot(centre - path.pointAt(along), right);
    return {across - half.x, across + half.x, -along - half.z, -along + half.z};
}

// True when `o` sits somewhere under `holder`.
bool below(const eng::GameObject& o, const eng::GameObject& holder) {
    for (const eng::Transform* t = o.transform().parent(); t; t = t->parent())
        if (t == &holder.transform()) return true;
    return false;
}

class EachJewelLevel : public JewelLevels, public ::testing::WithParamInterface<int> {};

TEST_P(EachJewelLevel, HasTheObjectsTagsAndWiringTheJewelsRelyOn) {
    const int level = GetParam();
    ASSERT_TRUE(load(level)) << (faults().empty() ? std::string("?") : faults().front());

    for (const char* root : {"Managers", "Path", "Player", "Track", "Items", "Gates", "Hurdles", "Pickups", "Triggers",
                             "Finish", "Props", "Templates", "Canvas"})
        EXPECT_NE(w.findPath(root), nullptr) << root;
    IA* ia = IA::inst.get();
    ASSERT_NE(ia, nullptr);
    ASSERT_TRUE(ia->PlayerHolderActual && ia->PickedCups && ia->HurdleParticles && ia->lastbuildcamera &&
                ia->levelcomplet && ia->_playerLRMovementSlider && ia->PathFollower);
    EXPECT_EQ(ia->PlayerHolderActual->tag(), "Player");

    // 30 to 60 seconds of path at a speed of 8 to 10.
    const eng::SplineFollower& follower = *ia->PathFollower;
    ASSERT_TRUE(LevelManager::instance && LevelManager::instance->SplineForThisLevel);
    EXPECT_EQ(follower.spline.get(), LevelManager::instance->SplineForThisLevel.get());
    EXPECT_GE(follower.speed, 8.0f);
    EXPECT_LE(follower.speed, 10.0f);
    const float seconds = LevelManager::instance->SplineForThisLevel->length() / follower.speed;
    EXPECT_GE(seconds, 30.0f);
    EXPECT_LE(seconds, 60.0f);

    // Jewels only, each fully wired, starting as a raw stone; the first one easy to reach.
    const auto items = tagged("Cup");
    EXPECT_GE(items.size(), 40u);
    float nearest = 1e9f, nearestX = 0;
    for (eng::GameObject* o : items) {
        SCOPED_TRACE(o->path());
        auto* jewel = o->getComponent<DiamondPickup>();
        ASSERT_NE(jewel, nullptr);
        EXPECT_EQ(jewel->scoreKeeper(), GameManager::inst.get());
        EXPECT_TRUE(jewel->MyText);
        for (const auto* look : {&jewel->stone, &jewel->DullDiamond, &jewel->redDiamond}) {
            ASSERT_TRUE(*look);
            EXPECT_TRUE((*look)->activeSelf()) << (*look)->path();
        }
        ASSERT_NE(jewel->redDiamond->getComponent<eng::MeshRenderer>(), nullptr);
        EXPECT_TRUE(jewel->redDiamond->getComponent<eng::MeshRenderer>()->enabled());
        for (const auto* look : {&jewel->roundshap, &jewel->Ring, &jewel->Diamond, &jewel->stones, &jewel->spawn,
                                 &jewel->spawn_, &jewel->blue, &jewel->dull, &jewel->red, &jewel->Nacklace}) {
            ASSERT_TRUE(*look);
            EXPECT_FALSE((*look)->activeSelf()) << (*look)->path();
        }
        // Parts shown with their holders, and the renderer the blue gate switches off.
        ASSERT_TRUE(jewel->bluering && jewel->Rednacklace && jewel->sellspawn);
        EXPECT_TRUE(below(*jewel->bluering, *jewel->Ring));
        EXPECT_TRUE(below(*jewel->Rednacklace, *jewel->Nacklace));
        EXPECT_NE(jewel->Ring->getComponentInChildren<eng::MeshRenderer>(true), nullptr);
        // The sold copy is made from sellspawn as it is: on, but out of sight until copied.
        EXPECT_TRUE(jewel->sellspawn->activeSelf());
        EXPECT_FALSE(jewel->sellspawn->activeInHierarchy());
        auto* box = o->getComponent<eng::BoxCollider>();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isTrigger);
        const glm::vec3 p = o->transform().position();
        if (-p.z < nearest) {
            nearest = -p.z;
            nearestX = p.x;
        }
    }
    EXPECT_LT(nearest, 12.0f);
    EXPECT_LT(std::abs(nearestX), 0.5f);

    for (const char* tag : {"MID", "Finish", "Money", "Hurdle"})
        EXPECT_FALSE(tagged(tag).empty()) << tag;
    for (const char* tag : {"Fill", "CoffeeCap", "Tag", "cream", "chocolt", "pinkcap", "tagchocolt", "Hurdle2"})
        EXPECT_TRUE(tagged(tag).empty()) << "a cup piece '" << tag << "' in a jewel level";

    // No row of plain barriers leaves the holder's reach (|x| <= 2.5) without a gap for a jewel.
    std::vector<Box> barriers;
    for (eng::GameObject* h : tagged("Hurdle"))
        barriers.push_back(boxOf(*h->getComponent<eng::BoxCollider>(), *LevelManager::instance->SplineForThisLevel));
    for (const Box& row : barriers) {
        bool way = false;
        for (float x = -2.5f; x <= 2.5f && !way; x += 0.05f)
            way = std::none_of(barriers.begin(), barriers.end(), [&](const Box& b) {
                const bool sameRow = b.z0 < row.z1 && row.z0 < b.z1;
                return sameRow && x + 0.3f > b.x0 && x - 0.3f < b.x1;
            });
        EXPECT_TRUE(way) << "barrier row at z " << row.z0 << " closes the track";
    }

    // The pile reads the jewels' score, with a band for a run without joins and spots for all.
    const MoneyStacking* money = MoneyStacking::instance.get();
    ASSERT_NE(money, nullptr);
    EXPECT_EQ(money->scoreSource, ScoreSource::GameManager);
    EXPECT_TRUE(std::any_of(money->customStackings.begin(), money->customStackings.end(),
                            [](const CustomStackingS& band) { return band.RangeIdentify(0); }));
    for (const auto& band : money->customStackings)
        EXPECT_FALSE(band.positions.empty());

    // The complete panel leads on through the level controller's loading panel; the last level
    // round to the first.
    eng::GameObject* next = w.findPath("Canvas/com/Card/Next");
    ASSERT_NE(next, nullptr);
    const auto& listeners = next->getComponent<eng::Button>()->onClick.listeners;
    ASSERT_EQ(listeners.size(), 1u);
    EXPECT_EQ(listeners[0].target.get(), GameManager::inst.get());
    EXPECT_EQ(listeners[0].op, "NextLvlLoad");
    ASSERT_TRUE(GameManager::inst->Newloadlvl);
    auto* loader = GameManager::inst->Newloadlvl->getComponent<SplashScreen>();
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->sceneToLoad, std::to_string(level < kLevels ? level + 1 : 1));
    EXPECT_TRUE(faults().empty()) << faults().front();
}

// The first run of jewel levels, then those mixed in among the cup levels from 15 on.
INSTANTIATE_TEST_SUITE_P(Levels, EachJewelLevel, ::testing::Values(11, 12, 13, 14, 18, 21, 24, 26, 28, 30));

TEST_F(JewelLevels, TogetherTheyUseEveryJewelGateAndCuttingPieceEachInItsOwnMixAndGetHarder) {
    std::set<std::string> seen;
    std::set<std::set<std::string>> mixes;
    float lastSpeed = 0;
    std::size_t lastCuts = 0;
    for (int level = kFirstJewelLevel; level <= kLastJewelLevel; ++level) {
        SCOPED_TRACE(level);
        ASSERT_TRUE(load(level));
        std::set<std::string> mix;
        for (const char* tag : kJewelGates)
            if (!tagged(tag).empty()) mix.insert(tag);
        std::size_t cuts = 0;
        for (const char* tag : kCuttingPieces) {
            cuts += tagged(tag).size();
            if (!tagged(tag).empty()) seen.insert(tag);
        }
        seen.insert(mix.begin(), mix.end());
        EXPECT_TRUE(mixes.insert(mix).second) << "the same gate mix as an earlier level";
        const float speed = IA::inst->PathFollower->speed;
        EXPECT_GE(speed, lastSpeed);
        EXPECT_GE(cuts, lastCuts);
        lastSpeed = speed;
        lastCuts = cuts;
    }
    for (const char* tag : kJewelGates)
        EXPECT_TRUE(seen.count(tag)) << "no jewel level has a '" << tag << "' gate";
    for (const char* tag : kCuttingPieces)
        EXPECT_TRUE(seen.count(tag)) << "no jewel level has a '" << tag << "'";
    EXPECT_TRUE(faults().empty()) << faults().front();
}

TEST_F(JewelLevels, TheMenusLevelSelectionOffersEveryLevelAndLoadsAJewelLevel) {
    int levels = 0;
    for (const auto& scene : w.scenes().buildList())
        levels += !scene.name.empty() && std::isdigit(static_cast<unsigned char>(scene.name[0]));
    ASSERT_EQ(levels, kLevels);
    w.prefs().setInt("UnlockedLevel", kLevels - 1);
    ASSERT_TRUE(w.loadSceneNow(*std::find_if(w.scenes().buildList().begin(), w.scenes().buildList().end(),
                                             [](const eng::SceneInfo& s) { return s.name == "Main Manu"; })));
    const auto frames = [this](int n) {
        for (int i = 0; i < n; ++i)
            w.frame(1.0 / 60);
    };
    frames(2);
    eng::GameObject* open = w.findPath("Canvas/Mainmanu/Levels");
    ASSERT_NE(open, nullptr);
    open->getComponent<eng::Button>()->click();
    frames(2);
    for (int level = 1; level <= levels; ++level) {
        eng::GameObject* b = w.findPath("Canvas/levelseletionpanel/Card/Level" + std::to_string(level));
        ASSERT_NE(b, nullptr) << level;
        EXPECT_FALSE(w.findPath(b->path() + "/Lock")->activeSelf()) << level;
    }
    EXPECT_EQ(w.findPath("Canvas/levelseletionpanel/Card/Level" + std::to_string(levels + 1)), nullptr);

    w.findPath("Canvas/levelseletionpanel/Card/Level12")->getComponent<eng::Button>()->click();
    for (int i = 0; i < 600 && w.scenes().activeScene().name != "12"; ++i)
        frames(1);
    EXPECT_EQ(w.scenes().activeScene().name, "12");
    EXPECT_EQ(w.prefs().getInt("LevelNo"), 11);
    EXPECT_TRUE(faults().empty()) << faults().front();
}

} // namespace
} // namespace chainrunner::test

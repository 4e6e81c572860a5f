// The shipped scenes: every scene of the build list loads and plays its first seconds without a
// fault, and every level carries the objects, tags and wiring that the game code, the menu and
// the autoplayer rely on.
#include "audio/audio_script.h"
#include "game/autoplayer.h"
#include "game/chain_trail.h"
#include "game/cube_moving.h"
#include "game/diamondpick.h"
#include "game/game_manager.h"
#include "game/game_types.h"
#include "game/hardlepieces.h"
#include "game/ia.h"
#include "game/level_manager.h"
#include "game/money_stacking.h"
#include "game/on_enable_disable_script.h"
#include "game/ring_selected.h"
#include "game/rotation.h"
#include "game/stack.h"
#include "game/waterfall.h"
#include "platform/audio_source.h"
#include "platform/audio_system.h"
#include "platform/game_object.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "platform/reflection.h"
#include "platform/render_components.h"
#include "platform/spline.h"
#include "platform/ui.h"
#include "platform/world.h"
#include "tests/game/build_list_test.h"
#include "tests/script_test.h"
#include "ui/main_manu.h"
#include "ui/splash_screen.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace chainrunner::test {
namespace {

const char* const kGateTags[] = {"Coffee", "Fill", "CoffeeCap", "Tag", "cream", "chocolt", "pinkcap", "tagchocolt"};

class Scenes : public BuildListTest {
protected:
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            w.frame(1.0 / 60);
    }

    template <class T> std::vector<T*> all() const {
        std::vector<T*> out;
        for (eng::Component* c : w.components())
            if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
        return out;
    }
};

// World-space x extent and z extent of a box collider.
struct Box {
    float x0, x1, z0, z1;
};
// With a path, in the track's own frame: x across the track from the path, z = minus the
// distance along it (the tracks sway and climb; objects are turned with the road).
Box boxOf(const eng::BoxCollider& c, const eng::SplinePath* path = nullptr) {
    const eng::Transform& t = c.transform();
    const glm::vec3 centre = glm::vec3(t.worldMatrix() * glm::vec4(c.center, 1.0f));
    const glm::vec3 half = 0.5f * c.size * glm::abs(t.lossyScale());
    if (!path) return {centre.x - half.x, centre.x + half.x, centre.z - half.z, centre.z + half.z};
    float best = 1e30f, along = 0.0f;
    for (float d = 0.0f; d <= path->length(); d += 0.25f) {
        const glm::vec3 q = path->pointAt(d) - centre;
        const float dd = q.x * q.x + q.z * q.z;
        if (dd < best) {
            best = dd;
            along = d;
        }
    }
    const glm::vec3 tangent = path->tangentAt(along);
    const glm::vec3 right = glm::normalize(glm::vec3(-tangent.z, 0.0f, tangent.x));
    const float across = glm::dot(centre - path->pointAt(along), right);
    return {across - half.x, across + half.x, -along - half.z, -along + half.z};
}

TEST_F(Scenes, TheBuildListIsTheEntrySplashAndMenuThenTheLevelsInOrder) {
    std::vector<std::string> names;
    for (const auto& s : w.scenes().buildList())
        names.push_back(s.name);
    ASSERT_GE(names.size(), 13u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
              (std::vector<std::string>{"Entry", "Splash", "Main Manu"}));
    for (std::size_t i = 3; i < names.size(); ++i)
        EXPECT_EQ(names[i], std::to_string(i - 2)) << "level scenes are named by number, in order";
}

TEST_F(Scenes, EverySceneLoadsAndRunsWithoutAFault) {
    for (const auto& scene : w.scenes().buildList()) {
        SCOPED_TRACE(scene.name);
        eng::log().clear();
        ASSERT_TRUE(w.loadSceneNow(scene)) << (faults().empty() ? std::string("?") : faults().front());
        frames(30);
        if (std::isdigit(static_cast<unsigned char>(scene.name[0]))) {
            // Start the run through the start button and let the runner go for two seconds.
            ASSERT_TRUE(MainManu::inst && MainManu::inst->play);
            auto* start = MainManu::inst->play->getComponent<eng::Button>();
            ASSERT_NE(start, nullptr);
            start->click();
            const float z0 = IA::inst->transform().position().z;
            frames(120);
            EXPECT_TRUE(GameManager::inst->StartGame);
            EXPECT_LT(IA::inst->transform().position().z, z0 - 10.0f) << "the runner did not move along -z";
            EXPECT_FALSE(IA::inst->Cups.empty()) << "the first cup was not picked up";
        }
        EXPECT_TRUE(faults().empty()) << faults().front();
    }
}

class EachLevel : public Scenes, public ::testing::WithParamInterface<int> {};

TEST_P(EachLevel, HasTheObjectsTagsAndWiringTheGameRelyOn) {
    const int level = GetParam();
    ASSERT_TRUE(load(std::to_string(level)));

    for (const char* root : {"Managers", "Path", "Player", "Track", "Items", "Gates", "Hurdles", "Pickups", "Triggers",
                             "Finish", "Props", "Templates", "Canvas"})
        EXPECT_NE(w.findPath(root), nullptr) << root;
    for (const char* panel : {"Gameplay", "Gameplay/Pause", "play", "com", "Fail", "SettPanel", "settingpanel", "MUSIC",
                              "levelseletionpanel", "Mainmanu", "handselectionPanel", "exitPanel", "Newloadlvl"})
        EXPECT_NE(w.findPath(std::string("Canvas/") + panel), nullptr) << panel;

    // The runner and its rig.
    IA* ia = IA::inst.get();
    ASSERT_NE(ia, nullptr);
    EXPECT_EQ(ia->gameObject().name(), "Player");
    EXPECT_NE(ia->gameObject().tag(), "Player") << "Player's own collider must not pick up cups";
    ASSERT_TRUE(ia->PlayerHolderActual && ia->PickedCups && ia->HurdleParticles && ia->MainCamera && ia->camera &&
                ia->lastbuildcamera && ia->levelcomplet && ia->_playerLRMovementSlider && ia->PathFollower);
    EXPECT_EQ(ia->PlayerHolderActual->tag(), "Player");
    EXPECT_NE(ia->PlayerHolderActual->getComponent<eng::BoxCollider>(), nullptr);
    EXPECT_TRUE(ia->MainCamera->activeSelf());
    EXPECT_FALSE(ia->camera->activeSelf());
    EXPECT_FALSE(ia->lastbuildcamera->activeSelf());
    for (eng::GameObject* cam : {ia->MainCamera.get(), ia->camera.get(), ia->lastbuildcamera.get()})
        EXPECT_NE(cam->getComponent<eng::Camera>(), nullptr) << cam->path();
    EXPECT_FALSE(w.findPath("Templates")->activeSelf());
    EXPECT_NE(ia->HurdleParticles->getComponent<eng::ParticleBurst>(), nullptr);
    const eng::Slider& steer = *ia->_playerLRMovementSlider;
    EXPECT_TRUE(steer.steering);
    EXPECT_FLOAT_EQ(steer.minValue, -2.5f);
    EXPECT_FLOAT_EQ(steer.maxValue, 2.5f);

    // Path and follower: 30 to 60 seconds of path at a speed of 8 to 10.
    const eng::SplineFollower& follower = *ia->PathFollower;
    ASSERT_TRUE(LevelManager::instance && LevelManager::instance->SplineForThisLevel);
    EXPECT_EQ(follower.spline.get(), LevelManager::instance->SplineForThisLevel.get());
    EXPECT_FALSE(follower.follow);
    EXPECT_GE(follower.speed, 8.0f);
    EXPECT_LE(follower.speed, 10.0f);
    const float seconds = LevelManager::instance->SplineForThisLevel->length() / follower.speed;
    EXPECT_GE(seconds, 30.0f);
    EXPECT_LE(seconds, 60.0f);

    // Hands: two, with at least six skins each. Loading ran the first-frame steps, in which the
    // level controller switched on the stored skin (0 here); every other skin stays off.
    GameManager* gm = GameManager::inst.get();
    ASSERT_NE(gm, nullptr);
    ASSERT_EQ(gm->hands.size(), 2u);
    const int chosen = w.prefs().getInt("CurrentSkin");
    for (const auto& hand : gm->hands) {
        ASSERT_TRUE(hand);
        const auto& skins = hand->transform().children();
        EXPECT_GE(skins.size(), 6u) << hand->path();
        for (std::size_t i = 0; i < skins.size(); ++i) {
            EXPECT_EQ(skins[i]->activeSelf(), static_cast<int>(i) == chosen) << skins[i]->path();
            EXPECT_NE(skins[i]->getComponentInChildren<eng::MeshRenderer>(true), nullptr) << skins[i]->path();
        }
    }
    EXPECT_TRUE(gm->coinsdisplay && gm->LevelCompleteParticles && gm->sound && gm->Newloadlvl);
    EXPECT_NE(gm->gameObject().getComponent<eng::AudioSource>(), nullptr);
    ASSERT_TRUE(AudioScript::instance);
    EXPECT_NE(AudioScript::instance->gameObject().getComponent<eng::AudioSource>(), nullptr);
    EXPECT_NE(&AudioScript::instance->gameObject(), &gm->gameObject())
        << "the level controller silences its own source";

    // Cups: complete look children, switched off; a trigger; a score label; the first one easy.
    const auto cups = tagged("Cup");
    EXPECT_GE(cups.size(), 30u);
    float nearest = 1e9f, nearestX = 0;
    for (eng::GameObject* o : cups) {
        SCOPED_TRACE(o->path());
        auto* cup = o->getComponent<Diamondpick>();
        ASSERT_NE(cup, nullptr);
        for (const auto* look : {&cup->Cap, &cup->CapParticles, &cup->coffeeclr, &cup->CoffeeTag, &cup->coffeecream,
                                 &cup->chocolt, &cup->pinkcap, &cup->tag, &cup->Coffee}) {
            ASSERT_TRUE(*look);
            EXPECT_FALSE((*look)->activeSelf()) << (*look)->path();
        }
        EXPECT_TRUE(cup->MyText);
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

    // Track objects the runner and the cups react to, measured across the track where they stand.
    const eng::SplinePath* path = LevelManager::instance->SplineForThisLevel.get();
    ASSERT_NE(path, nullptr);
    for (const char* tag : {"MID", "Finish", "Money", "Cash", "Hurdle", "Hurdle2"})
        EXPECT_FALSE(tagged(tag).empty()) << tag;
    for (eng::GameObject* cash : tagged("Cash")) {
        ASSERT_GE(cash->transform().childCount(), 1u) << cash->path();
        EXPECT_FALSE(cash->transform().child(0).gameObject().activeSelf()) << cash->path();
    }
    for (const char* line : {"MID", "Finish"}) {
        auto* box = tagged(line).front()->getComponent<eng::BoxCollider>();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isTrigger);
        const Box b = boxOf(*box, path);
        EXPECT_TRUE(b.x0 <= -3.5f && b.x1 >= 3.5f) << line << " must span the track";
    }

    // No row of plain barriers leaves the holder's reach (|x| <= 2.5) without a gap for a cup.
    std::vector<Box> barriers;
    for (eng::GameObject* h : tagged("Hurdle"))
        barriers.push_back(boxOf(*h->getComponent<eng::BoxCollider>(), path));
    for (const Box& row : barriers) {
        bool way = false;
        for (float x = -2.5f; x <= 2.5f && !way; x += 0.05f) {
            way = std::none_of(barriers.begin(), barriers.end(), [&](const Box& b) {
                const bool sameRow = b.z0 < row.z1 && row.z0 < b.z1;
                return sameRow && x + 0.3f > b.x0 && x - 0.3f < b.x1;
            });
        }
        EXPECT_TRUE(way) << "barrier row at z " << row.z0 << " closes the track";
    }

    // Finish: the pile, a band holding the score 0 that cup levels leave in GameManager.score,
    // spots for every band, and cubes for the pile to land on.
    auto stacks = all<MoneyStacking>();
    ASSERT_EQ(stacks.size(), 1u);
    const MoneyStacking& money = *stacks.front();
    ASSERT_TRUE(money.money);
    EXPECT_EQ(money.money->tag(), "Money");
    ASSERT_NE(money.money->getComponent<eng::BoxCollider>(), nullptr);
    EXPECT_TRUE(money.money->getComponent<eng::BoxCollider>()->isTrigger);
    EXPECT_GT(money.stackingSpeed, 0.0f);
    EXPECT_TRUE(std::any_of(money.customStackings.begin(), money.customStackings.end(),
                            [](const CustomStackingS& band) { return band.RangeIdentify(0); }));
    for (const auto& band : money.customStackings)
        EXPECT_FALSE(band.positions.empty());
    const auto cubes = all<CubeMoving>();
    EXPECT_FALSE(cubes.empty());
    for (CubeMoving* cube : cubes)
        EXPECT_NE(cube->gameObject().getComponent<eng::Collider>(), nullptr);

    // The level-complete panel leads on, through the level controller's loading panel, to the
    // next level; the last level's leads round to the first again.
    eng::GameObject* next = w.findPath("Canvas/com/Card/Next");
    ASSERT_NE(next, nullptr);
    const auto& listeners = next->getComponent<eng::Button>()->onClick.listeners;
    ASSERT_EQ(listeners.size(), 1u);
    EXPECT_EQ(listeners[0].target.get(), gm);
    EXPECT_EQ(listeners[0].op, "NextLvlLoad");
    auto* loader = gm->Newloadlvl->getComponent<SplashScreen>();
    ASSERT_NE(loader, nullptr);
    const int levels = static_cast<int>(
        std::count_if(w.scenes().buildList().begin(), w.scenes().buildList().end(),
                      [](const eng::SceneInfo& s) { return !s.name.empty() && std::isdigit(s.name[0]); }));
    EXPECT_EQ(loader->sceneToLoad, std::to_string(level < levels ? level + 1 : 1));
    EXPECT_FALSE(loader->isSplsh);
    EXPECT_TRUE(faults().empty()) << faults().front();
}

// The first ten, then the cup levels among those from 15 on.
INSTANTIATE_TEST_SUITE_P(Levels, EachLevel,
                         ::testing::Values(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 16, 17, 19, 20, 22, 23, 25, 27, 29));

TEST_F(Scenes, TheLevelsTogetherUseEveryGateAndPropAndGetHarder) {
    std::set<std::string> tags;
    std::map<std::string, int> props;
    float lastSpeed = 0;
    std::size_t lastBarriers = 0;
    for (int level = 1; level <= 10; ++level) {
        SCOPED_TRACE(level);
        ASSERT_TRUE(load(std::to_string(level)));
        for (eng::GameObject* o : w.objects())
            tags.insert(o->tag());
        props["Rotation"] += static_cast<int>(all<Rotation>().size());
        props["waterfall"] += static_cast<int>(all<waterfall>().size());
        props["stack"] += static_cast<int>(all<stack>().size());
        props["RingSelected"] += static_cast<int>(all<RingSelected>().size());
        props["OnEnableDisableScript"] += static_cast<int>(all<OnEnableDisableScript>().size());
        props["hardlepieces"] += static_cast<int>(all<hardlepieces>().size());
        for (RingSelected* ring : all<RingSelected>()) {
            for (const auto* d : {&ring->diamond, &ring->diamond2, &ring->diamond3, &ring->diamond4, &ring->diamond5}) {
                ASSERT_TRUE(*d);
                EXPECT_FALSE((*d)->activeSelf());
            }
            auto* anim = ring->gameObject().getComponent<eng::Animator>();
            ASSERT_NE(anim, nullptr);
            EXPECT_FALSE(anim->enabled());
            auto* box = ring->gameObject().getComponent<eng::BoxCollider>();
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(box->isTrigger);
        }
        // Speed and the number of barriers never drop from one level to the next.
        const float speed = IA::inst->PathFollower->speed;
        const std::size_t barriers = tagged("Hurdle").size() + tagged("Hurdle2").size();
        EXPECT_GE(speed, lastSpeed);
        EXPECT_GE(barriers, lastBarriers);
        lastSpeed = speed;
        lastBarriers = barriers;
    }
    for (const char* gate : kGateTags)
        EXPECT_TRUE(tags.count(gate)) << "no level has a '" << gate << "' gate";
    for (const auto& [type, count] : props)
        EXPECT_GT(count, 0) << "no level has a " << type;
    EXPECT_TRUE(faults().empty()) << faults().front();
}

// Plays the loaded level with `player` until it is complete or failed (or `seconds` run out) and
// calls `each` after every frame.
template <class F> std::string playOut(eng::World& w, Autoplayer& player, double seconds, F each) {
    for (int i = 0; i < static_cast<int>(seconds * 60); ++i) {
        player.step(w, 1.0 / 60);
        w.frame(1.0 / 60);
        each();
        const std::string state = Autoplayer::levelState(w);
        if (state == "complete" || state == "failed") return state;
    }
    return Autoplayer::levelState(w);
}

TEST_F(Scenes, ThePlainAutoplayerFinishesEveryLevel) {
    for (const auto& scene : w.scenes().buildList()) {
        if (!std::isdigit(static_cast<unsigned char>(scene.name[0]))) continue;
        SCOPED_TRACE(scene.name);
        ASSERT_TRUE(load(scene.name));
        Autoplayer player;
        EXPECT_EQ(playOut(w, player, 90, [] {}), "complete");
    }
    EXPECT_TRUE(faults().empty()) << faults().front();
}

// Barriers on turntables swing round whenever the level runs, so where they stand when the chain
// gets there depends on when play started. The plain autoplayer reads their spin and passes them
// from any start: every level with one, started after a range of waits.
TEST_F(Scenes, ThePlainAutoplayerPassesTurntableBarriersWhateverTheStart) {
    std::vector<std::string> levels;
    for (const auto& scene : w.scenes().buildList()) {
        if (!std::isdigit(static_cast<unsigned char>(scene.name[0]))) continue;
        ASSERT_TRUE(load(scene.name));
        bool spins = false;
        for (eng::BoxCollider* c : all<eng::BoxCollider>()) {
            const std::string& tag = c->gameObject().tag();
            if (!c->isTrigger || (tag != "Hurdle" && tag != "Hurdle2" && tag != "Box" && tag != "hurdlespawn"))
                continue;
            for (eng::Transform* t = c->transform().parent(); t && !spins; t = t->parent())
                spins = t->gameObject().getComponent<Rotation>() != nullptr;
        }
        if (spins) levels.push_back(scene.name);
    }
    EXPECT_GE(levels.size(), 6u) << "the levels with turntables";
    for (const std::string& level : levels)
        for (const double wait : {0.0, 0.25, 0.75, 1.25, 1.75, 2.5, 3.5, 4.5}) {
            SCOPED_TRACE(level + " started " + std::to_string(wait) + " s later");
            ASSERT_TRUE(load(level));
            frames(static_cast<int>(wait * 60));
            Autoplayer player;
            EXPECT_EQ(playOut(w, player, 90, [] {}), "complete");
        }
    EXPECT_TRUE(faults().empty()) << faults().front();
}

// The noisy autoplayer's error comes from its own seeded generator: the same seed steers the same
// way twice, another seed otherwise; strength 0 is the plain autoplayer.
TEST_F(Scenes, TheNoisyAutoplayerRepeatsItsSeed) {
    auto targets = [&](float noise, std::uint32_t seed) {
        EXPECT_TRUE(load("15"));
        Autoplayer player;
        player.setNoise(noise, seed);
        std::vector<float> out;
        playOut(w, player, 8, [&] { out.push_back(player.target()); });
        return out;
    };
    const auto a = targets(0.5f, 7), b = targets(0.5f, 7), c = targets(0.5f, 8), plain = targets(0, 7);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a, plain);
    EXPECT_EQ(plain, targets(0, 8)) << "without noise the seed does not matter";
}

// The roads from level 15 on bend for real (each has a bend of 30 to 90 degrees), some climb, one
// drops steeply; each carries a ChainTrail on its path and a start tip of its own.
TEST_F(Scenes, TheLaterRoadsBendClimbAndDropAndEachExplainsItself) {
    float steepestFall = 0;
    int climbing = 0;
    std::set<std::string> tips;
    for (int level = 15; level <= 30; ++level) {
        SCOPED_TRACE(level);
        ASSERT_TRUE(load(std::to_string(level)));
        const eng::SplinePath* path = LevelManager::instance->SplineForThisLevel.get();
        ASSERT_NE(path, nullptr);
        ASSERT_TRUE(ChainTrail::current);
        EXPECT_EQ(ChainTrail::current->path.get(), path);
        auto heading = [&](float d) {
            const glm::vec3 t = path->tangentAt(d);
            return std::atan2(-t.x, -t.z) * 57.29578f;
        };
        float sharpest = 0, highest = 0;
        for (float d = 0; d + 2 <= path->length(); d += 1) {
            for (float span : {20.0f, 40.0f, 80.0f})
                if (d + span <= path->length()) sharpest = std::max(sharpest, std::abs(heading(d + span) - heading(d)));
            highest = std::max(highest, path->pointAt(d).y);
            steepestFall = std::min(steepestFall, (path->pointAt(d + 2).y - path->pointAt(d).y) / 2);
        }
        EXPECT_GE(sharpest, 30.0f);
        EXPECT_LE(sharpest, 95.0f);
        climbing += highest > 1.5f;
        // No ground tile lies over the road: on a hill it stays under the road's lowest point.
        for (eng::GameObject* ground : w.objects()) {
            if (ground->name().rfind("Ground", 0) != 0 || !ground->getComponent<eng::MeshRenderer>()) continue;
            const glm::mat4 toTile = glm::inverse(ground->transform().worldMatrix());
            for (float d = 0; d <= path->length(); d += 2) {
                const glm::vec3 q = glm::vec3(toTile * glm::vec4(path->pointAt(d), 1.0f));
                if (std::abs(q.x) < 5.0f && std::abs(q.z) < 5.0f) {
                    EXPECT_GT(q.y, 0.2f) << ground->path() << " covers the road at " << d;
                }
            }
        }
        // The start and the finish stay straight, so the start view and the finish area read.
        EXPECT_LT(std::abs(heading(path->length() - 30) - heading(path->length() - 1)), 1.0f);
        EXPECT_LT(std::abs(heading(1) - heading(25)), 1.0f);
        eng::GameObject* tip = w.findPath("Canvas/play/Sub");
        ASSERT_NE(tip, nullptr);
        const std::string text = tip->getComponent<eng::Text>()->text;
        EXPECT_TRUE(tips.insert(text).second) << "the tip '" << text << "' again";
        EXPECT_LE(text.size(), 64u) << text;
        if (!tagged("Cup").empty() && tagged("Cup").front()->getComponent<Diamondpick>() == nullptr) {
            EXPECT_EQ(text.find("cup"), std::string::npos) << "a jewel level's tip speaks of cups: " << text;
        }
    }
    EXPECT_GE(climbing, 5);
    EXPECT_LT(steepestFall, -0.2f) << "no level drops";
    EXPECT_TRUE(faults().empty()) << faults().front();
}

// Round a right-angle bend the chain trails along the road: no chained item leaves the road
// between the rails, where trailing along world z would swing the chain straight out across it.
TEST_F(Scenes, TheChainFollowsRightAngleBendsInsideTheRails) {
    ASSERT_TRUE(load("21"));
    const eng::SplinePath* path = LevelManager::instance->SplineForThisLevel.get();
    TrackFrame road;
    road.build(path);
    float worst = 0, turned = 0;
    std::size_t longest = 0;
    int runnerHint = 0, frame = 0;
    std::map<const eng::GameObject*, int> joined;
    Autoplayer player;
    const std::string state = playOut(w, player, 60, [&] {
        IA* ia = IA::inst.get();
        if (!ia || ia->PathFollower->distance() > LevelManager::instance->SplineForThisLevel->length() - 40) return;
        const glm::vec3 fwd = road.forward(ia->transform().position(), runnerHint);
        turned = std::max(turned, std::abs(std::atan2(-fwd.x, -fwd.z)) * 57.29578f);
        int hint = runnerHint;
        longest = std::max(longest, ia->Cups.size());
        ++frame;
        for (const auto& cup : ia->Cups) {
            if (!cup) continue;
            // A joining item flies from where it was touched to the end of the chain; it is
            // measured once it has taken its place there.
            const int since = frame - joined.emplace(cup.get(), frame).first->second;
            const float off = std::abs(road.locate(cup->transform().position(), hint).y);
            if (since >= 20) worst = std::max(worst, off);
        }
    });
    EXPECT_EQ(state, "complete");
    EXPECT_GE(turned, 85.0f) << "the runner never went round the bend";
    EXPECT_GE(longest, 20u);
    EXPECT_LE(worst, 3.0f) << "a chained item left the road (the rails stand at 3.65)";
}

// Play comes round past the last level while "LevelNo" keeps counting: the scene of level 1 then
// plays as level 31, and its title says so. Levels chosen in turn keep their own number.
TEST_F(Scenes, TheLevelTitleCountsOnPastTheLastLevel) {
    struct Case {
        int levelNo;
        const char* scene;
        const char* title;
    };
    for (const Case c : {Case{0, "1", "LEVEL 1"}, Case{16, "17", "LEVEL 17"}, Case{30, "1", "LEVEL 31"},
                         Case{45, "16", "LEVEL 46"}, Case{30, "2", "LEVEL 2"}}) {
        SCOPED_TRACE(c.levelNo);
        w.prefs().setInt("LevelNo", c.levelNo);
        ASSERT_TRUE(load(c.scene));
        frames(1);
        EXPECT_EQ(w.findPath("Canvas/Gameplay/Level")->getComponent<eng::Text>()->text, c.title);
    }
    EXPECT_TRUE(faults().empty()) << faults().front();
}

// The level selection has a tile for each of the thirty levels; a locked tile keeps its number
// readable under a see-through cover, and the notice says what opens it.
TEST_F(Scenes, LockedLevelTilesShowTheirNumber) {
    w.prefs().setInt("UnlockedLevel", 4);
    ASSERT_TRUE(load("Main Manu"));
    frames(2);
    for (int level = 1; level <= 30; ++level) {
        SCOPED_TRACE(level);
        eng::GameObject* tile = w.findPath("Canvas/levelseletionpanel/Card/Level" + std::to_string(level));
        ASSERT_NE(tile, nullptr);
        eng::GameObject* number = w.findPath(tile->path() + "/Number");
        ASSERT_NE(number, nullptr);
        EXPECT_TRUE(number->activeSelf());
        EXPECT_EQ(number->getComponent<eng::Text>()->text, std::to_string(level));
        eng::GameObject* lock = w.findPath(tile->path() + "/Lock");
        ASSERT_NE(lock, nullptr);
        EXPECT_EQ(lock->activeSelf(), level > 5);
        EXPECT_LE(lock->getComponent<eng::Image>()->color.a, 0.7f) << "the cover hides the number";
    }
    const std::string notice =
        w.findPath("Canvas/levelseletionpanel/Card/levelLockedPanel/Caption")->getComponent<eng::Text>()->text;
    EXPECT_NE(notice.find("before it"), std::string::npos) << notice;
    EXPECT_TRUE(faults().empty()) << faults().front();
}

// The demo plays a range of levels on asking, and a range with no level in it is an error.
TEST_F(Scenes, TheDemoPlaysTheLevelsAskedForAndRefusesAnEmptyRange) {
    auto run = [](const std::string& args, int* status) {
        return test::runCommand(std::string("ASAN_OPTIONS=detect_leaks=0 LP_NUM_THREADS=0 '") + CHAINRUNNER_EXE +
                                    "' --demo " + args + " 2>&1",
                                status);
    };
    int status = 0;
    const std::string two = run("--levels 29 30", &status);
    EXPECT_EQ(status, 0) << two;
    EXPECT_EQ(two.find("level 28:"), std::string::npos) << two;
    EXPECT_NE(two.find("level 29: complete"), std::string::npos) << two;
    EXPECT_NE(two.find("level 30: complete"), std::string::npos) << two;
    const std::string none = run("--levels 31 40", &status);
    EXPECT_NE(status, 0) << none;
    EXPECT_NE(none.find("no level of the build list"), std::string::npos) << none;
}

// The difficulty table's tool on one level and two seeds: a row with the plain result and a rate.
TEST_F(Scenes, TheDifficultyToolReportsALevel) {
    if (std::system("python3 --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    const std::string tool = std::filesystem::path(CHAINRUNNER_ASSET_DIR).parent_path() / "tools" / "difficulty.py";
    const std::string cmd = std::string("ASAN_OPTIONS=detect_leaks=0 LP_NUM_THREADS=0 python3 '") + tool + "' --exe '" +
                            CHAINRUNNER_EXE + "' --levels 15 15 --seeds 2 --jobs 2 --json 2>&1";
    int status = -1;
    const std::string out = test::runCommand(cmd, &status);
    EXPECT_EQ(status, 0) << out;
    for (const char* part : {"\"level\": 15", "\"game\": \"cup\"", "\"theme\": \"park\"", "\"new\": \"bends\"",
                             "\"plain\": \"complete\"", "\"seeds\": 2", "\"fail_rate\": "})
        EXPECT_NE(out.find(part), std::string::npos) << part << " in " << out;
}

} // namespace
} // namespace chainrunner::test

/*
 * Runs the player's side of a level: steering, the finish and camera triggers, and the cutting of
 * the chain held in Cups. The level controller gates the steering and is told of the ending, while
 * the path follower moves the runner along the level's spline. A cut passes its item through
 * PickableCup to a coroutine, which looks up the index and drops everything from there to the
 * tail.
 */
#include "game/ia.h"

#include "audio/audio_script.h"
#include "game/camera_rig.h"
#include "game/effects.h"
#include "game/game_manager.h"
#include "game/level_manager.h"
#include "game/money_stacking.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "platform/reflection.h"
#include "platform/world.h"
#include "ui/main_manu.h"

#include <algorithm>
#include <string>

namespace chainrunner {

void IA::awake() {
    if (!inst) inst = this;
}

void IA::start() {
    _playerAnimator = gameObject().getComponent<eng::Animator>();
    _playerLRMovementSlider->setValue(0);
    // Holds the runner still until GameManager::StartGame_M sets follow.
    PathFollower->follow = false;
    PathFollower->setPath(LevelManager::instance->SplineForThisLevel.get());
    // Replaces a value the scene may have given the reflected field ms.
    ms = MoneyStacking::instance;
}

// The slider value is used directly as the holder's local x; y and z are kept.
void IA::update() {
    if (!GameManager::inst->StartGame) return;
    eng::Transform& holder = PlayerHolderActual->transform();
    const glm::vec3 p = holder.localPosition();
    holder.setLocalPosition({_playerLRMovementSlider->value(), p.y, p.z});
}

void IA::onTriggerEnter(eng::Collider& other) {
    const std::string& tag = other.gameObject().tag();
    if (tag == "Finish") {
        ms->startCoroutine(ms->Money());
        // Must come before the coin label is refreshed below: this call adds the award to "coins",
        // and the label is read back from there.
        GameManager::inst->LevelComplete();
        AudioScript::instance->clappingSound();
        lastbuildcamera->setActive(true);
        MainCamera->setActive(false);
        camera->setActive(false);
        MainManu::inst->settingpanel->setActive(false);
        startCoroutine(playSoundAfterTenSeconds());
        PathFollower->follow = false;
        GameManager::inst->coinsdisplay->text = std::to_string(world().prefs().getInt("coins"));
        MainManu::inst->Gameplay->setActive(false);
    }
    if (tag == "MID") {
        camera->setActive(true);
        MainCamera->setActive(false);
    }
}

void IA::onDestroy() { chainPass.clear(); }

eng::Co IA::playSoundAfterTenSeconds() {
    co_await eng::seconds(6);
    AudioScript::instance->PlayLevelComplete();
    GameManager::inst->LevelCompleteParticles->setActive(true);
}

// The item goes into PickableCup first because the coroutine takes no argument. This variant fails
// the level when the cut leaves no cups; RemoveCups2 does not.
void IA::RemoveCups(eng::GameObject* item) {
    PickableCup = item;
    startCoroutine(cutChainWithFailure());
}

void IA::RemoveCups2(eng::GameObject* item) {
    PickableCup = item;
    startCoroutine(cutChain());
}

// Cups.size() means not found, which callers test with k < Cups.size(). The early return for a
// null item keeps it from matching an entry of Cups whose object is gone.
std::size_t IA::pickableIndex() const {
    const eng::GameObject* item = PickableCup.get();
    if (!item) return Cups.size();
    for (std::size_t i = 0; i < Cups.size(); ++i)
        if (Cups[i].get() == item) return i;
    return Cups.size();
}

eng::GameObject* IA::spawnHurdleParticles(eng::GameObject& item) {
    return world().instantiate(*HurdleParticles, item.transform().position(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
}

// Keeps the first k cups and removes the rest; a k at or past the end removes none.
void IA::cutFrom(std::size_t k) {
    // What the player sees: the cut cups tumble off as look-alikes, a "-N" rises where the chain
    // broke, and the camera shakes. The cups themselves go at once, as the rules say.
    if (k < Cups.size()) {
        // With 8 cups and k = 5, lost is 3: the popup reads "-3" and the shake is 0.6. The shake
        // reaches its cap of 0.9 at 9 lost cups.
        const int lost = static_cast<int>(Cups.size() - k);
        if (eng::GameObject* hit = Cups[k].get())
            spawnPopup(world(), hit->transform().position() + glm::vec3(0, 1.6f, 0), "-" + std::to_string(lost),
                       glm::vec4(1.0f, 0.25f, 0.2f, 1.0f), 1.1f);
        // Has to run before the removal loop, since the look-alikes are made from cups that still
        // exist.
        for (std::size_t i = k; i < Cups.size(); ++i)
            if (eng::GameObject* o = Cups[i].get())
                tumbleOff(*o, glm::vec3(0, 0, 2.0f), static_cast<std::uint32_t>(o->id() * 2654435761u));
        CameraRig::shake(std::min(0.45f + 0.05f * static_cast<float>(lost), 0.9f));
    }
    // Compares before it decrements, so i goes from the last index down to k. Working from the
    // tail means an erase shifts no entry still to be visited.
    for (std::size_t i = Cups.size(); i-- > k;) {
        cup = Cups[i];
        if (eng::GameObject* o = cup.get()) world().destroy(o);
        Cups.erase(Cups.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // Rebuilt after the removals so that it matches the shortened list.
    chainPass.rebuild(Cups);
}

eng::Co IA::cutChainWithFailure() {
    const std::size_t k = pickableIndex();
    if (!Cups.empty() && !_once && k < Cups.size()) {
        _once = true;
        // Spawned before cutFrom, which destroys the cup whose position is used.
        spawnHurdleParticles(*Cups[k])->setActive(true);
        cutFrom(k);
        if (Cups.empty()) {
            GameManager::inst->LevelFail();
            // The guard stays set for the rest of the scene: no cut after a failure.
            co_await eng::nextFrame();
            co_return;
        }
        co_await eng::endOfFrame();
        _once = false;
        co_await eng::nextFrame();
        co_return;
    }
    co_await eng::endOfFrame();
    _once = false;
    co_await eng::nextFrame();
}

// _once is held until the end of the frame, so another cut starting in between finds it set and
// removes nothing.
eng::Co IA::cutChain() {
    const std::size_t k = pickableIndex();
    if (!Cups.empty() && !_once && k < Cups.size()) {
        _once = true;
        spawnHurdleParticles(*Cups[k]);
        cutFrom(k);
        // The chain may be empty now; the level goes on.
    }
    co_await eng::endOfFrame();
    _once = false;
}

// Once and _once are separate members; the cuts use _once. The two cut coroutines are started
// directly and have no entry by name here.
void IA::reflect(eng::TypeBuilder<IA>& t) {
    t.stat("inst", &IA::inst);
    t.state("cup", &IA::cup);
    t.state("_once", &IA::_once);
    t.state("PickableCup", &IA::PickableCup);
    t.field("MoveSpeed", &IA::MoveSpeed);
    t.field("SteerSpeed", &IA::SteerSpeed);
    t.field("BodySpeed", &IA::BodySpeed);
    t.field("Gap", &IA::Gap);
    t.field("Once", &IA::Once);
    t.field("BodyPrefab", &IA::BodyPrefab);
    t.field("PlayerHolderActual", &IA::PlayerHolderActual);
    t.field("PickedCups", &IA::PickedCups);
    t.field("CupsInEnvironment", &IA::CupsInEnvironment);
    t.field("HurdleParticles", &IA::HurdleParticles);
    t.field("ms", &IA::ms);
    t.field("PathFollower", &IA::PathFollower);
    t.field("_playerLRMovementSlider", &IA::_playerLRMovementSlider);
    t.field("PositiveText", &IA::PositiveText);
    t.field("NegativeText", &IA::NegativeText);
    t.field("Cups", &IA::Cups);
    t.field("PositionsHistory", &IA::PositionsHistory);
    t.field("_levelFinish", &IA::_levelFinish);
    t.field("MainCamera", &IA::MainCamera);
    t.field("camera", &IA::camera);
    t.field("lastbuildcamera", &IA::lastbuildcamera);
    t.field("levelcomplet", &IA::levelcomplet);
    t.seq("playSoundAfterTenSeconds", &IA::playSoundAfterTenSeconds);
}

} // namespace chainrunner

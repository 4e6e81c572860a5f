/*
 * Lets the menu drive the running level through one shared object, which looks up the current
 * controller or runner on each call and so keeps no pointer into a scene.
 */
#include "game/menu_level_control.h"

#include "game/game_manager.h"
#include "game/ia.h"
#include "platform/spline.h"
#include "platform/ui.h"
#include "platform/world.h"

#include <string>

namespace chainrunner {

// The forwarding calls dereference their target at once, so ask hasLevelController or hasRunner
// first.
void MenuLevelControl::startGame() { GameManager::inst->StartGame_M(); }
void MenuLevelControl::showSoundObject() { GameManager::inst->sound->setActive(true); }
void MenuLevelControl::setRunnerEnabled(bool enabled) { IA::inst->setEnabled(enabled); }
void MenuLevelControl::setRunnerFollowing(bool follow) { IA::inst->PathFollower->follow = follow; }
void MenuLevelControl::setSteering(float value) { IA::inst->_playerLRMovementSlider->setValue(value); }
bool MenuLevelControl::hasLevelController() const { return static_cast<bool>(GameManager::inst); }
bool MenuLevelControl::hasRunner() const { return static_cast<bool>(IA::inst); }
RewardOffer MenuLevelControl::awardOffer() const {
    RewardOffer offer;
    offer.kind = RewardOffer::Kind::LevelAward;
    // Without a controller the offer keeps its LevelAward kind but has the default award and
    // level.
    if (GameManager* level = GameManager::inst.get()) {
        offer.award = level->lastAward;
        offer.level = level->gameObject().id();
    }
    return offer;
}

void installLevelControl(eng::World& world) {
    // Stateless: it forwards to the level's registered controller and runner.
    static MenuLevelControl control;
    // The control is static, so the pointer stored here stays valid until the program exits.
    LevelContext& context = levelContext(world);
    if (!context.control) context.control = &control;
}

} // namespace chainrunner

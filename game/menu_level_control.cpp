#include "game/menu_level_control.h"

#include "game/game_manager.h"
#include "game/ia.h"
#include "platform/spline.h"
#include "platform/ui.h"

namespace chainrunner {

void MenuLevelControl::startGame() { GameManager::inst->StartGame_M(); }
void MenuLevelControl::showSoundObject() { GameManager::inst->sound->setActive(true); }
void MenuLevelControl::setRunnerEnabled(bool enabled) { IA::inst->setEnabled(enabled); }
void MenuLevelControl::setRunnerFollowing(bool follow) { IA::inst->PathFollower->follow = follow; }
void MenuLevelControl::setSteering(float value) { IA::inst->_playerLRMovementSlider->setValue(value); }

} // namespace chainrunner

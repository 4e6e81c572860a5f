#include "game/menu_level_control.h"

#include "game/game_manager.h"
#include "game/ia.h"
#include "platform/spline.h"
#include "platform/ui.h"

#include <string>

namespace chainrunner {

void MenuLevelControl::startGame() { GameManager::inst->StartGame_M(); }
void MenuLevelControl::showSoundObject() { GameManager::inst->sound->setActive(true); }
void MenuLevelControl::setRunnerEnabled(bool enabled) { IA::inst->setEnabled(enabled); }
void MenuLevelControl::setRunnerFollowing(bool follow) { IA::inst->PathFollower->follow = follow; }
void MenuLevelControl::setSteering(float value) { IA::inst->_playerLRMovementSlider->setValue(value); }
bool MenuLevelControl::hasLevelController() const { return static_cast<bool>(GameManager::inst); }
bool MenuLevelControl::hasRunner() const { return static_cast<bool>(IA::inst); }
void MenuLevelControl::showCoins(int coins) { GameManager::inst->coinsdisplay->text = std::to_string(coins); }

} // namespace chainrunner

#pragma once
// The game's side of the menu's LevelControl: it forwards to GameManager::inst and IA::inst.
#include "ui/level_control.h"

namespace chainrunner {

class MenuLevelControl final : public LevelControl {
public:
    void startGame() override;
    void showSoundObject() override;
    void setRunnerEnabled(bool enabled) override;
    void setRunnerFollowing(bool follow) override;
    void setSteering(float value) override;
    bool hasLevelController() const override;
    bool hasRunner() const override;
    void showCoins(int coins) override;
};

} // namespace chainrunner

#pragma once
// The game's side of the menu's LevelControl: it forwards to GameManager::inst and IA::inst.
#include "ui/level_control.h"

namespace eng {
class World;
}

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
    RewardOffer awardOffer() const override;
};

// Puts the game's side into the world's LevelContext, unless one is there already.
void installLevelControl(eng::World& world);

} // namespace chainrunner

#pragma once
// What the menu's controls do to the level in play. The menu declares it and the game provides
// it (the level controller and the runner install the game's side in their world's
// LevelContext when they wake), so the menu's code does not depend on the level's. Each call acts on the level's
// registered controller or runner and raises MissingReference when that one is missing or gone, as a direct call would.
// Main thread only.
#include "ui/level_context.h"

namespace chainrunner {

class LevelControl {
public:
    virtual void startGame() = 0;                     // the level controller starts play
    virtual void showSoundObject() = 0;               // the level controller's sound object is switched on
    virtual void setRunnerEnabled(bool enabled) = 0;  // the runner component's switch
    virtual void setRunnerFollowing(bool follow) = 0; // the runner's path follower moves or holds
    virtual void setSteering(float value) = 0;        // the runner's steering slider
    // Whether the scene has them at all (the main menu has neither); these never raise.
    virtual bool hasLevelController() const = 0;
    virtual bool hasRunner() const = 0;
    // What the complete panel's video pays: the completed level's award, or (no level completed)
    // nothing to multiply, which the bonus turns down.
    virtual RewardOffer awardOffer() const = 0;

protected:
    ~LevelControl() = default;
};

} // namespace chainrunner

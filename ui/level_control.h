#pragma once
// What the menu's controls do to the level in play. The menu declares it and the game provides
// it (registerGameTypes installs the game's side), so the menu's code does not depend on the
// level's. Each call acts on the level's registered controller or runner and raises
// MissingReference when that one is missing or gone, as a direct call would. Main thread only.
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
    virtual void showCoins(int coins) = 0; // the level controller's coin label

protected:
    ~LevelControl() = default;
};

} // namespace chainrunner

#pragma once
// The level's channels: what the menu's controls may ask of the level (LevelControl), and the
// changes of the level's state that labels and effects listen to instead of looking for them
// every frame. One per world (World::context), so a test's world never hears another's level;
// the game's level controller and runner install the control when they wake. Main thread only.
#include "platform/handle.h"
#include "platform/signal.h"

#include <cstdint>

namespace eng {
class RectTransform;
class World;
} // namespace eng

namespace chainrunner {

class LevelControl;

// What the next rewarded video pays, set by the control that offers it just before it is shown.
struct RewardOffer {
    enum class Kind : std::uint8_t {
        Coins,      // a fixed amount (the main menu's button)
        LevelAward, // the award of the completed level once more, once per level
    };
    Kind kind = Kind::Coins;
    int award = 0;           // LevelAward: what the level paid
    std::uint64_t level = 0; // LevelAward: the object id of that level's controller
};

class LevelContext {
public:
    // The level in play as the menu sees it; null until a level controller or runner woke.
    LevelControl* control = nullptr;
    RewardOffer offer;
    // The camera's shake (0 to 1): jolts add to it, the drawn camera's rig lets it die away.
    float cameraShake = 0.0f;
    // The counter that track coins fly to, as the HUD lays it out (empty without a HUD).
    eng::Ref<eng::RectTransform> coinCounter;

    eng::Signal<int> coinsChanged;   // the stored balance, after a change outside the level's own flow
    eng::Signal<int> scoreChanged;   // the run score, after each raise
    eng::Signal<int> chainChanged;   // the chain's length, after a join or a cut
    eng::Signal<> coinLanded;        // a track coin reached the counter it flew to
    eng::Signal<> gateBurst;         // a gate burst its colour over a chained item
    eng::Signal<int> awardPaidAgain; // the level's award after a rewarded video paid it once more
};

LevelContext& levelContext(eng::World& world);

} // namespace chainrunner

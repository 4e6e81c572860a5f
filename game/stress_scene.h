#pragma once
// The scene of the frame-cost stress run, shared by `--bench-stress` and the benches: a straight
// track along -z; the runner moves at 10 units per second of game time with `cups` cups already
// chained, and `gates` "Tag" gates stand every 6 units from 10 units ahead.
#include "platform/game_object.h"

#include <vector>

namespace eng {
class BoxCollider;
class World;
} // namespace eng

namespace chainrunner {

class Diamondpick;
class IA;

struct StressScene {
    IA* runner = nullptr;
    eng::GameObject* holder = nullptr; // the character's holder, which the chain's head follows
    eng::BoxCollider* holderCollider = nullptr;
    std::vector<Diamondpick*> cups; // in chain order
    std::vector<eng::GameObject*> gates;
};

// Builds the scene in `w` (the game's types registered) with a track long enough for `frames`
// frames after the warm-up, and chains the cups; runs two frames.
StressScene buildStressScene(eng::World& w, int cups, int gates, int frames);

} // namespace chainrunner

#pragma once
// Steers the runner like a sensible player: toward loose cups or jewels and gates ahead, away from
// hurdles, with the speed of a finger on the slider. Barriers that turntables swing round are met
// as a skilled player meets them: by where they will be when the chain gets there (their spin is
// known), choosing a line past them that the whole chain can take. It also presses the start button. Used by
// --autoplay, the demo and the level checks; it acts through the same slider and button a
// player would, before each frame.
#include "platform/handle.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace eng {
class BoxCollider;
class Component;
class World;
} // namespace eng

namespace chainrunner {

class Autoplayer {
public:
    void step(eng::World& world, double realDt);
    // "none", "ready", "playing", "complete" (the level-complete panel is up) or "failed".
    static std::string levelState(eng::World& world);
    // The run score as the level's finish pile reads it.
    static int score();
    static int chainLength(eng::World& world);
    // The lateral target the last step chose (slider units), for tests.
    float target() const { return m_target; }
    // A less steady hand: from now on the chosen lateral target carries an error that wanders
    // (a mean-reverting random walk, about `strength` slider units typical size, drifting over
    // about half a second), drawn from its own generator seeded with `seed`. 0 is the plain
    // autoplayer.
    void setNoise(float strength, std::uint32_t seed);

private:
    // A barrier carried round by a turntable (a `Rotation` on one of its parents): where it will
    // be is the turntable's spin applied to where it is.
    struct Mover {
        eng::Ref<eng::Component> spin; // the Rotation that carries it
        int candidate = 0;             // its index in m_candidates
    };
    // How much choosing each lateral target (m_grid) now costs at the moving barriers ahead.
    void movingCosts(eng::World& world, std::vector<float>& cost);

    // The trigger boxes whose tags the player cares about, gathered once per runner.
    std::vector<eng::Ref<eng::BoxCollider>> m_candidates;
    std::vector<Mover> m_movers;
    std::vector<char> m_moving; // per candidate: one of m_movers
    std::vector<float> m_grid;  // the lateral targets considered, slider units
    std::vector<int> m_hints;   // each candidate's place on the road, on levels that bend
    int m_runnerHint = 0;
    eng::Ref<eng::Component> m_runner;
    double m_waited = 0;
    float m_target = 0;
    bool m_pressed = false;
    float m_noise = 0, m_error = 0;
    std::mt19937 m_rng;
};

} // namespace chainrunner

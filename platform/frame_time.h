#pragma once
// The clock state of one world: game time (scaled), fixed-step time, real time and the deltas of
// the frame in progress. Written only by World::frame; read by everything that schedules.
#include <cstdint>

namespace eng {

struct FrameTime {
    double gameTime = 0;  // scaled seconds since the world started
    double fixedTime = 0; // game time of the last fixed step
    double realTime = 0;  // unscaled seconds
    float timeScale = 1;
    float dt = 0;     // this frame's scaled delta
    float realDt = 0; // this frame's unscaled delta, capped like dt
    float fixedDt = 0.02f;
    float maxDt = 1.0f / 3.0f;
    std::uint64_t frame = 0;
    bool inFixedStep = false;

    // "Now" for scheduling: fixed-step time inside a fixed step, game time everywhere else.
    double now() const { return inFixedStep ? fixedTime : gameTime; }
    // The step in progress: the fixed step inside one, the frame's scaled delta elsewhere.
    float delta() const { return inFixedStep ? fixedDt : dt; }
};

} // namespace eng

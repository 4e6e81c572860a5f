#pragma once
// The engine services a component reaches through its object: the world's clock, scheduler and
// subsystems. The World fills one of these and every object it creates points at it, so a
// subsystem's own components (colliders, widgets, sound sources) find their subsystem without
// knowing the World. Valid for the World's lifetime; main thread only.
#include <filesystem>

namespace eng {

class AudioSystem;
class Physics;
class Scheduler;
class TweenSystem;
class UiSystem;
struct FrameTime;

struct Systems {
    const FrameTime* time = nullptr;
    Scheduler* scheduler = nullptr;
    Physics* physics = nullptr;
    UiSystem* ui = nullptr;
    TweenSystem* tweens = nullptr;
    AudioSystem* audio = nullptr;
    std::filesystem::path assetDir;
};

} // namespace eng

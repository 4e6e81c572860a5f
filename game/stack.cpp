/*
 * Holds an object's scale at a target in timed passes: startSequence() notes the starting scale,
 * then starts RepeatLerp() again and again, waiting for each pass to end before it tests reptable.
 */
#include "game/stack.h"

#include "platform/reflection.h"
#include "platform/transform.h"
#include "platform/world.h"

namespace chainrunner {

eng::Co stack::startSequence() {
    minScale = transform().localScale();
    while (reptable) {
        const eng::SequenceRef pass = startCoroutine(RepeatLerp(MaxSacale, duration));
        if (!pass) co_return; // could not start (object switched off): nothing to wait for
        co_await pass;
    }
}

eng::Co stack::RepeatLerp(glm::vec3 target, float time) {
    float progress = 0.01f;
    // With time 1 and speed 100 the rate is 0.1 per second, so the 0.99 left to cover takes about
    // 9.9 seconds.
    const float rate = 0.001f / time * speed;
    while (progress < 1.0f) {
        progress += world().deltaTime() * rate;
        transform().setLocalScale(target);
        co_await eng::nextFrame();
    }
}

void stack::reflect(eng::TypeBuilder<stack>& t) {
    t.state("minScale", &stack::minScale);
    t.field("speed", &stack::speed);
    t.field("duration", &stack::duration);
    t.field("MaxSacale", &stack::MaxSacale);
    t.field("reptable", &stack::reptable);
}

} // namespace chainrunner

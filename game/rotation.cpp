/*
 * Turns the object a little each frame, scaled by the frame time so the spin does not depend on
 * frame rate.
 */
#include "game/rotation.h"

#include "platform/reflection.h"
#include "platform/transform.h"
#include "platform/world.h"

namespace chainrunner {

void Rotation::update() {
    const float dt = world().deltaTime();
    eng::Transform& t = transform();
    // At speed 90 and a 0.02 s frame this turns 1.8 degrees.
    t.rotateAround({0.0f, 1.0f, 0.0f}, speed * dt);
    t.rotateAround({0.0f, 0.0f, 1.0f}, speed1 * dt);
    t.rotateAround({-1.0f, 0.0f, 0.0f}, roller * dt);
}

void Rotation::reflect(eng::TypeBuilder<Rotation>& t) {
    t.field("speed", &Rotation::speed);
    t.field("speed1", &Rotation::speed1);
    t.field("roller", &Rotation::roller);
}

} // namespace chainrunner

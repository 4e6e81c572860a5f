/*
 * Waits for a chain item to touch the ring, then starts the animation, reveals the diamonds and
 * disarms the trigger.
 */
#include "game/ring_selected.h"

#include "platform/physics.h"
#include "platform/reflection.h"
#include "platform/render_components.h"

namespace chainrunner {

void RingSelected::onTriggerEnter(eng::Collider& other) {
    // Other colliders, the character's included unless tagged "Cup", leave the ring armed.
    if (other.gameObject().tag() != "Cup") return;
    eng::Ref<eng::Animator>(gameObject().getComponent<eng::Animator>())->setEnabled(true);
    // The scene must fill in all five diamond references, as each is dereferenced here.
    diamond->setActive(true);
    eng::Ref<eng::BoxCollider>(gameObject().getComponent<eng::BoxCollider>())->setEnabled(false);
    diamond2->setActive(true);
    diamond3->setActive(true);
    diamond4->setActive(true);
    diamond5->setActive(true);
}

void RingSelected::reflect(eng::TypeBuilder<RingSelected>& t) {
    t.field("diamond", &RingSelected::diamond);
    t.field("diamond2", &RingSelected::diamond2);
    t.field("diamond3", &RingSelected::diamond3);
    t.field("diamond4", &RingSelected::diamond4);
    t.field("diamond5", &RingSelected::diamond5);
}

} // namespace chainrunner

/*
 * Runs an endless scale pulse as two tweens that start each other from their completion callbacks,
 * with the trigger contact setting the two scales they read.
 */
#include "game/cube_moving.h"

#include "platform/physics.h"
#include "platform/reflection.h"
#include "platform/tween.h"
#include "platform/world.h"

namespace chainrunner {

void CubeMoving::onTriggerEnter(eng::Collider& other) {
    if (other.gameObject().tag() != "Money") return;
    _originalsacale = transform().localScale();
    // A first contact at scale 1 gives target 1.19; another while the cube rests at 1.19 makes
    // that the base and 1.4161 the target.
    scaleTo = _originalsacale * 1.19f;
    bumpUp();
}

void CubeMoving::bumpUp() {
    // The callback holds a Ref instead of the bare pointer, because the component may be gone when
    // the tween completes; get() is then null and the cycle ends.
    const eng::Ref<CubeMoving> self(this);
    world().tweens().scaleTo(gameObject(), scaleTo,
                             eng::TweenDesc{.duration = 0.1f, .ease = eng::Ease::InOutSine, .onComplete = [self] {
                                                if (CubeMoving* c = self.get()) c->bumpDown();
                                            }});
}

void CubeMoving::bumpDown() {
    const eng::Ref<CubeMoving> self(this);
    world().tweens().scaleTo(
        gameObject(), _originalsacale,
        eng::TweenDesc{.duration = 0.1f, .ease = eng::Ease::OutBounce, .delay = 10.0f, .onComplete = [self] {
                           if (CubeMoving* c = self.get()) c->bumpUp();
                       }});
}

void CubeMoving::reflect(eng::TypeBuilder<CubeMoving>& t) {
    t.state("_originalsacale", &CubeMoving::_originalsacale);
    t.state("scaleTo", &CubeMoving::scaleTo);
}

} // namespace chainrunner

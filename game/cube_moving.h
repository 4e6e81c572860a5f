#pragma once
// A cube that bumps up in scale when an object tagged "Money" touches it and then keeps pulsing:
// up by 19 % in 0.1 s (sine ease-in-out), after 10 s back down in 0.1 s (bounce ease-out), up
// again at once, for the rest of the scene. Every further "Money" contact takes the scale of that
// moment as the new base and starts one more cycle beside the running ones; every step of every
// cycle tweens to the base and target of the latest contact. Main thread only.
#include "platform/component.h"

#include <glm/glm.hpp>

namespace eng {
template <class T> class TypeBuilder;
}

namespace chainrunner {

class CubeMoving : public eng::Component {
public:
    void onTriggerEnter(eng::Collider& other) override;

    static void reflect(eng::TypeBuilder<CubeMoving>& t);

private:
    void bumpUp();
    void bumpDown();

    glm::vec3 _originalsacale{1.0f}; // the local scale at the last "Money" contact
    glm::vec3 scaleTo{1.0f};         // 1.19 x _originalsacale
};

} // namespace chainrunner

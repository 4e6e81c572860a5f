#pragma once
// Repeated timed passes on its object's scale. When the object first becomes active the
// sequence records the scale as minScale and then, while reptable is true when tested, runs one
// RepeatLerp pass to MaxSacale over duration and waits for it to end. A pass runs its progress
// from 0.01 to 1 at 0.001 / time x speed per second of game time, one step per frame, so it lasts
// 990 x duration / speed seconds rounded up to whole frames; it holds the scale at its target at
// every step (no pass uses minScale). Switching the object off ends the sequence for good.
// Main thread only.
#include "platform/component.h"
#include "platform/coroutine.h"

#include <glm/glm.hpp>

namespace eng {
template <class T> class TypeBuilder;
}

namespace chainrunner {

class stack : public eng::Component {
public:
    float speed = 0;           // rate factor of a pass
    float duration = 0;        // time factor of a pass
    glm::vec3 MaxSacale{0.0f}; // the scale every pass is given
    bool reptable = false;     // while true, passes repeat

    // The first-active step: records minScale, then the passes.
    eng::Co startSequence() override;
    // One pass to target over time (see above). Takes arguments, so it is started by handle only.
    eng::Co RepeatLerp(glm::vec3 target, float time);

    // The scale recorded when the object first became active; for tools and tests.
    glm::vec3 startScale() const { return minScale; }

    static void reflect(eng::TypeBuilder<stack>& t);

private:
    glm::vec3 minScale{0.0f};
};

} // namespace chainrunner

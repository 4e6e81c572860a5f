#pragma once
// Scrolls the main texture of its object's own material (a per-object copy, so other objects with
// the same material keep still) by (speedX, speedY) offset units per second of game time, one
// physics step at a time, from the offset the material had when the object first became active.
// The offset grows without bound; the texture's wrapping makes the scroll repeat. Needs a
// MeshRenderer on the same object. Main thread only.
#include "platform/component.h"

namespace eng {
template <class T> class TypeBuilder;
}

namespace chainrunner {

class waterfall : public eng::Component {
public:
    float speedX = 0.1f; // offset units per second along x
    float speedY = 0.1f; // offset units per second along y

    void start() override;
    void fixedUpdate() override;

    static void reflect(eng::TypeBuilder<waterfall>& t);

private:
    float curX = 0; // current offset
    float curY = 0;
};

} // namespace chainrunner

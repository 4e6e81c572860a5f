#pragma once
// Spins its object every frame about three of its own axes, in degrees per second of game time:
// first about up, then forward, then left (the negative x axis), each in the object's own space
// after the one before. Stands still at time scale 0. Main thread only.
#include "platform/component.h"

namespace eng {
template <class T> class TypeBuilder;
}

namespace chainrunner {

class Rotation : public eng::Component {
public:
    float speed = 0;  // about the object's own up axis
    float speed1 = 0; // about its own forward axis
    float roller = 0; // about its own left axis

    void update() override;

    static void reflect(eng::TypeBuilder<Rotation>& t);
};

} // namespace chainrunner

#pragma once
// A ring prop on the track. The first item (tag "Cup") to pass it starts the ring's animation
// and reveals its five diamonds; the ring then switches its own box collider off, so it reacts
// once. Its object carries an Animator (disabled in the editor) and the BoxCollider trigger.
// Main thread only.
#include "platform/component.h"
#include "platform/game_object.h"
#include "platform/handle.h"

namespace eng {
template <class T> class TypeBuilder;
}

namespace chainrunner {

class RingSelected : public eng::Component {
public:
    // The ring's diamonds, switched off in the editor.
    eng::Ref<eng::GameObject> diamond, diamond2, diamond3, diamond4, diamond5;

    void onTriggerEnter(eng::Collider& other) override;

    static void reflect(eng::TypeBuilder<RingSelected>& t);
};

} // namespace chainrunner

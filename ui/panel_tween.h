#pragma once
// A short opening move for a menu panel or dialog: each time its object is switched on, the
// panel rises by `slide` canvas pixels into its place and its canvas group (if it has one) fades
// from transparent to opaque, over `duration` seconds of real time, so it also plays while the
// game is paused (time scale 0). The rectangle's offset ends exactly where the scene put it.
// Main thread only.
#include "platform/component.h"

#include <glm/glm.hpp>

namespace eng {
template <class T> class TypeBuilder;
}

namespace chainrunner {

class PanelTween : public eng::Component {
public:
    float duration = 0.2f; // seconds of real time
    float slide = 80.0f;   // canvas pixels below the resting place at the start

    void awake() override;
    void onEnable() override;
    void update() override;

    bool playing() const { return m_elapsed < duration; }

    static void reflect(eng::TypeBuilder<PanelTween>& t);

private:
    void apply(float t);
    glm::vec2 m_rest{0.0f}; // the offset the scene gave the panel
    float m_elapsed = 0;
};

} // namespace chainrunner

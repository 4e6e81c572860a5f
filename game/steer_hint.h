#pragma once
// The steering hint on its label: it stays while the player has not steered yet and fades away
// (within fadeTime seconds of game time) once the slider it names has moved during play. Only the
// label's opacity changes. Main thread only.
#include "platform/component.h"
#include "platform/handle.h"

namespace eng {
template <class T> class TypeBuilder;
class Slider;
} // namespace eng

namespace chainrunner {

class SteerHint : public eng::Component {
public:
    eng::Ref<eng::Slider> slider;
    float fadeTime = 0.5f;

    void start() override;
    void update() override;
    static void reflect(eng::TypeBuilder<SteerHint>& t);

private:
    float m_alpha = 1.0f;      // the label's own opacity
    float m_startValue = 0.0f; // the slider's value when play started
    bool m_playing = false;    // play has started and m_startValue is taken
    bool m_steered = false;
    float m_shown = 1.0f; // share of its own opacity shown now
};

} // namespace chainrunner

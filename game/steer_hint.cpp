/*
 * Fades a label out once the player has moved a slider in play. start() keeps the label's own
 * alpha; update() waits for StartGame, takes the slider's value as the baseline, and after the
 * first difference lowers the shown share to zero.
 */
#include "game/steer_hint.h"

#include "game/game_manager.h"
#include "platform/game_object.h"
#include "platform/reflection.h"
#include "platform/ui.h"
#include "platform/world.h"

#include <algorithm>

namespace chainrunner {

void SteerHint::start() {
    if (const auto* text = gameObject().getComponent<eng::Text>()) m_alpha = text->color.a;
}

void SteerHint::update() {
    const GameManager* gm = GameManager::inst.get();
    const eng::Slider* s = slider.get();
    if (!gm || !s || !gm->StartGame) return;
    if (!m_playing) {
        m_playing = true;
        m_startValue = s->value();
    }
    // Once set it stays set, so sliding back to the start value does not stop the fade.
    if (s->value() != m_startValue) m_steered = true;
    if (!m_steered || m_shown <= 0.0f) return;
    m_shown = fadeTime > 0.0f ? std::max(0.0f, m_shown - world().deltaTime() / fadeTime) : 0.0f;
    if (auto* text = gameObject().getComponent<eng::Text>()) text->color.a = m_alpha * m_shown;
}

void SteerHint::reflect(eng::TypeBuilder<SteerHint>& t) {
    t.field("slider", &SteerHint::slider);
    t.field("fadeTime", &SteerHint::fadeTime);
    t.state("m_alpha", &SteerHint::m_alpha);
    t.state("m_startValue", &SteerHint::m_startValue);
    t.state("m_playing", &SteerHint::m_playing);
    t.state("m_steered", &SteerHint::m_steered);
    t.state("m_shown", &SteerHint::m_shown);
}

} // namespace chainrunner

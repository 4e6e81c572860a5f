/*
 * Slides and fades a panel in: onEnable puts it at the start of the move and update advances it by
 * real time until duration is reached.
 */
#include "ui/panel_tween.h"

#include "platform/game_object.h"
#include "platform/reflection.h"
#include "platform/tween.h"
#include "platform/ui.h"
#include "platform/world.h"

#include <algorithm>

namespace chainrunner {

void PanelTween::awake() {
    if (auto* rt = gameObject().getComponent<eng::RectTransform>()) m_rest = rt->offset;
    // Counts as finished, so nothing plays until onEnable resets the clock.
    m_elapsed = duration;
}

void PanelTween::onEnable() {
    m_elapsed = 0;
    apply(0);
}

void PanelTween::update() {
    if (!playing()) return;
    m_elapsed += world().time().realDt;
    // Capping at 1 makes the last step land exactly on m_rest, however long the frame.
    apply(duration > 0 ? std::min(1.0f, m_elapsed / duration) : 1.0f);
}

void PanelTween::apply(float t) {
    const float k = eng::ease(eng::Ease::OutCubic, t);
    // Halfway, the cubic ease gives 0.875, so a slide of 80 leaves the panel 10 pixels low.
    if (auto* rt = gameObject().getComponent<eng::RectTransform>())
        rt->offset = m_rest + glm::vec2(0.0f, slide * (1.0f - k));
    if (auto* group = gameObject().getComponent<eng::CanvasGroup>()) group->alpha = k;
}

void PanelTween::reflect(eng::TypeBuilder<PanelTween>& t) {
    t.state("m_rest", &PanelTween::m_rest);
    t.state("m_elapsed", &PanelTween::m_elapsed);
    t.state("playing", [](const PanelTween& p) { return p.playing(); });
    t.field("duration", &PanelTween::duration);
    t.field("slide", &PanelTween::slide);
}

} // namespace chainrunner

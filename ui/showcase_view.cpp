#include "ui/showcase_view.h"

#include "platform/reflection.h"
#include "platform/render_components.h"
#include "platform/world.h"

#include <algorithm>
#include <cmath>

namespace chainrunner {

void ShowcaseView::start() {
    m_basePosition = transform().position();
    m_based = true;
    place();
}

void ShowcaseView::lateUpdate() { place(); }

void ShowcaseView::place() {
    const eng::Camera* camera = gameObject().getComponent<eng::Camera>();
    if (!m_based || !camera || !focus || !above || !below) return;
    const glm::vec3 p = focus->transform().position() + glm::vec3(0.0f, focusHeight, 0.0f);
    const glm::vec3 back = m_basePosition - p; // from the focus to the scene's eye
    const float d0 = glm::length(back);
    const glm::vec2 flat(back.x, back.z);
    if (d0 <= 1e-4f || glm::length(flat) <= 1e-4f) return;
    const float canvasH = world().ui().canvasSize().y;
    const float top = above->rect().max.y, bottom = below->rect().min.y;
    const float tanHalf = std::tan(glm::radians(camera->drawnFovY()) * 0.5f);
    if (canvasH <= 0.0f || tanHalf <= 0.0f) return;
    // The sphere's height on the canvas from the scene's pose; the view comes closer until it
    // takes `fill` of the band (the drawn width stays, so this does not depend on the shape).
    const float shown = radius / d0 / tanHalf * canvasH;
    const float band = bottom - top;
    // A band narrower than the reference's (a notch on a short screen) moves it back instead, so
    // the sphere takes no more than `room` of the band.
    m_zoom = 1.0f;
    if (band > 0.0f && shown > 0.0f)
        m_zoom = std::max(kLeastZoom,
                          std::min(std::clamp(fill * band / shown, 1.0f, std::max(1.0f, growth)), room * band / shown));
    // As it comes closer it also looks down more steeply (by `tilt` at full growth): the stage
    // then grows in depth more than in width, which a tall band has room for.
    const float grown = growth > 1.0f ? std::clamp((m_zoom - 1.0f) / (growth - 1.0f), 0.0f, 1.0f) : 0.0f;
    const float rise = std::atan2(back.y, glm::length(flat)) + glm::radians(tilt) * grown;
    const glm::vec2 ahead = -glm::normalize(flat);
    const glm::vec3 eye =
        p + glm::vec3(-ahead.x * std::cos(rise), std::sin(rise), -ahead.y * std::cos(rise)) * (d0 / m_zoom);
    // Aim below the focus by the angle that puts it at the band's middle.
    const float middle = band > 0.0f ? (top + bottom) * 0.5f : canvasH * 0.5f;
    const float ndcY = 1.0f - 2.0f * middle / canvasH;
    const float down = rise + std::atan(ndcY * tanHalf);
    const glm::vec3 dir(ahead.x * std::cos(down), -std::sin(down), ahead.y * std::cos(down));
    transform().setPosition(eye);
    transform().setRotation(glm::quatLookAtLH(glm::normalize(dir), glm::vec3(0, 1, 0)));
}

void ShowcaseView::reflect(eng::TypeBuilder<ShowcaseView>& t) {
    t.field("focus", &ShowcaseView::focus);
    t.field("focusHeight", &ShowcaseView::focusHeight);
    t.field("above", &ShowcaseView::above);
    t.field("below", &ShowcaseView::below);
    t.field("radius", &ShowcaseView::radius);
    t.field("fill", &ShowcaseView::fill);
    t.field("growth", &ShowcaseView::growth);
    t.field("room", &ShowcaseView::room);
    t.field("tilt", &ShowcaseView::tilt);
    t.state("m_basePosition", &ShowcaseView::m_basePosition);
    t.state("m_zoom", &ShowcaseView::m_zoom);
}

} // namespace chainrunner

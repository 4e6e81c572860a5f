/*
 * Lays out interface rectangles, finds what lies under the pointer, turns input into widget events
 * and builds the draw list. Pointer input and Button::click do not run widget actions themselves:
 * they append to m_events, and deliver carries out one event at a time. Steering keys take another
 * path, where key stores a direction on the slider and Slider::update moves the value from it. Hit
 * testing and drawing both go through canvasRoots and walk, so the object drawn last is also the
 * first to catch the pointer. Rectangles are worked out again on each request, from the parents
 * down.
 */
#include "platform/ui.h"

#include "platform/frame_time.h"
#include "platform/game_object.h"
#include "platform/letterbox.h"
#include "platform/log.h"
#include "platform/reflection.h"
#include "platform/scene_view.h"
#include "platform/systems.h"

#include <algorithm>
#include <cassert>

namespace eng {

void RectTransform::reflect(TypeBuilder<RectTransform>& t) {
    t.field("anchorMin", &RectTransform::anchorMin);
    t.field("anchorMax", &RectTransform::anchorMax);
    t.field("pivot", &RectTransform::pivot);
    t.field("size", &RectTransform::size);
    t.field("offset", &RectTransform::offset);
    t.field("safeArea", &RectTransform::safeArea);
    t.field("reachBottom", &RectTransform::reachBottom);
}
void Canvas::reflect(TypeBuilder<Canvas>& t) {
    t.field("referenceSize", &Canvas::referenceSize);
    t.field("sortOrder", &Canvas::sortOrder);
}
void CanvasGroup::reflect(TypeBuilder<CanvasGroup>& t) {
    t.field("alpha", &CanvasGroup::alpha);
    t.field("interactable", &CanvasGroup::interactable);
    t.field("blocksRaycasts", &CanvasGroup::blocksRaycasts);
}
void Text::reflect(TypeBuilder<Text>& t) {
    t.field("text", &Text::text);
    t.field("fontSize", &Text::fontSize, Limit{1, Text::kMaxFontSize});
    t.field("color", &Text::color);
    t.field("alignment", &Text::alignment);
    t.field("bold", &Text::bold);
    t.field("display", &Text::display);
    t.field("outline", &Text::outline);
    t.field("outlineColor", &Text::outlineColor);
    t.field("raycastTarget", &Text::raycastTarget);
}
void Image::reflect(TypeBuilder<Image>& t) {
    t.field("sprite", &Image::sprite);
    t.field("color", &Image::color);
    t.field("cornerRadius", &Image::cornerRadius);
    t.field("raycastTarget", &Image::raycastTarget);
}
void RawImage::reflect(TypeBuilder<RawImage>& t) {
    t.field("texture", &RawImage::texture);
    t.field("color", &RawImage::color);
    t.field("raycastTarget", &RawImage::raycastTarget);
}
void Button::reflect(TypeBuilder<Button>& t) {
    t.field("interactable", &Button::interactable);
    t.field("onClick", &Button::onClick);
    // Goes through the event queue like a pointer click, so the checks in deliver apply here too.
    t.op("Click", &Button::click);
}
void Slider::reflect(TypeBuilder<Slider>& t) {
    t.field("minValue", &Slider::minValue);
    t.field("maxValue", &Slider::maxValue);
    // Bound to the member itself, so a write through this field skips the clamp and the
    // notifications; the SetValue operation below has both.
    t.field("value", &Slider::m_value);
    t.field("interactable", &Slider::interactable);
    t.field("steering", &Slider::steering);
    t.field("keySpeed", &Slider::keySpeed);
    t.field("dragTravel", &Slider::dragTravel);
    t.field("onValueChanged", &Slider::onValueChanged);
    t.op("SetValue", &Slider::setValue);
}
void DragArea::reflect(TypeBuilder<DragArea>& t) {
    t.field("slider", &DragArea::slider);
    t.field("travel", &DragArea::travel);
    t.field("interactable", &DragArea::interactable);
}

// A reference size counts only if both sides are above zero; otherwise the canvas takes the
// system-wide size.
glm::vec2 Canvas::size() const {
    const UiSystem& ui = *systems().ui;
    return referenceSize.x > 0.0f && referenceSize.y > 0.0f ? ui.fit(referenceSize) : ui.canvasSize();
}

glm::vec2 UiSystem::fit(glm::vec2 reference) const { return fitCanvas(m_screen, reference); }

// Converts the safe-area insets from screen pixels to canvas units; x is the top inset and y the
// bottom one, as rect() uses them. With a canvas 1920 high on a screen 960 high the factor is 2,
// so an inset of 40 becomes 80. Negative insets count as zero, and without a screen height they
// are returned unscaled to avoid dividing by zero.
glm::vec2 UiSystem::safeInsets() const {
    if (m_screen.y <= 0) return glm::max(m_safe, glm::vec2(0.0f));
    const float toCanvas = canvasSize().y / static_cast<float>(m_screen.y);
    return glm::max(m_safe, glm::vec2(0.0f)) * toCanvas;
}

// Recurses up through parents that have a RectTransform. Without such a parent, an object with a
// Canvas fills that canvas and ignores its own anchors, while other objects are placed in the
// whole system canvas. Y grows downward, so min is the top left corner.
CanvasRect RectTransform::rect() const {
    CanvasRect parent{{0, 0}, systems().ui->canvasSize()};
    const Transform* p = transform().parent();
    const RectTransform* pr = p ? p->gameObject().getComponent<RectTransform>() : nullptr;
    if (pr) {
        parent = pr->rect();
    } else if (const Canvas* c = gameObject().getComponent<Canvas>()) {
        return CanvasRect{{0, 0}, c->size()};
    }
    // Trims only the top and bottom of the parent area. The outer max keeps the bottom from rising
    // above the top when the insets leave no room.
    if (safeArea) {
        const UiSystem& ui = *systems().ui;
        const glm::vec2 insets = ui.safeInsets();
        parent.min.y = std::max(parent.min.y, insets.x);
        parent.max.y = std::max(parent.min.y, std::min(parent.max.y, ui.canvasSize().y - insets.y));
    }
    const glm::vec2 psize = parent.max - parent.min;
    const glm::vec2 aMin = parent.min + psize * anchorMin;
    const glm::vec2 aMax = parent.min + psize * anchorMax;
    // Size is added to the span between the anchors. In a parent 1000 wide, anchors 0 and 1 with
    // size -40 give a width of 960; equal anchors make size the width itself.
    const glm::vec2 sz = (aMax - aMin) + size;
    const glm::vec2 ref = aMin + (aMax - aMin) * pivot;
    // With both anchors and the pivot at 0.5, size 200 and offset 30 in a parent 1000 wide, the
    // pivot lands at 530 and the rectangle runs from 430 to 630.
    const glm::vec2 pivotPos = ref + offset;
    CanvasRect r;
    r.min = pivotPos - sz * pivot;
    r.max = r.min + sz;
    // Only the lower edge moves, down to the canvas bottom and so past a safe-area inset; the top
    // stays where the layout put it.
    if (reachBottom) r.max.y = std::max(r.min.y, systems().ui->canvasSize().y);
    return r;
}

void Button::click() { systems().ui->queueClick(*this); }

void Slider::setValue(float v) {
    // The two limits may be given in either order, but std::clamp needs the lower one first.
    const float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
    v = std::clamp(v, lo, hi);
    // An unchanged value notifies nobody, which also ends the loop when a listener sets the same
    // value back.
    if (v == m_value) return;
    // Stored before the notifications so that handlers reading the slider see the new value.
    m_value = v;
    onValueChanged.invoke();
    // The loop runs over a copy, so a listener can add or remove listeners without breaking the
    // iteration.
    const auto ls = valueListeners;
    for (auto& fn : ls)
        fn(v);
}

void Slider::setValueFromPointer(float fraction) {
    setValue(minValue + (maxValue - minValue) * std::clamp(fraction, 0.0f, 1.0f));
}

// Sets the value directly, not through the queue. At keySpeed 2 and a realDt of 0.5 the value
// moves by 1, and setValue stops it at the limits.
void Slider::update() {
    if (steering && interactable && m_keyDirection != 0)
        setValue(m_value + static_cast<float>(m_keyDirection) * keySpeed * systems().time->realDt);
}

UiSystem::UiSystem(const SceneView& scene) : m_scene(scene) {}

void UiSystem::queueClick(Button& b) { m_events.push_back(UiEvent{UiEvent::Kind::Click, &b, 0.0f}); }

void UiSystem::queueValue(Slider& s, float value) { m_events.push_back(UiEvent{UiEvent::Kind::SetValue, &s, value}); }

void UiSystem::deliver(const UiEvent& e) {
    Component* c = e.widget.get();
    // The widget may have been destroyed between queueing and delivery; its event is then dropped.
    if (!c) return;
    switch (e.kind) {
    case UiEvent::Kind::Click: {
        // The static cast relies on queueClick accepting only a Button; the assert checks this in
        // builds that keep asserts.
        assert(dynamic_cast<Button*>(c) && "a click event names a Button");
        auto* b = static_cast<Button*>(c);
        // Checked at delivery, so a button disabled after the press was queued does not fire.
        if (b->interactable && b->isActiveAndEnabled()) b->onClick.invoke();
        break;
    }
    case UiEvent::Kind::PointerClick:
        if (auto* h = dynamic_cast<PointerClickHandler*>(c)) h->onPointerClick();
        break;
    case UiEvent::Kind::SetValue:
        assert(dynamic_cast<Slider*>(c) && "a value event names a Slider");
        static_cast<Slider*>(c)->setValue(e.value);
        break;
    case UiEvent::Kind::PointerValue:
        assert(dynamic_cast<Slider*>(c) && "a value event names a Slider");
        static_cast<Slider*>(c)->setValueFromPointer(e.value);
        break;
    }
}

namespace {

constexpr float kPressedShade = 0.82f; // colour factor of a button's image while it is held

// Opacity of an object from the canvas groups above it (and on it).
float groupAlpha(const GameObject& o) {
    // Nested groups multiply: 0.5 inside 0.5 gives 0.25. A disabled group has no effect.
    float a = 1.0f;
    for (const Transform* t = &o.transform(); t; t = t->parent())
        if (const auto* g = t->gameObject().getComponent<CanvasGroup>(); g && g->isActiveAndEnabled()) a *= g->alpha;
    return a;
}

// A group that does not block raycasts lets the pointer pass through its whole subtree.
bool raycastable(const GameObject& o) {
    for (const Transform* t = &o.transform(); t; t = t->parent())
        if (const auto* g = t->gameObject().getComponent<CanvasGroup>();
            g && g->isActiveAndEnabled() && !g->blocksRaycasts)
            return false;
    return true;
}

// A group that is not interactable still catches the pointer, but its widgets take nothing.
bool groupInteractable(const GameObject& o) {
    for (const Transform* t = &o.transform(); t; t = t->parent())
        if (const auto* g = t->gameObject().getComponent<CanvasGroup>();
            g && g->isActiveAndEnabled() && !g->interactable)
            return false;
    return true;
}

// Only active scene roots with an enabled Canvas are taken. They are sorted so that a higher
// sortOrder comes later and therefore on top; the stable sort keeps scene order between equals.
std::vector<GameObject*> canvasRoots(const SceneView& world) {
    std::vector<std::pair<int, GameObject*>> roots;
    for (GameObject* r : world.roots())
        if (r->activeInHierarchy())
            if (const auto* c = r->getComponent<Canvas>(); c && c->enabled()) roots.emplace_back(c->sortOrder, r);
    std::stable_sort(roots.begin(), roots.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<GameObject*> out;
    for (auto& [o, r] : roots)
        out.push_back(r);
    return out;
}

// Visits a parent before its children, which puts children on top of it. An inactive object cuts
// off its whole subtree.
template <class F> void walk(GameObject* o, F&& f) {
    if (!o->activeInHierarchy()) return;
    f(o);
    const auto kids = o->transform().children();
    for (GameObject* c : kids)
        walk(c, f);
}

// A widget switched off by its interactable flag does not count, so hit goes on to look at its
// ancestors. A PointerClickHandler has no such flag and counts whenever it is enabled.
bool interactive(const GameObject& o) {
    for (const auto& c : o.components()) {
        if (!c->isActiveAndEnabled()) continue;
        if (auto* b = dynamic_cast<const Button*>(c.get()); b && b->interactable) return true;
        if (auto* s = dynamic_cast<const Slider*>(c.get()); s && s->interactable) return true;
        if (auto* d = dynamic_cast<const DragArea*>(c.get()); d && d->interactable) return true;
        if (dynamic_cast<const PointerClickHandler*>(c.get())) return true;
    }
    return false;
}

} // namespace

// Pressing a label inside a button therefore yields the button. The climb ends at the first
// interactive object: if a group disables it, the result is null and no ancestor further up gets
// the press instead.
GameObject* UiSystem::hit(glm::vec2 p) const {
    // The last raycast target in draw order under the point is on top; its nearest interactive
    // ancestor (or itself) takes the event.
    for (GameObject* o = surface(p); o; o = o->transform().parent() ? &o->transform().parent()->gameObject() : nullptr)
        if (interactive(*o)) return groupInteractable(*o) ? o : nullptr;
    return nullptr;
}

// There is no early exit: each later match replaces top, so the last one in draw order wins. A
// miss on a parent does not skip its children, which may lie outside its rectangle.
GameObject* UiSystem::surface(glm::vec2 p) const {
    GameObject* top = nullptr;
    for (GameObject* root : canvasRoots(m_scene))
        walk(root, [&](GameObject* o) {
            const auto* rt = o->getComponent<RectTransform>();
            if (!rt || !rt->rect().contains(p)) return;
            // An interactive object catches the pointer even without a graphic of its own.
            bool target = interactive(*o);
            for (const auto& c : o->components()) {
                if (auto* g = dynamic_cast<const Graphic*>(c.get()); g && g->raycastTarget && g->isActiveAndEnabled())
                    target = true;
                // A blocking group catches the pointer over its rectangle, visible or not.
                if (auto* g = dynamic_cast<const CanvasGroup*>(c.get());
                    g && g->blocksRaycasts && g->isActiveAndEnabled())
                    target = true;
            }
            if (target && raycastable(*o)) top = o;
        });
    return top;
}

// Works in two modes. With a travel above zero the value moves by the pointer's distance from the
// drag start; otherwise it follows the pointer's place along the slider's rectangle. Both queue an
// event and leave the slider unchanged here.
void UiSystem::dragTo(glm::vec2 p) {
    Slider* s = m_dragging.get();
    if (!s) return;
    if (m_dragTravel > 0.0f) {
        const float lo = std::min(s->minValue, s->maxValue), hi = std::max(s->minValue, s->maxValue);
        // For a range of 0 to 10 and a travel of 200, each unit of movement is worth 0.05, so a
        // drag that starts at 4 and goes 60 to the right asks for 7.
        const float perPixel = (hi - lo) / m_dragTravel;
        const float wanted = m_dragFromValue + (p.x - m_dragFromX) * perPixel;
        const float v = std::clamp(wanted, lo, hi);
        // In that example, going 200 to the right asks for 14 and gets 10. With the base reset to
        // 10 at this point, coming back by 20 gives 9 at once.
        if (v != wanted) {
            // Past an end: count from here, so the way back moves at once.
            m_dragFromValue = v;
            m_dragFromX = p.x;
        }
        m_events.push_back(UiEvent{UiEvent::Kind::SetValue, s, v});
        return;
    }
    // Used only when the pressed object holds the slider itself, because a DragArea always sets a
    // travel above zero.
    const CanvasRect r = s->gameObject().getComponent<RectTransform>()->rect();
    // The lower bound of 1 on the width avoids a division by zero. The fraction can leave 0 to 1,
    // and setValueFromPointer clamps it.
    const float f = (p.x - r.min.x) / std::max(1.0f, r.max.x - r.min.x);
    m_events.push_back(UiEvent{UiEvent::Kind::PointerValue, s, f});
}

// Follows one pointer at a time: a new Down takes over the press, and Move and Up with another id
// are ignored.
void UiSystem::pointer(const PointerEvent& e) {
    switch (e.type) {
    case PointerEvent::Type::Down: {
        GameObject* o = hit(e.position);
        m_pressed = o;
        m_pointerId = e.id;
        // A slider on the pressed object takes precedence; a DragArea is considered only when
        // there is none.
        m_dragging = o ? o->getComponent<Slider>() : nullptr;
        m_dragTravel = m_dragging ? m_dragging->dragTravel : 0.0f;
        if (const DragArea* area = o && !m_dragging ? o->getComponent<DragArea>() : nullptr;
            area && area->interactable && area->isActiveAndEnabled()) {
            Slider* s = area->slider.get();
            if (s && s->interactable && s->isActiveAndEnabled()) {
                m_dragging = s;
                const CanvasRect r = o->getComponent<RectTransform>()->rect();
                // The area's own travel comes first, then the slider's, then the width of the
                // area, so dragging across the full area covers the full range.
                m_dragTravel = area->travel > 0.0f    ? area->travel
                               : s->dragTravel > 0.0f ? s->dragTravel
                                                      : std::max(1.0f, r.max.x - r.min.x);
            }
        }
        if (Slider* s = m_dragging.get(); s && m_dragTravel > 0.0f) {
            // A relative drag starts where the value is; the pointer going down moves nothing.
            m_dragFromX = e.position.x;
            m_dragFromValue = s->value();
            break;
        }
        // Without a travel the slider jumps to the pointer as soon as it goes down. If no slider
        // is held, dragTo returns at once.
        dragTo(e.position);
        break;
    }
    case PointerEvent::Type::Move:
        if (e.id == m_pointerId) dragTo(e.position);
        break;
    case PointerEvent::Type::Up: {
        if (e.id != m_pointerId) break;
        GameObject* pressed = m_pressed.get();
        // A click needs the release to be over the same object as the press, so sliding off
        // cancels it. A press that held a slider never becomes a click.
        if (pressed && !m_dragging && hit(e.position) == pressed) {
            // An object can carry both a button and click handlers; each one that is enabled gets
            // its own event, in component order.
            for (const auto& c : pressed->components()) {
                if (auto* b = dynamic_cast<Button*>(c.get()); b && b->interactable && b->isActiveAndEnabled())
                    b->click();
                if (auto* h = dynamic_cast<PointerClickHandler*>(c.get()); h && c->isActiveAndEnabled())
                    m_events.push_back(UiEvent{UiEvent::Kind::PointerClick, c.get(), 0.0f});
            }
        }
        m_pressed.reset();
        m_dragging.reset();
        m_pointerId = -1;
        break;
    }
    }
}

// A release clears the direction only if it is still the current one. If 1 is pressed while -1 is
// held, letting go of -1 leaves the slider moving by 1.
void UiSystem::key(int direction, bool down) {
    for (Component* c : m_scene.components())
        if (auto* s = dynamic_cast<Slider*>(c); s && s->steering) {
            if (down)
                s->m_keyDirection = direction;
            else if (s->m_keyDirection == direction)
                s->m_keyDirection = 0;
        }
}

// Refills the list in draw order, with back entries first. A single object can add several
// entries, one or two for each drawable component.
void UiSystem::buildRenderList(RenderList& out) const {
    out.ui.clear();
    out.canvasSize = m_canvasSize;
    for (GameObject* root : canvasRoots(m_scene)) {
        if (const auto* c = root->getComponent<Canvas>()) out.canvasSize = c->size();
        walk(root, [&](GameObject* o) {
            const auto* rt = o->getComponent<RectTransform>();
            // Leaves only this object out; walk still goes on to its children.
            if (!rt) return;
            const float alpha = groupAlpha(*o);
            // Fully faded objects are not drawn, but surface does not look at alpha, so they can
            // still catch the pointer.
            if (alpha <= 0.0f) return;
            const CanvasRect r = rt->rect();
            for (const auto& comp : o->components()) {
                if (!comp->isActiveAndEnabled()) continue;
                if (auto* img = dynamic_cast<const Image*>(comp.get())) {
                    UiDraw d;
                    d.rect =
                        UiRect{r.min, r.max, img->color * glm::vec4(1, 1, 1, alpha), img->sprite, img->cornerRadius};
                    // The pressed look lasts until the release, even if the pointer has slid off
                    // the button meanwhile.
                    if (o == m_pressed.get() && o->getComponent<Button>()) {
                        // Held down: the button's own image sinks a little and darkens.
                        const glm::vec2 inset = (r.max - r.min) * 0.03f;
                        // Each side moves in by 3 percent, so a button 200 wide is drawn 188 wide.
                        // Only the drawing shrinks; hit testing keeps the full rectangle.
                        d.rect.min += inset;
                        d.rect.max -= inset;
                        d.rect.color *= glm::vec4(kPressedShade, kPressedShade, kPressedShade, 1.0f);
                    }
                    out.ui.push_back(std::move(d));
                } else if (auto* raw = dynamic_cast<const RawImage*>(comp.get())) {
                    UiDraw d;
                    d.rect = UiRect{r.min, r.max, raw->color * glm::vec4(1, 1, 1, alpha), raw->texture, 0.0f};
                    out.ui.push_back(std::move(d));
                } else if (auto* s = dynamic_cast<const Slider*>(comp.get())) {
                    // A rounded track with a round handle at the value.
                    const float h = r.max.y - r.min.y;
                    // Sizes follow the height of the rectangle: at 50 high the track is 18 thick
                    // with a radius of 9, and the handle is a circle 50 across.
                    const float cy = (r.min.y + r.max.y) * 0.5f;
                    UiDraw track;
                    track.rect = UiRect{{r.min.x, cy - h * 0.18f},
                                        {r.max.x, cy + h * 0.18f},
                                        glm::vec4(1, 1, 1, 0.55f * alpha),
                                        "",
                                        h * 0.18f};
                    out.ui.push_back(track);
                    const float span = s->maxValue - s->minValue;
                    // Equal limits would divide by zero, so the handle is put in the middle.
                    // Reversed limits work because the signs cancel: from 10 to 0, a value of 7.5
                    // gives 0.25.
                    const float f = span != 0 ? (s->value() - s->minValue) / span : 0.5f;
                    // The handle's centre runs from edge to edge, so at either end half of the
                    // handle sticks out of the rectangle.
                    const float x = r.min.x + (r.max.x - r.min.x) * f;
                    UiDraw handle;
                    handle.rect = UiRect{{x - h * 0.5f, cy - h * 0.5f},
                                         {x + h * 0.5f, cy + h * 0.5f},
                                         glm::vec4(1.0f, 0.55f, 0.2f, alpha),
                                         "",
                                         h * 0.5f};
                    out.ui.push_back(handle);
                } else if (auto* t = dynamic_cast<const Text*>(comp.get())) {
                    UiDraw d;
                    // Tells text entries from the others, which fill d.rect instead of d.text.
                    d.isText = true;
                    d.text =
                        UiText{r.min,        r.max,   t->text,    t->fontSize, t->color * glm::vec4(1, 1, 1, alpha),
                               t->alignment, t->bold, t->display, t->outline,  t->outlineColor};
                    out.ui.push_back(std::move(d));
                }
            }
        });
    }
}

} // namespace eng

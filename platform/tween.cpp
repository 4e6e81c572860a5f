/*
 * Moves transforms toward a target over time, keeping the running tweens as plain records in one
 * vector. The public makers go through add, which stores only the target object, the end value and
 * the settings. Each advance adds time, reads the start value once the delay has passed, turns
 * elapsed time into a fraction, shapes it with ease and lets apply write the transform. A kill, a
 * lost target or a finished run only marks a record dead; advance erases marked records after its
 * loop and runs the completion actions last.
 */
#include "platform/tween.h"

#include "platform/game_object.h"
#include "platform/guard.h"

#include <algorithm>
#include <map>
#include <string>
#include <tweeny.h>

namespace eng {

float ease(Ease e, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    if (t >= 1.0f) return 1.0f; // every curve lands exactly on its target
    using namespace tweeny;
    // tweeny's curves take (position, start, distance) over a position in [0, 1] here.
    switch (e) {
    case Ease::Linear:
        return easing::linear.run(t, 0.0f, 1.0f);
    case Ease::InSine:
        return easing::sinusoidalIn.run(t, 0.0f, 1.0f);
    case Ease::OutSine:
        return easing::sinusoidalOut.run(t, 0.0f, 1.0f);
    case Ease::InOutSine:
        return easing::sinusoidalInOut.run(t, 0.0f, 1.0f);
    case Ease::InQuad:
        return easing::quadraticIn.run(t, 0.0f, 1.0f);
    case Ease::OutQuad:
        return easing::quadraticOut.run(t, 0.0f, 1.0f);
    case Ease::InOutQuad:
        return easing::quadraticInOut.run(t, 0.0f, 1.0f);
    case Ease::InCubic:
        return easing::cubicIn.run(t, 0.0f, 1.0f);
    case Ease::OutCubic:
        return easing::cubicOut.run(t, 0.0f, 1.0f);
    case Ease::InOutCubic:
        return easing::cubicInOut.run(t, 0.0f, 1.0f);
    case Ease::InBounce:
        return easing::bounceIn.run(t, 0.0f, 1.0f);
    case Ease::OutBounce:
        return easing::bounceOut.run(t, 0.0f, 1.0f);
    case Ease::InOutBounce:
        return easing::bounceInOut.run(t, 0.0f, 1.0f);
    case Ease::InBack:
        return easing::backIn.run(t, 0.0f, 1.0f);
    case Ease::OutBack:
        return easing::backOut.run(t, 0.0f, 1.0f);
    case Ease::InOutBack:
        return easing::backInOut.run(t, 0.0f, 1.0f);
    }
    // Reached only for a value outside the listed enumerators, which then behaves like Linear.
    return t;
}

// The match is exact and case-sensitive. On an unknown name out is left untouched, so a caller can
// preload it with a fallback.
bool parseEase(const std::string& name, Ease& out) {
    static const std::map<std::string, Ease> names = {
        {"Linear", Ease::Linear},           {"InSine", Ease::InSine},     {"OutSine", Ease::OutSine},
        {"InOutSine", Ease::InOutSine},     {"InQuad", Ease::InQuad},     {"OutQuad", Ease::OutQuad},
        {"InOutQuad", Ease::InOutQuad},     {"InCubic", Ease::InCubic},   {"OutCubic", Ease::OutCubic},
        {"InOutCubic", Ease::InOutCubic},   {"InBounce", Ease::InBounce}, {"OutBounce", Ease::OutBounce},
        {"InOutBounce", Ease::InOutBounce}, {"InBack", Ease::InBack},     {"OutBack", Ease::OutBack},
        {"InOutBack", Ease::InOutBack}};
    auto it = names.find(name);
    if (it == names.end()) return false;
    out = it->second;
    return true;
}

// Ids count up from 1 and are not reused, so the id of a finished tween matches nothing in kill.
TweenSystem::Id TweenSystem::add(Kind kind, GameObject& target, glm::vec3 to, TweenDesc desc) {
    Tween t;
    t.id = m_next++;
    t.kind = kind;
    t.target = &target;
    t.to = to;
    t.desc = std::move(desc);
    m_tweens.push_back(std::move(t));
    return m_tweens.back().id;
}

TweenSystem::Id TweenSystem::moveTo(GameObject& target, glm::vec3 p, TweenDesc d) {
    return add(Kind::Move, target, p, std::move(d));
}
TweenSystem::Id TweenSystem::moveYTo(GameObject& target, float y, TweenDesc d) {
    // Only y carries meaning for MoveY; apply never reads the zeros in x and z.
    return add(Kind::MoveY, target, glm::vec3(0, y, 0), std::move(d));
}
TweenSystem::Id TweenSystem::scaleTo(GameObject& target, glm::vec3 s, TweenDesc d) {
    return add(Kind::Scale, target, s, std::move(d));
}

// Marks without erasing, so the record still counts in active() until the next advance. The
// completion action of a tween killed this way does not run, and an unknown id does nothing.
void TweenSystem::kill(Id id) {
    for (auto& t : m_tweens)
        if (t.id == id) t.dead = true;
}

// Needs a live target: advance checks the handle just before calling. The stored end value is
// written at k = 1 because from + (to - from) can miss it by float rounding.
void TweenSystem::apply(Tween& t, float k) {
    GameObject* o = t.target.get();
    Transform& tr = o->transform();
    const glm::vec3 v = t.from + (t.to - t.from) * k;
    switch (t.kind) {
    case Kind::Move:
        tr.setPosition(k >= 1.0f ? t.to : v);
        break;
    case Kind::MoveY: {
        // Starts from the current position so that x and z keep whatever else has moved them.
        glm::vec3 p = tr.position();
        p.y = k >= 1.0f ? t.to.y : v.y;
        tr.setPosition(p);
        break;
    }
    case Kind::Scale:
        tr.setLocalScale(k >= 1.0f ? t.to : v);
        break;
    }
}

void TweenSystem::advance(float dt) {
    // Tweens made by completion actions start in the next frame's advance.
    const std::size_t n = m_tweens.size();
    // Actions are moved out of their tweens into this list, so they survive the erase below.
    std::vector<std::function<void()>> done;
    for (std::size_t i = 0; i < n; ++i) {
        Tween& t = m_tweens[i];
        if (t.dead) continue;
        GameObject* o = t.target.get();
        if (!o) {
            t.dead = true; // the object went away: end quietly, no completion action
            continue;
        }
        t.elapsed += dt;
        if (t.elapsed < t.desc.delay) continue;
        // The start is read only now, so a delayed tween begins from wherever earlier tweens have
        // left the object.
        if (!t.begun) {
            t.begun = true;
            switch (t.kind) {
            case Kind::Move:
                t.from = o->transform().position();
                break;
            case Kind::MoveY:
                t.from = glm::vec3(0, o->transform().position().y, 0);
                break;
            case Kind::Scale:
                t.from = o->transform().localScale();
                break;
            }
        }
        // Time past the delay is kept: with delay 0.5, duration 2 and elapsed 1.5, active is 1.0
        // and u is 0.5.
        const float active = t.elapsed - t.desc.delay;
        // A duration of zero or less finishes in the first step after the delay and avoids a
        // division by zero.
        const float u = t.desc.duration <= 0.0f ? 1.0f : std::min(active / t.desc.duration, 1.0f);
        apply(t, u >= 1.0f ? 1.0f : ease(t.desc.ease, u));
        if (u >= 1.0f) {
            t.dead = true;
            if (t.desc.onComplete) done.push_back(std::move(t.desc.onComplete));
        }
    }
    std::erase_if(m_tweens, [](const Tween& t) { return t.dead; });
    // Runs after the erase, so an action may add tweens without disturbing the loop above. Killing
    // a tween here cannot hold back an action already collected.
    for (auto& fn : done)
        guarded(nullptr, "tween completion", fn);
}

} // namespace eng

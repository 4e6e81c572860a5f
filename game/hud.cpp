#include "game/hud.h"

#include "game/diamondpick.h"
#include "game/effects.h"
#include "game/ia.h"
#include "game/money_stacking.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "platform/reflection.h"
#include "platform/spline.h"
#include "platform/tween.h"
#include "platform/world.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace chainrunner {
namespace {

// UI animations run on real time, so a paused game's panels still move.
float uiDt(eng::World& w) { return w.time().realDt; }

} // namespace

void HudBump::start() {
    if (auto* t = gameObject().getComponent<eng::Text>()) {
        m_last = t->text;
        m_baseSize = t->fontSize;
    }
    if (coins) FlyToCounter::s_arrivals = 0;
    m_arrivals = 0;
    if (tally) tally->text.clear();
}

void HudBump::update() {
    auto* t = gameObject().getComponent<eng::Text>();
    if (!t) return;
    bool bump = false;
    if (coins) {
        if (FlyToCounter::s_arrivals != m_arrivals) {
            m_arrivals = FlyToCounter::s_arrivals;
            bump = true;
            if (tally) tally->text = "+" + std::to_string(m_arrivals);
        }
    } else if (t->text != m_last) {
        m_last = t->text;
        bump = true;
    }
    if (bump) m_left = duration;
    if (m_left <= 0.0f) return;
    m_left = std::max(0.0f, m_left - uiDt(world()));
    const float k = 1.0f - m_left / std::max(duration, 1e-3f);
    const float swell = k < 0.35f ? eng::ease(eng::Ease::OutQuad, k / 0.35f)
                                  : 1.0f - eng::ease(eng::Ease::OutBack, (k - 0.35f) / 0.65f);
    t->fontSize = m_baseSize * (1.0f + amount * swell);
    if (m_left <= 0.0f) t->fontSize = m_baseSize;
}

void HudBump::reflect(eng::TypeBuilder<HudBump>& t) {
    t.state("m_last", &HudBump::m_last);
    t.state("m_baseSize", &HudBump::m_baseSize);
    t.state("m_left", &HudBump::m_left);
    t.state("m_arrivals", &HudBump::m_arrivals);
    t.field("amount", &HudBump::amount);
    t.field("duration", &HudBump::duration);
    t.field("coins", &HudBump::coins);
    t.field("tally", &HudBump::tally);
}

void LevelProgress::start() {
    // The finish line's distance along the path: the path sample nearest to the "Finish" trigger.
    IA* ia = IA::inst.get();
    const eng::SplinePath* path = ia && ia->PathFollower ? ia->PathFollower->spline.get() : nullptr;
    if (!path) return;
    const eng::GameObject* finish = nullptr;
    for (eng::GameObject* o : world().objects())
        if (o->compareTag("Finish") && o->getComponent<eng::Collider>()) finish = o;
    m_finishDistance = path->length();
    if (!finish) return;
    const glm::vec3 f = finish->transform().position();
    float best = 1e30f;
    // Every half unit, in at most kSamples steps: a counted walk, so a long path cannot outgrow
    // the step (a float distance that no longer moves by 0.5 would walk for ever).
    constexpr int kSamples = 100000;
    const double length = path->length();
    const double step = std::max(0.5, length / kSamples);
    for (int i = 0; i <= kSamples && i * step <= length; ++i) {
        const float d = static_cast<float>(i * step);
        const glm::vec3 p = path->pointAt(d);
        const float dd = glm::dot(p - f, p - f);
        if (dd < best) {
            best = dd;
            m_finishDistance = d;
        }
    }
}

void LevelProgress::update() {
    IA* ia = IA::inst.get();
    if (!ia || !ia->PathFollower || m_finishDistance <= 0.0f) return;
    m_progress = std::clamp(ia->PathFollower->distance() / m_finishDistance, 0.0f, 1.0f);
    if (eng::RectTransform* f = fill.get()) f->anchorMax.x = m_progress;
    if (eng::RectTransform* m = marker.get()) m->anchorMin.x = m->anchorMax.x = m_progress;
}

void LevelProgress::reflect(eng::TypeBuilder<LevelProgress>& t) {
    t.state("m_finishDistance", &LevelProgress::m_finishDistance);
    t.state("m_progress", &LevelProgress::m_progress);
    t.field("fill", &LevelProgress::fill);
    t.field("marker", &LevelProgress::marker);
}

void WinPanelShow::onEnable() {
    m_age = 0.0f;
    m_target = 0;
    if (award) {
        const std::string& s = award->text;
        std::from_chars(s.data(), s.data() + s.size(), m_target);
    }
    if (card && !m_based) {
        m_cardOffset = card->offset;
        m_based = true;
    }
    IA* ia = IA::inst.get();
    if (cups) cups->text = cupsText + std::to_string(ia ? ia->Cups.size() : 0);
    const MoneyStacking* stack = MoneyStacking::instance.get();
    if (score) score->text = "SCORE  " + std::to_string(stack ? stack->runScore() : Diamondpick::score);
    if (shown) shown->text = "0";
    update();
}

void WinPanelShow::update() {
    m_age += uiDt(world());
    if (card) {
        const float k = std::clamp(m_age / std::max(slideTime, 1e-3f), 0.0f, 1.0f);
        card->offset = m_cardOffset + glm::vec2(0, 900.0f * (1.0f - eng::ease(eng::Ease::OutBack, k)));
    }
    if (shown) {
        const float k = std::clamp((m_age - slideTime) / std::max(countTime, 1e-3f), 0.0f, 1.0f);
        shown->text = std::to_string(static_cast<int>(std::lround(m_target * eng::ease(eng::Ease::OutCubic, k))));
    }
}

void WinPanelShow::reflect(eng::TypeBuilder<WinPanelShow>& t) {
    t.state("m_age", &WinPanelShow::m_age);
    t.state("m_target", &WinPanelShow::m_target);
    t.state("m_cardOffset", &WinPanelShow::m_cardOffset);
    t.state("m_based", &WinPanelShow::m_based);
    t.field("award", &WinPanelShow::award);
    t.field("shown", &WinPanelShow::shown);
    t.field("cups", &WinPanelShow::cups);
    t.field("score", &WinPanelShow::score);
    t.field("card", &WinPanelShow::card);
    t.field("cupsText", &WinPanelShow::cupsText);
    t.field("countTime", &WinPanelShow::countTime);
    t.field("slideTime", &WinPanelShow::slideTime);
}

void SoundStateLabel::update() {
    const bool on = world().prefs().getInt("sound") == 1;
    if (auto* t = gameObject().getComponent<eng::Text>()) t->text = on ? onText : offText;
    if (button) button->color = on ? onColor : offColor;
}

void SoundStateLabel::reflect(eng::TypeBuilder<SoundStateLabel>& t) {
    t.field("onText", &SoundStateLabel::onText);
    t.field("offText", &SoundStateLabel::offText);
    t.field("button", &SoundStateLabel::button);
    t.field("onColor", &SoundStateLabel::onColor);
    t.field("offColor", &SoundStateLabel::offColor);
}

void registerHudTypes() {
    eng::registerType<HudBump>("HudBump");
    eng::registerType<LevelProgress>("LevelProgress");
    eng::registerType<WinPanelShow>("WinPanelShow");
    eng::registerType<SoundStateLabel>("SoundStateLabel");
}

} // namespace chainrunner

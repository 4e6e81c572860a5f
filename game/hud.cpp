/*
 * Animates the in-level labels and the win panel from what the level reports. HudBump and
 * WinPanelShow connect to LevelContext signals and keep the connection as a member; the signal
 * sets a timer or a target, and update plays it out on real time. LevelProgress and
 * SoundStateLabel instead poll the runner and the stored preferences in update, while ItemKindLook
 * decides once in start.
 */
#include "game/hud.h"

#include "game/diamondpick.h"
#include "game/effects.h"
#include "game/game_manager.h"
#include "game/ia.h"
#include "game/money_stacking.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "platform/reflection.h"
#include "platform/spline.h"
#include "platform/tween.h"
#include "platform/world.h"
#include "ui/level_context.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace chainrunner {
namespace {

// UI animations run on real time, so a paused game's panels still move.
float uiDt(eng::World& w) { return w.time().realDt; }

} // namespace

// Picks one signal to listen to: coins goes before chain when both are set, and the run score is
// the fallback. The font size found here is the one each swell starts from and returns to, so
// repeated bumps cannot make the label grow for good.
void HudBump::start() {
    if (auto* t = gameObject().getComponent<eng::Text>()) m_baseSize = t->fontSize;
    m_arrivals = 0;
    if (tally) tally->text = "0";
    LevelContext& level = levelContext(world());
    if (coins) {
        if (landing) level.coinCounter = landing;
        m_heard = level.coinLanded.connect([this] {
            ++m_arrivals;
            if (tally) tally->text = std::to_string(m_arrivals);
            bump();
        });
    } else if (chain) {
        if (auto* t = gameObject().getComponent<eng::Text>()) t->text = "0";
        m_heard = level.chainChanged.connect([this](int length) {
            if (auto* t = gameObject().getComponent<eng::Text>()) t->text = std::to_string(length);
            bump();
        });
    } else {
        m_heard = level.scoreChanged.connect([this](int) { bump(); });
    }
}

// m_left is the time still to play, and zero means idle. A bump during a swell sets it back to the
// full duration, so the swell starts over instead of adding up.
void HudBump::update() {
    if (m_left <= 0.0f) return;
    auto* t = gameObject().getComponent<eng::Text>();
    if (!t) return;
    m_left = std::max(0.0f, m_left - uiDt(world()));
    // k runs from 0 to 1. With duration 0.25 the peak comes at k = 0.35, about 0.09 s in, where
    // both branches give 1: a 40-point label with amount 0.22 reaches 48.8. OutBack overshoots, so
    // the label dips a little under its base size before it settles.
    const float k = 1.0f - m_left / std::max(duration, 1e-3f);
    const float swell = k < 0.35f ? eng::ease(eng::Ease::OutQuad, k / 0.35f)
                                  : 1.0f - eng::ease(eng::Ease::OutBack, (k - 0.35f) / 0.65f);
    t->fontSize = m_baseSize * (1.0f + amount * swell);
    // Ends on the exact base size, without a rounding remainder from the easing.
    if (m_left <= 0.0f) t->fontSize = m_baseSize;
}

void HudBump::reflect(eng::TypeBuilder<HudBump>& t) {
    t.state("m_baseSize", &HudBump::m_baseSize);
    t.state("m_left", &HudBump::m_left);
    t.state("m_arrivals", &HudBump::m_arrivals);
    t.field("amount", &HudBump::amount);
    t.field("duration", &HudBump::duration);
    t.field("coins", &HudBump::coins);
    t.field("chain", &HudBump::chain);
    t.field("tally", &HudBump::tally);
    t.field("landing", &HudBump::landing);
}

// Needs the runner and its path to be there already; without them m_finishDistance stays 0 and
// update does nothing.
void LevelProgress::start() {
    // The finish line's distance along the path: the path sample nearest to the "Finish" trigger.
    IA* ia = IA::inst.get();
    const eng::SplinePath* path = ia && ia->PathFollower ? ia->PathFollower->spline.get() : nullptr;
    if (!path) return;
    const eng::GameObject* finish = nullptr;
    for (eng::GameObject* o : world().objects())
        if (o->compareTag("Finish") && o->getComponent<eng::Collider>()) finish = o;
    // The whole path length stands in when no finish trigger is found. If several objects match,
    // the last one in the world's list is used.
    m_finishDistance = path->length();
    if (!finish) return;
    const glm::vec3 f = finish->transform().position();
    float best = 1e30f;
    // Every half unit, in at most kSamples steps: a counted walk, so a long path cannot outgrow
    // the step (a float distance that no longer moves by 0.5 would walk for ever).
    constexpr int kSamples = 100000;
    const double length = path->length();
    // A path of 200 units is walked in steps of 0.5, one of 100000 units in steps of 1.
    const double step = std::max(0.5, length / kSamples);
    for (int i = 0; i <= kSamples && i * step <= length; ++i) {
        const float d = static_cast<float>(i * step);
        const glm::vec3 p = path->pointAt(d);
        const float dd = glm::dot(p - f, p - f);
        // Squared distances are enough for comparing, and the strict test keeps the earlier of two
        // equally near samples.
        if (dd < best) {
            best = dd;
            m_finishDistance = d;
        }
    }
}

void LevelProgress::update() {
    IA* ia = IA::inst.get();
    if (!ia || !ia->PathFollower || m_finishDistance <= 0.0f) return;
    // With the finish at 180 and the runner at 45 this gives 0.25. The clamp holds the bar full
    // once the runner is past the finish.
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

// Connected in awake, so the bonus button is hidden even if the second payment arrives while the
// panel is not showing; a panel opened afterwards takes its figure from the award label in
// onEnable.
void WinPanelShow::awake() {
    m_awardHeard = levelContext(world()).awardPaidAgain.connect([this](int paid) {
        if (bonus) bonus->setActive(false);
        if (!gameObject().activeInHierarchy()) return;
        // The card stays; the count goes on from the old award to the new one.
        m_from = m_target;
        m_target = paid;
        m_age = std::max(m_age, slideTime);
        update();
    });
}

void WinPanelShow::onEnable() {
    int target = 0;
    if (award) {
        const std::string& s = award->text;
        // Text that does not start with a number leaves target at 0, and nothing is thrown.
        std::from_chars(s.data(), s.data() + s.size(), target);
    }
    show(target);
}

void WinPanelShow::show(int target) {
    m_age = 0.0f;
    m_from = 0;
    m_target = target;
    // The resting offset is taken once. Taking it at each opening could catch the card in
    // mid-slide and make that displaced position the new rest.
    if (card && !m_based) {
        m_cardOffset = card->offset;
        m_based = true;
    }
    IA* ia = IA::inst.get();
    if (cups) cups->text = cupsText + std::to_string(ia ? ia->Cups.size() : 0);
    const MoneyStacking* stack = MoneyStacking::instance.get();
    if (score) score->text = "SCORE  " + std::to_string(stack ? stack->runScore() : Diamondpick::score);
    if (shown) shown->text = "0";
    // Applies the starting offset and count at once, so the card does not show at its resting
    // place first.
    update();
}

void WinPanelShow::update() {
    m_age += uiDt(world());
    if (card) {
        const float k = std::clamp(m_age / std::max(slideTime, 1e-3f), 0.0f, 1.0f);
        // The card starts 900 units away on y and ends at its own offset, passing it slightly on
        // the way because of OutBack.
        card->offset = m_cardOffset + glm::vec2(0, 900.0f * (1.0f - eng::ease(eng::Ease::OutBack, k)));
    }
    if (shown) {
        // The count waits for the slide: k stays 0 until slideTime has passed. With the defaults,
        // age 0.9 gives k = 0.5 and e = 0.875, so a count from 0 to 200 shows 175.
        const float k = std::clamp((m_age - slideTime) / std::max(countTime, 1e-3f), 0.0f, 1.0f);
        const float e = eng::ease(eng::Ease::OutCubic, k);
        shown->text = std::to_string(static_cast<int>(std::lround(m_from + (m_target - m_from) * e)));
    }
}

void WinPanelShow::reflect(eng::TypeBuilder<WinPanelShow>& t) {
    t.state("m_age", &WinPanelShow::m_age);
    t.state("m_target", &WinPanelShow::m_target);
    t.state("m_from", &WinPanelShow::m_from);
    t.state("m_cardOffset", &WinPanelShow::m_cardOffset);
    t.state("m_based", &WinPanelShow::m_based);
    t.field("award", &WinPanelShow::award);
    t.field("shown", &WinPanelShow::shown);
    t.field("cups", &WinPanelShow::cups);
    t.field("score", &WinPanelShow::score);
    t.field("card", &WinPanelShow::card);
    t.field("bonus", &WinPanelShow::bonus);
    t.field("cupsText", &WinPanelShow::cupsText);
    t.field("countTime", &WinPanelShow::countTime);
    t.field("slideTime", &WinPanelShow::slideTime);
}

// Reads the preference at each update, so a change made elsewhere shows without a signal. A stored
// value other than 1 counts as off.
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

// The kind is read once, so the money stack must be registered before this runs; a later change of
// its scoreSource is not followed.
void ItemKindLook::start() {
    const MoneyStacking* stack = MoneyStacking::instance.get();
    m_jewels = stack && stack->scoreSource == ScoreSource::GameManager;
    for (auto& o : cupLook)
        if (o) o->setActive(!m_jewels);
    for (auto& o : jewelLook)
        if (o) o->setActive(m_jewels);
}

void ItemKindLook::reflect(eng::TypeBuilder<ItemKindLook>& t) {
    t.state("m_jewels", &ItemKindLook::m_jewels);
    t.field("cupLook", &ItemKindLook::cupLook);
    t.field("jewelLook", &ItemKindLook::jewelLook);
}

void registerHudTypes() {
    eng::registerType<HudBump>("HudBump");
    eng::registerType<LevelProgress>("LevelProgress");
    eng::registerType<WinPanelShow>("WinPanelShow");
    eng::registerType<SoundStateLabel>("SoundStateLabel");
    eng::registerType<ItemKindLook>("ItemKindLook");
}

} // namespace chainrunner

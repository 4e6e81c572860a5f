#include "game/autoplayer.h"

#include "game/chain_trail.h"
#include "game/diamond_pickup.h"
#include "game/diamondpick.h"
#include "game/game_manager.h"
#include "game/ia.h"
#include "game/money_stacking.h"
#include "platform/physics.h"
#include "platform/ui.h"
#include "platform/world.h"
#include "ui/main_manu.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace chainrunner {

namespace {

struct Weight {
    const char* tag;
    float value;
    float margin; // extra half-width around the object
};
// Loose items are worth most, then the gates that raise the score; hurdles are to be avoided,
// plain ones at all costs (they can end the level). The jewels' boxes and sell counters cut the
// chain like the rolling barrier, without failing the level.
constexpr Weight kWeights[] = {
    {"Cup", 4.0f, 0.25f},           {"Fill", 1.5f, 0.0f},    {"CoffeeCap", 1.5f, 0.0f},  {"Tag", 1.5f, 0.0f},
    {"cream", 1.5f, 0.0f},          {"chocolt", 1.5f, 0.0f}, {"pinkcap", 1.5f, 0.0f},    {"tagchocolt", 1.5f, 0.0f},
    {"Coffee", 1.0f, 0.0f},         {"Cash", 1.0f, 0.2f},    {"Hurdle", -200.0f, 0.75f}, {"Hurdle2", -40.0f, 0.75f},
    {"stone", 1.5f, 0.0f},          {"blue", 1.5f, 0.0f},    {"handle", 1.5f, 0.0f},     {"ring", 1.5f, 0.0f},
    {"Nacklace", 1.5f, 0.0f},       {"vfx", 0.5f, 0.0f},     {"water", 0.5f, 0.0f},      {"deepthWater", 0.5f, 0.0f},
    {"hurdlespawn", -40.0f, 0.75f}, {"Box", -40.0f, 0.75f},
};

// A loose item the chain can still take in (a cup or a jewel).
bool isLooseItem(const eng::GameObject& o) {
    if (const auto* cup = o.getComponent<Diamondpick>()) return !cup->AddedInBodyParts;
    if (const auto* jewel = o.getComponent<DiamondPickup>()) return !jewel->AddedInBodyParts;
    return false;
}

const Weight* weightOf(const std::string& tag) {
    for (const auto& w : kWeights)
        if (tag == w.tag) return &w;
    return nullptr;
}

} // namespace

void Autoplayer::setNoise(float strength, std::uint32_t seed) {
    m_noise = std::max(0.0f, strength);
    m_error = 0;
    m_rng.seed(seed);
}

std::string Autoplayer::levelState(eng::World& world) {
    (void)world;
    GameManager* gm = GameManager::inst.get();
    if (!gm) return "none";
    if (MainManu* menu = MainManu::inst.get()) {
        if (menu->com && menu->com->activeInHierarchy()) return "complete";
        if (menu->Fail && menu->Fail->activeInHierarchy()) return "failed";
    }
    return gm->StartGame ? "playing" : "ready";
}

int Autoplayer::score() {
    // The score the finish pile reads; the cups' counter where no level controller is loaded.
    const MoneyStacking* money = MoneyStacking::instance.get();
    return money && GameManager::inst ? money->runScore() : Diamondpick::score;
}

int Autoplayer::chainLength(eng::World&) {
    IA* ia = IA::inst.get();
    return ia ? static_cast<int>(ia->Cups.size()) : 0;
}

void Autoplayer::step(eng::World& world, double realDt) {
    IA* ia = IA::inst.get();
    GameManager* gm = GameManager::inst.get();
    if (!ia || !gm) return;
    if (!gm->StartGame) {
        // Press start after a short look at the level, as a player would.
        m_waited += realDt;
        MainManu* menu = MainManu::inst.get();
        if (m_waited > 0.5 && menu && menu->play && menu->play->activeInHierarchy() && !m_pressed) {
            if (auto* b = menu->play->getComponentInChildren<eng::Button>()) {
                b->click();
                m_pressed = true;
            }
        }
        return;
    }
    m_waited = 0;
    m_pressed = false;
    eng::Slider* slider = ia->_playerLRMovementSlider.get();
    if (!slider || !slider->interactable) return;
    const eng::Transform& me = ia->transform();
    const glm::vec3 origin = me.position();
    const glm::vec3 fwd = me.forward();
    const glm::vec3 right = me.right();
    const float chain = static_cast<float>(ia->Cups.size());
    std::unordered_set<const eng::GameObject*> chained;
    for (auto& c : ia->Cups)
        if (c) chained.insert(c.get());

    struct Target {
        float lateral, halfWidth, weight, ahead;
    };
    if (m_runner.get() != ia) {
        // A new level: gather its tagged trigger boxes once (tags and colliders are scene data).
        m_runner = ia;
        m_candidates.clear();
        for (eng::Component* c : world.components())
            if (auto* col = dynamic_cast<eng::BoxCollider*>(c); col && col->isTrigger && weightOf(col->tag()))
                m_candidates.emplace_back(col);
        m_hints.assign(m_candidates.size(), 0);
        m_runnerHint = 0;
    }
    // On a level that bends, "ahead" and "sideways" are measured along the road, not along the
    // runner's own axes (which point off the road a little way into a bend).
    const ChainTrail* trail = ChainTrail::current.get();
    const TrackFrame* road = trail && !trail->frame().empty() ? &trail->frame() : nullptr;
    const glm::vec2 runnerAt = road ? road->locate(origin, m_runnerHint) : glm::vec2(0.0f);
    std::vector<Target> targets;
    for (std::size_t k = 0; k < m_candidates.size(); ++k) {
        eng::BoxCollider* col = m_candidates[k].get();
        if (!col || !col->isActiveAndEnabled()) continue;
        const eng::GameObject& o = col->gameObject();
        const Weight* w = weightOf(o.tag());
        if (!w || chained.count(&o)) continue;
        if (w->value > 0 && std::string(w->tag) == "Cup" && !isLooseItem(o)) continue;
        const glm::vec3 p = glm::vec3(o.transform().worldMatrix() * glm::vec4(col->center, 1.0f));
        glm::vec2 at(glm::dot(p - origin, fwd), glm::dot(p - origin, right));
        if (road) {
            at = road->locate(p, m_hints[k]);
            at.x -= runnerAt.x;
            at.y -= runnerAt.y;
        }
        const float ahead = at.x;
        // Hurdles matter while the trailing chain can still reach them; prizes only ahead.
        const float behindLimit = w->value < 0 ? -(chain + 1.5f) : 0.3f;
        if (ahead < behindLimit || ahead > 28.0f) continue;
        const glm::vec3 scale = glm::abs(o.transform().lossyScale());
        const float half = 0.5f * col->size.x * scale.x + w->margin;
        const float distance = std::max(ahead, 0.0f);
        float weight = w->value / (1.0f + distance / 6.0f);
        if (w->value > 0 && chain == 0 && ia->Once) weight = 0; // nothing can join any more
        targets.push_back({at.y, half, weight, ahead});
    }

    const float lo = std::min(slider->minValue, slider->maxValue), hi = std::max(slider->minValue, slider->maxValue);
    const float current = slider->value();
    // On a road that bends the levels also split round dividers: a sensible player does not
    // steer through a barrier beside the chain to reach something on its far side, so the choice
    // stays between the barriers nearest to either side.
    float reachLo = lo, reachHi = hi;
    if (road) {
        auto blocked = [&](float x) {
            for (const auto& t : targets)
                if (t.weight < 0 && t.ahead < 5.0f && std::abs(x - t.lateral) < t.halfWidth) return true;
            return false;
        };
        if (!blocked(current)) {
            for (float x = current; x >= lo - 1e-4f && !blocked(x); x -= 0.1f)
                reachLo = x;
            for (float x = current; x <= hi + 1e-4f && !blocked(x); x += 0.1f)
                reachHi = x;
        }
    }
    float best = current, bestScore = -1e9f;
    for (float x = lo; x <= hi + 1e-4f; x += 0.1f) {
        if (x < reachLo - 1e-4f || x > reachHi + 1e-4f) continue;
        float s = -0.05f * std::abs(x - current); // prefer staying put
        for (const auto& t : targets)
            if (std::abs(x - t.lateral) < t.halfWidth) s += t.weight;
        if (s > bestScore) {
            bestScore = s;
            best = x;
        }
    }
    if (m_noise > 0) {
        // The error wanders back toward 0 with a half-second memory; its spread stays `m_noise`.
        const float dt = static_cast<float>(realDt), tau = 0.5f;
        std::normal_distribution<float> normal(0.0f, 1.0f);
        m_error += -m_error * dt / tau + m_noise * std::sqrt(2.0f * dt / tau) * normal(m_rng);
        best = std::clamp(best + m_error, lo, hi);
    }
    m_target = best;
    // A finger moves the slider quickly but not instantly.
    const float maxStep = 6.0f * static_cast<float>(realDt);
    const float next = current + std::clamp(best - current, -maxStep, maxStep);
    world.ui().queueValue(*slider, next);
}

} // namespace chainrunner

#include "game/autoplayer.h"

#include "game/chain_trail.h"
#include "game/diamond_pickup.h"
#include "game/diamondpick.h"
#include "game/game_manager.h"
#include "game/ia.h"
#include "game/money_stacking.h"
#include "game/rotation.h"
#include "platform/physics.h"
#include "platform/ui.h"
#include "platform/world.h"
#include "ui/main_manu.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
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

// Where things are seen from: along the road (ahead positive) and to its side, relative to the
// runner, in the units the slider steers in.
struct RoadView {
    const TrackFrame* road = nullptr;
    glm::vec3 origin{0.0f}, fwd{0.0f}, right{0.0f};
    glm::vec2 runnerAt{0.0f};
    glm::vec2 at(const glm::vec3& p, int& hint) const {
        if (!road) return {glm::dot(p - origin, fwd), glm::dot(p - origin, right)};
        return road->locate(p, hint) - runnerAt;
    }
};

// The turntable that carries a trigger box round: the nearest Rotation on the box's object or a
// parent of it that actually moves the box's centre; null for a box that stays where it is.
Rotation* carrier(const eng::BoxCollider& col) {
    const glm::vec3 centre = glm::vec3(col.transform().worldMatrix() * glm::vec4(col.center, 1.0f));
    for (eng::Transform* t = &col.transform(); t; t = t->parent()) {
        auto* spin = t->gameObject().getComponent<Rotation>();
        if (!spin || (spin->speed == 0 && spin->speed1 == 0 && spin->roller == 0)) continue;
        return glm::length(centre - t->position()) > 0.05f ? spin : nullptr;
    }
    return nullptr;
}

// The slider moves this fast under a finger (slider units per second), and every chained item
// follows its leader's side with this much delay (the follow step's lag at 60 frames a second).
constexpr float kSteerSpeed = 6.0f;
constexpr float kLinkDelay = 1.0f / 30.0f;
// What a moving barrier costs: an emptied chain at a plain one ends the level; any other cut
// costs the items lost, and a little for the cut itself.
constexpr float kLevelLost = -1000.0f;
constexpr float kPerItemLost = -3.0f, kPerCut = -10.0f;
// The head passes a barrier that can end the level with this much more room than any other item.
constexpr float kHeadRoom = 0.3f;
// Chained items trail one unit apart plus the lag of their follow step at the runner's speed.
constexpr float kItemSpacing = 1.3f;

} // namespace

void Autoplayer::movingCosts(eng::World& world, std::vector<float>& cost) {
    cost.assign(m_grid.size(), 0.0f);
    IA* ia = IA::inst.get();
    eng::SplineFollower* follower = ia ? ia->PathFollower.get() : nullptr;
    const float dt = world.deltaTime();
    if (!ia || !follower || !follower->follow || follower->speed <= 0 || dt <= 0 || ia->Cups.empty()) return;
    const float speed = follower->speed;

    RoadView view;
    const eng::Transform& me = ia->transform();
    view.origin = me.position();
    view.fwd = me.forward();
    view.right = me.right();
    const ChainTrail* trail = ChainTrail::current.get();
    view.road = trail && !trail->frame().empty() ? &trail->frame() : nullptr;
    int runnerHint = m_runnerHint;
    if (view.road) view.runnerAt = view.road->locate(view.origin, runnerHint);

    // The chain as it is now: along (falling from the head back), side, and each item's reach.
    struct Item {
        float along, side, radius;
    };
    std::vector<Item> items;
    items.reserve(ia->Cups.size());
    int hint = runnerHint;
    float widest = 0.0f;
    for (const auto& ref : ia->Cups) {
        const eng::GameObject* o = ref.get();
        if (!o) break; // a cut under way: what follows is going
        const glm::vec2 at = view.at(o->transform().position(), hint);
        float r = 0.3f;
        if (const auto* box = o->getComponent<eng::BoxCollider>()) {
            const glm::vec3 sc = glm::abs(o->transform().lossyScale());
            r = 0.5f * std::max(box->size.x * sc.x, box->size.z * sc.z);
        }
        r += 0.15f; // a hair of room: the item wobbles as it follows
        widest = std::max(widest, r);
        const float along = items.empty() ? at.x : std::min(at.x, items.back().along);
        items.push_back({along, at.y, r});
    }
    if (items.empty()) return;
    const int n = static_cast<int>(items.size());

    std::vector<float> mine(m_grid.size());
    std::vector<int> firstHit(m_grid.size());
    for (const Mover& mv : m_movers) {
        auto* spin = static_cast<Rotation*>(mv.spin.get());
        eng::BoxCollider* col = m_candidates[static_cast<std::size_t>(mv.candidate)].get();
        if (!spin || !spin->isActiveAndEnabled() || !col || !col->isActiveAndEnabled()) continue;
        const eng::GameObject& o = col->gameObject();
        const bool canEndLevel = o.tag() == "Hurdle";

        // The spin as a world-space motion: the turntable's own rotation, time t from now, applied
        // to the box's present pose. One frame's turn is the three turns Rotation makes in a row.
        const eng::Transform& hub = spin->transform();
        const glm::mat4 hubWorld = hub.worldMatrix();
        const glm::vec3 hubScale = hub.localScale();
        if (hubScale.x == 0 || hubScale.y == 0 || hubScale.z == 0) continue;
        const glm::mat4 before = hubWorld * glm::scale(glm::mat4(1.0f), 1.0f / hubScale);
        const glm::mat4 after = glm::scale(glm::mat4(1.0f), hubScale) * glm::inverse(hubWorld);
        const glm::quat frameTurn = glm::angleAxis(glm::radians(spin->speed * dt), glm::vec3(0, 1, 0)) *
                                    glm::angleAxis(glm::radians(spin->speed1 * dt), glm::vec3(0, 0, 1)) *
                                    glm::angleAxis(glm::radians(spin->roller * dt), glm::vec3(-1, 0, 0));
        const float turnRate = glm::angle(frameTurn) / dt; // radians per second of game time
        const glm::vec3 turnAxis = glm::axis(frameTurn);
        const glm::mat4& boxWorld = o.transform().worldMatrix();
        const glm::vec3 centre = glm::vec3(boxWorld * glm::vec4(col->center, 1.0f));
        const glm::vec3 sc = glm::abs(o.transform().lossyScale());
        const float halfW = 0.5f * col->size.x * sc.x, halfD = 0.5f * col->size.z * sc.z;
        const glm::vec3 axisW = glm::normalize(glm::vec3(boxWorld[0])), axisD = glm::normalize(glm::vec3(boxWorld[2]));

        // When the chain can meet it at all: from the head's reaching the swept circle until the
        // last item has left it.
        int hubHint = m_hints[static_cast<std::size_t>(mv.candidate)];
        const glm::vec2 hubAt = view.at(hub.position(), hubHint);
        const float sweep = glm::length(centre - hub.position()) + std::hypot(halfW, halfD) + widest;
        const float from = std::max(0.0f, (hubAt.x - sweep - items.front().along) / speed);
        const float until = std::min((hubAt.x + sweep - items.back().along) / speed, from + 12.0f);
        if (until <= 0.0f || hubAt.x - sweep - items.front().along > 28.0f) continue;

        std::fill(firstHit.begin(), firstHit.end(), n);
        int boxHint = hubHint;
        constexpr float kSample = 1.0f / 30.0f;
        for (float t = from; t <= until; t += kSample) {
            const glm::mat4 move = before * glm::mat4_cast(glm::angleAxis(turnRate * t, turnAxis)) * after;
            const glm::vec3 c = glm::vec3(move * glm::vec4(centre, 1.0f));
            const glm::vec2 b = view.at(c, boxHint);
            glm::vec2 u = view.at(c + glm::mat3(move) * axisW, boxHint) - b;
            glm::vec2 v = view.at(c + glm::mat3(move) * axisD, boxHint) - b;
            const float lu = glm::length(u), lv = glm::length(v);
            if (lu < 1e-4f || lv < 1e-4f) continue;
            u /= lu;
            v /= lv;
            // Only items about level with the box now can touch it (the chain runs at `speed`).
            const float reach = halfW + halfD + widest, shift = speed * t;
            const auto first = std::partition_point(items.begin(), items.end(),
                                                    [&](const Item& it) { return it.along + shift > b.x + reach; });
            for (auto it = first; it != items.end() && it->along + shift >= b.x - reach; ++it) {
                const int i = static_cast<int>(it - items.begin());
                const float along = it->along + shift - b.x;
                const float steerTime = std::max(0.0f, t - static_cast<float>(i + 1) * kLinkDelay);
                for (std::size_t g = 0; g < m_grid.size(); ++g) {
                    if (firstHit[g] <= i) continue;
                    // The item heads for the chosen side at the finger's speed, a link's delay
                    // behind the item before it.
                    const float gap = m_grid[g] - it->side;
                    const float side =
                        it->side + std::clamp(gap, -kSteerSpeed * steerTime, kSteerSpeed * steerTime) - b.y;
                    const float room = it->radius + (i == 0 && canEndLevel ? kHeadRoom : 0.0f);
                    if (std::abs(along * u.x + side * u.y) < halfW + room &&
                        std::abs(along * v.x + side * v.y) < halfD + room)
                        firstHit[g] = i;
                }
            }
        }
        for (std::size_t g = 0; g < m_grid.size(); ++g) {
            const int h = firstHit[g];
            mine[g] = h >= n                  ? 0.0f
                      : canEndLevel && h == 0 ? kLevelLost
                                              : kPerItemLost * static_cast<float>(n - h) + kPerCut;
        }
        // Until the head gets there the runner may still change its mind: what choosing a side now
        // costs is the best line it can still reach from there in time, at half the finger's
        // speed (the choice is made again every frame, so a line only just in reach would be
        // chased to the last moment and missed).
        const float room = 0.5f * kSteerSpeed * std::max(0.0f, from - 0.3f);
        for (std::size_t g = 0; g < m_grid.size(); ++g) {
            float best = mine[g];
            for (std::size_t h = 0; h < m_grid.size(); ++h)
                if (std::abs(m_grid[h] - m_grid[g]) <= room) best = std::max(best, mine[h]);
            cost[g] += best;
        }
    }
}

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
        bool passing; // a hurdle beside the chain, weighed by its cut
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
        m_movers.clear();
        m_moving.assign(m_candidates.size(), 0);
        for (std::size_t k = 0; k < m_candidates.size(); ++k) {
            eng::BoxCollider* col = m_candidates[k].get();
            if (weightOf(col->tag())->value >= 0) continue;
            if (Rotation* spin = carrier(*col)) {
                m_movers.push_back({eng::Ref<eng::Component>(spin), static_cast<int>(k)});
                m_moving[k] = 1;
            }
        }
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
        if (m_moving[k]) continue;                              // met by where it will be, below
        // Where barriers swing round, a line past one may be worth a few items of the chain's tail:
        // a hurdle the chain is passing weighs what its cut would cost, not as one ahead of the head.
        const bool passing = !m_movers.empty() && w->value < 0 && ahead < -0.5f && chain > 0;
        if (passing) {
            const float lost = chain - std::clamp(std::floor(-ahead / kItemSpacing), 1.0f, chain);
            weight = kPerItemLost * lost + kPerCut;
        }
        targets.push_back({at.y, half, weight, ahead, passing});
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
                if (t.weight < 0 && !t.passing && t.ahead < 5.0f && std::abs(x - t.lateral) < t.halfWidth) return true;
            return false;
        };
        if (!blocked(current)) {
            for (float x = current; x >= lo - 1e-4f && !blocked(x); x -= 0.1f)
                reachLo = x;
            for (float x = current; x <= hi + 1e-4f && !blocked(x); x += 0.1f)
                reachHi = x;
        }
    }
    m_grid.clear();
    for (float x = lo; x <= hi + 1e-4f; x += 0.1f)
        m_grid.push_back(x);
    std::vector<float> moving;
    if (!m_movers.empty()) movingCosts(world, moving);
    float best = current, bestScore = -1e9f;
    for (std::size_t g = 0; g < m_grid.size(); ++g) {
        const float x = m_grid[g];
        if (x < reachLo - 1e-4f || x > reachHi + 1e-4f) continue;
        float s = -0.05f * std::abs(x - current); // prefer staying put
        for (const auto& t : targets)
            if (std::abs(x - t.lateral) < t.halfWidth) s += t.weight;
        if (!moving.empty()) s += moving[g];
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

#include "game/finish_show.h"

#include "game/diamondpick.h"
#include "game/effects.h"
#include "game/ia.h"
#include "game/money_stacking.h"
#include "platform/prefs.h"
#include "platform/reflection.h"
#include "platform/render_components.h"
#include "platform/transform.h"
#include "platform/tween.h"
#include "platform/ui.h"
#include "platform/world.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>

namespace eng {

void Codec<chainrunner::PodiumStyle>::read(const Json& j, chainrunner::PodiumStyle& v, LoadContext& c) {
    const std::string s = j.is_string() ? j.get<std::string>() : "";
    if (s == "auto")
        v = chainrunner::PodiumStyle::Auto;
    else if (s == "stairs")
        v = chainrunner::PodiumStyle::Stairs;
    else if (s == "towers")
        v = chainrunner::PodiumStyle::Towers;
    else if (s == "cake")
        v = chainrunner::PodiumStyle::Cake;
    else
        c.fail("expected auto, stairs, towers or cake");
}

Json Codec<chainrunner::PodiumStyle>::write(const chainrunner::PodiumStyle& v) {
    switch (v) {
    case chainrunner::PodiumStyle::Stairs:
        return "stairs";
    case chainrunner::PodiumStyle::Towers:
        return "towers";
    case chainrunner::PodiumStyle::Cake:
        return "cake";
    case chainrunner::PodiumStyle::Auto:
        break;
    }
    return "auto";
}

} // namespace eng

namespace chainrunner {
namespace {

// The podium step whose top is nearest below a spot.
eng::GameObject* stepUnder(eng::GameObject& podium, glm::vec3 spot) {
    eng::GameObject* best = nullptr;
    float bestD = 1e30f;
    for (eng::GameObject* c : podium.transform().children()) {
        if (!c->getComponent<eng::MeshRenderer>()) continue;
        const glm::vec3 p = c->transform().position();
        const float d = (p.x - spot.x) * (p.x - spot.x) + (p.z - spot.z) * (p.z - spot.z);
        if (d < bestD) {
            bestD = d;
            best = c;
        }
    }
    return best;
}

// Height of a step's top above its centre (a cylinder is two units tall at scale 1).
float topOf(const eng::GameObject& step) {
    const auto* mr = step.getComponent<eng::MeshRenderer>();
    const float sy = step.transform().localScale().y;
    return mr && mr->mesh == eng::Mesh::Cylinder ? sy : sy * 0.5f;
}

// The number at the end of a name ("Step3" -> 3), 0 for none.
int numberOf(const std::string& name, const char* prefix) {
    const std::string p(prefix);
    if (name.rfind(p, 0) != 0) return 0;
    int n = 0;
    std::from_chars(name.data() + p.size(), name.data() + name.size(), n);
    return n;
}

// A copy of what an object looks like (its renderers, at their world poses), with no colliders
// and no behaviour, so it can fly where the object itself could not.
eng::GameObject* lookAlike(eng::World& world, eng::GameObject& src) {
    eng::GameObject* root = world.createObject(src.name() + " poured");
    root->transform().setPosition(src.transform().position());
    root->transform().setRotation(src.transform().rotation());
    std::vector<eng::GameObject*> todo{&src};
    while (!todo.empty()) {
        eng::GameObject* o = todo.back();
        todo.pop_back();
        if (!o->activeSelf()) continue;
        for (eng::GameObject* c : o->transform().children())
            todo.push_back(c);
        const auto* mr = o->getComponent<eng::MeshRenderer>();
        if (!mr || !mr->enabled()) continue;
        eng::GameObject* part = world.createObject(o->name());
        part->transform().setPosition(o->transform().position());
        part->transform().setRotation(o->transform().rotation());
        part->transform().setLocalScale(o->transform().lossyScale());
        part->transform().setParent(&root->transform(), true);
        auto* copy = part->addComponent<eng::MeshRenderer>();
        copy->mesh = mr->mesh;
        copy->castsShadow = false;
        copy->sharedMaterial = std::make_shared<eng::Material>(mr->currentMaterial());
    }
    return root;
}

} // namespace

std::string podiumStyleForGround(const std::string& groundMaterial) {
    if (groundMaterial == "ground_sand") return "towers";
    if (groundMaterial == "ground_candy") return "cake";
    return "stairs";
}

std::string bandLabel(int minRange, int maxRange) {
    if (minRange == maxRange) return std::to_string(minRange);
    return std::to_string(minRange) + "-" + std::to_string(maxRange);
}

void PodiumLabels::layOut() {
    m_style = eng::Codec<PodiumStyle>::write(style).get<std::string>();
    if (style == PodiumStyle::Auto) {
        // The level's theme shows in its ground: the material most of the ground pieces wear.
        std::map<std::string, int> grounds;
        for (eng::Component* c : world().components())
            if (auto* mr = dynamic_cast<eng::MeshRenderer*>(c); mr && mr->sharedMaterial)
                if (mr->sharedMaterial->name.rfind("ground_", 0) == 0) ++grounds[mr->sharedMaterial->name];
        std::string ground;
        int most = 0;
        for (const auto& [name, n] : grounds)
            if (n > most) {
                most = n;
                ground = name;
            }
        m_style = podiumStyleForGround(ground);
    }
    std::map<int, eng::GameObject*> steps, spots;
    for (eng::GameObject* c : transform().children()) {
        if (const int n = numberOf(c->name(), "Step"); n > 0 && c->getComponent<eng::MeshRenderer>()) steps[n] = c;
        if (const int n = numberOf(c->name(), "Spot"); n > 0) spots[n] = c;
    }
    if (steps.empty()) return;
    // The template is the stairs: steps at the same spacing along -z from the first one.
    const glm::vec3 first = steps.begin()->second->transform().localPosition();
    const glm::vec3 size = steps.begin()->second->transform().localScale();
    const float pitch = size.z;
    for (auto& [n, step] : steps) {
        eng::Transform& t = step->transform();
        const float k = static_cast<float>(n - 1);
        if (m_style == "towers") {
            // Square columns, each higher than the last, stepping left and right in turn; the
            // last one stands in the middle.
            const float h = 0.7f + 0.75f * k;
            const bool last = n == steps.rbegin()->first;
            const float x = last ? 0.0f : (n % 2 == 1 ? -1.75f : 1.75f);
            t.setLocalScale({pitch + 0.6f, h, pitch + 0.4f});
            t.setLocalPosition({first.x + x, h * 0.5f, first.z - pitch * k});
        } else if (m_style == "cake") {
            // Round tiers, narrower and taller one after another, in icing colours.
            const float h = 0.45f + 0.5f * k;
            const float width = std::max(size.x - 0.4f, size.x + 1.2f - 0.5f * k);
            auto* mr = step->getComponent<eng::MeshRenderer>();
            mr->mesh = eng::Mesh::Cylinder;
            eng::Material& m = mr->material();
            m.color = glm::mix(m.color, glm::vec4(1.0f), 0.45f);
            t.setLocalScale({width, h * 0.5f, pitch});
            t.setLocalPosition({first.x, h * 0.5f, first.z - pitch * k});
        }
        // The money lands on one half of the top and the label lies on the other: on a step or
        // a tier the sides (the label on the left as the runner sees it), on a tower the back
        // and the front.
        const glm::vec3 sc = t.localScale();
        const glm::vec3 spot =
            m_style == "towers" ? glm::vec3(0.0f, 0.0f, -sc.z * 0.18f) : glm::vec3(sc.x * 0.22f, 0, 0);
        if (auto it = spots.find(n); it != spots.end())
            it->second->transform().setLocalPosition(t.localPosition() + spot + glm::vec3(0.0f, topOf(*step), 0.0f));
    }
    // How much the pile may grow and still stand on its half of the smallest top: the pile is
    // about 1.2 x 0.8 at scale 1.
    m_room = 1e9f;
    for (auto& [n, step] : steps) {
        const glm::vec3 sc = step->transform().localScale();
        const bool round = step->getComponent<eng::MeshRenderer>()->mesh == eng::Mesh::Cylinder;
        const float w = (m_style == "towers" ? sc.x * 0.9f : sc.x * 0.5f) * (round ? 0.8f : 1.0f);
        const float d = (m_style == "towers" ? sc.z * 0.5f : sc.z * 0.85f) * (round ? 0.8f : 1.0f);
        m_room = std::min({m_room, w * 0.9f / 1.2f, d / 0.8f});
    }
    m_room = std::max(m_room, 1.0f);
}

void PodiumLabels::start() {
    layOut();
    MoneyStacking* ms = stack.get();
    if (!ms) return;
    for (const CustomStackingS& band : ms->customStackings) {
        const std::string text =
            band.maxRange >= openTop ? std::to_string(band.minRange) + "+" : bandLabel(band.minRange, band.maxRange);
        for (const auto& spot : band.positions) {
            if (!spot) continue;
            eng::GameObject* step = stepUnder(gameObject(), spot->transform().position());
            if (!step || transform().childCount() > 64) continue;
            const std::string name = "Label " + step->name();
            bool have = false;
            for (eng::GameObject* c : transform().children())
                if (c->name() == name) have = true;
            if (have) continue;
            // Lying on the front half of the step's top, reading from the runner's side (+z of
            // the podium): the fronts of the higher steps are hidden behind the lower ones, and
            // the back half is the money's. A little above the top, so a step that bumps when
            // the pile crosses it does not swallow it.
            const glm::vec3 half = step->transform().localScale() * 0.5f;
            const bool round = step->getComponent<eng::MeshRenderer>()->mesh == eng::Mesh::Cylinder;
            eng::GameObject* label = world().createObject(name, &transform());
            const float top = topOf(*step);
            const glm::mat3 axes(glm::vec3(-1, 0, 0), glm::vec3(0, 0, -1), glm::vec3(0, -1, 0));
            label->transform().setLocalRotation(glm::quat_cast(axes));
            // A little above the top, so a step that bumps when the pile crosses it does not
            // swallow it; reading from the runner's side (+z of the podium).
            if (m_style == "towers") {
                // On the front half of the tower's top; the money has the back half.
                const float h = std::min(height, half.z * 0.75f);
                label->transform().setLocalPosition(step->transform().localPosition() +
                                                    glm::vec3(0.0f, top * 1.2f + 0.02f, half.z * 0.5f));
                label->transform().setLocalScale({std::min(half.x * 1.7f, h * 4.0f), h, 1.0f});
            } else {
                // On the left part of the top; the money has the right.
                const float h = std::min(height, half.z * (round ? 0.9f : 1.2f));
                label->transform().setLocalPosition(step->transform().localPosition() +
                                                    glm::vec3(-half.x * 0.55f, top * 1.2f + 0.02f, 0.0f));
                label->transform().setLocalScale({std::min(half.x * (round ? 0.65f : 0.8f), h * 4.0f), h, 1.0f});
            }
            auto* mr = label->addComponent<eng::MeshRenderer>();
            mr->mesh = eng::Mesh::Quad;
            mr->castsShadow = false;
            auto mat = std::make_shared<eng::Material>();
            mat->texture = "text:" + text;
            mat->color = color;
            mat->unlit = true;
            mr->sharedMaterial = mat;
        }
    }
}

void PodiumLabels::light(const std::string& stepName) {
    for (eng::GameObject* c : transform().children())
        if (c->name() == "Label " + stepName)
            if (auto* mr = c->getComponent<eng::MeshRenderer>()) {
                // Larger, gold, on a dark plate, so it reads on every step colour.
                mr->material().color = litColor;
                c->transform().setLocalScale(c->transform().localScale() * glm::vec3(1.2f, 1.2f, 1.0f));
                eng::GameObject* plate = world().createObject("Plate " + stepName, &transform());
                plate->transform().setLocalRotation(c->transform().localRotation());
                plate->transform().setLocalPosition(c->transform().localPosition() +
                                                    c->transform().localRotation() * glm::vec3(0.0f, 0.0f, 0.01f));
                plate->transform().setLocalScale(c->transform().localScale() * glm::vec3(1.08f, 1.25f, 1.0f));
                auto* pr = plate->addComponent<eng::MeshRenderer>();
                pr->mesh = eng::Mesh::Quad;
                pr->castsShadow = false;
                auto mat = std::make_shared<eng::Material>();
                mat->color = plateColor;
                mat->unlit = true;
                pr->sharedMaterial = mat;
                return;
            }
}

std::string PodiumLabels::labelOf(const std::string& stepName) const {
    for (eng::GameObject* c : transform().children())
        if (c->name() == "Label " + stepName)
            if (auto* mr = c->getComponent<eng::MeshRenderer>(); mr && mr->sharedMaterial)
                return mr->sharedMaterial->texture.substr(5);
    return {};
}

void PodiumLabels::reflect(eng::TypeBuilder<PodiumLabels>& t) {
    t.field("stack", &PodiumLabels::stack);
    t.field("height", &PodiumLabels::height);
    t.field("color", &PodiumLabels::color);
    t.field("openTop", &PodiumLabels::openTop);
    t.field("litColor", &PodiumLabels::litColor);
    t.field("plateColor", &PodiumLabels::plateColor);
    t.field("style", &PodiumLabels::style);
    t.state("m_style", &PodiumLabels::m_style);
    t.state("m_room", &PodiumLabels::m_room);
}

void FinishShow::start() {
    if (MoneyStacking* ms = stack.get(); ms && ms->money) {
        m_pileStart = m_pileLast = ms->money->transform().position();
        m_pileScale0 = ms->money->transform().localScale();
    }
}

glm::vec3 FinishShow::pileScaleFor(int score) const {
    int top = 0;
    if (const MoneyStacking* ms = stack.get())
        for (const CustomStackingS& band : ms->customStackings)
            top = std::max(top, band.minRange);
    const float f = top > 0 ? std::clamp(static_cast<float>(score) / static_cast<float>(top), 0.0f, 1.0f) : 1.0f;
    // Wider up to what the step leaves it, and taller still: a higher stack of notes.
    const float room = labels ? labels->room() : 2.0f;
    const float g = 1.0f + (room - 1.0f) * std::sqrt(f);
    return {g, g * (1.0f + (growth - 1.0f) * std::sqrt(f)), g};
}

void FinishShow::pour(float dt) {
    IA* ia = IA::inst.get();
    MoneyStacking* ms = stack.get();
    if (!ia || !ms || !ms->money) return;
    eng::GameObject& pile = *ms->money;
    if (m_total == 0 && m_t >= pourStart) {
        m_total = static_cast<int>(ia->Cups.size());
        m_grow = pileScaleFor(ms->runScore());
    }
    if (m_t < pourStart) return;
    // Launch: the item nearest the line first, the last one pourTime after it.
    const float gap = m_total > 1 ? std::min(0.08f, pourTime / static_cast<float>(m_total - 1)) : 0.0f;
    while (m_launched < m_total && m_t >= pourStart + gap * static_cast<float>(m_launched)) {
        const std::size_t i = static_cast<std::size_t>(m_launched++);
        eng::GameObject* item = i < ia->Cups.size() ? ia->Cups[i].get() : nullptr;
        if (!item || !item->activeInHierarchy()) {
            ++m_poured;
            continue;
        }
        Flight f;
        f.copy = lookAlike(world(), *item);
        f.from = item->transform().position();
        item->setActive(false); // its look-alike flies; the chain keeps the item itself
        m_flights.push_back(f);
    }
    // Fly: an arc into the top of the pile, shrinking a little on the way in.
    const glm::vec3 scale = pile.transform().localScale();
    const glm::vec3 into = pile.transform().position() + glm::vec3(0.0f, 0.6f * scale.y, 0.0f);
    for (Flight& f : m_flights) {
        eng::GameObject* c = f.copy.get();
        if (!c) continue;
        f.age += dt;
        const float k = std::clamp(f.age / std::max(flightTime, 1e-3f), 0.0f, 1.0f);
        const glm::vec3 p = glm::mix(f.from, into, k) + glm::vec3(0.0f, 3.0f * 4.0f * k * (1.0f - k), 0.0f);
        c->transform().setPosition(p);
        c->transform().setLocalScale(glm::vec3(1.0f - 0.5f * k));
        if (k >= 1.0f) {
            world().destroy(c);
            f.copy = {};
            ++m_poured;
            Squash::on(pile).pop(0.12f);
        }
    }
    std::erase_if(m_flights, [](const Flight& f) { return !f.copy; });
    // Grow with what has arrived (with nothing to pour, over the pour's time).
    const float share = m_total > 0 ? static_cast<float>(m_poured) / static_cast<float>(m_total)
                                    : std::clamp((m_t - pourStart) / std::max(pourTime, 1e-3f), 0.0f, 1.0f);
    pile.transform().setLocalScale(m_pileScale0 * (glm::vec3(1.0f) + (m_grow - glm::vec3(1.0f)) * share));
}

void FinishShow::update() {
    const float dt = world().deltaTime();
    if (!m_on) {
        if (!finishCamera || !finishCamera->activeInHierarchy()) return;
        m_on = true;
        m_waveIn = 0.4f;
    }
    m_t += dt;
    pour(dt);
    IA* ia = IA::inst.get();
    m_waveIn -= dt;
    if (ia && m_waveIn <= 0.0f) {
        m_waveIn = wavePeriod;
        for (std::size_t i = 0; i < ia->Cups.size(); ++i)
            if (eng::GameObject* c = ia->Cups[i].get(); c && c->activeInHierarchy())
                Squash::on(*c).hop(0.55f, waveStep * static_cast<float>(std::min<std::size_t>(i, 40)));
    }
    MoneyStacking* ms = stack.get();
    if (!ms || !ms->money || m_landed || dt <= 0.0f) return;
    const glm::vec3 p = ms->money->transform().position();
    const bool moved = glm::length(p - m_pileStart) > 0.05f;
    m_still = glm::length(p - m_pileLast) < 1e-4f ? m_still + dt : 0.0f;
    m_pileLast = p;
    if (!moved || m_still < 0.15f) return;
    m_landed = true;
    // The step's own label says the band; it lights up rather than a second label floating over
    // the others.
    if (PodiumLabels* l = labels.get())
        if (eng::GameObject* step = stepUnder(l->gameObject(), p)) l->light(step->name());
    Squash::on(*ms->money).pop(0.3f);
    eng::GameObject* b = world().createObject("PileBurst");
    b->transform().setPosition(p);
    b->setActive(false);
    auto* burst = b->addComponent<eng::ParticleBurst>();
    burst->count = 0;
    burst->color = {1.0f, 0.82f, 0.2f, 1.0f};
    burst->speed = 6.0f;
    burst->size = 0.2f;
    burst->lifetime = 1.2f;
    b->setActive(true);
    burst->emit(p + glm::vec3(0, 0.5f, 0), 60, m_seed);
}

void FinishShow::reflect(eng::TypeBuilder<FinishShow>& t) {
    t.state("m_waveIn", &FinishShow::m_waveIn);
    t.state("m_on", &FinishShow::m_on);
    t.state("m_pileStart", &FinishShow::m_pileStart);
    t.state("m_pileLast", &FinishShow::m_pileLast);
    t.state("m_still", &FinishShow::m_still);
    t.state("m_landed", &FinishShow::m_landed);
    t.state("m_seed", [](const FinishShow& f) { return f.m_seed; });
    t.field("finishCamera", &FinishShow::finishCamera);
    t.field("stack", &FinishShow::stack);
    t.field("labels", &FinishShow::labels);
    t.field("wavePeriod", &FinishShow::wavePeriod);
    t.field("waveStep", &FinishShow::waveStep);
    t.field("pourStart", &FinishShow::pourStart);
    t.field("pourTime", &FinishShow::pourTime);
    t.field("flightTime", &FinishShow::flightTime);
    t.field("growth", &FinishShow::growth);
    t.state("m_t", &FinishShow::m_t);
    t.state("m_launched", &FinishShow::m_launched);
    t.state("m_poured", &FinishShow::m_poured);
    t.state("m_total", &FinishShow::m_total);
    t.state("m_grow", &FinishShow::m_grow);
    t.state("m_pileScale0", &FinishShow::m_pileScale0);
}

int BalanceCountUp::awardNow() const {
    int v = 0;
    if (const eng::Text* t = award.get()) std::from_chars(t->text.data(), t->text.data() + t->text.size(), v);
    return std::max(0, v);
}

void BalanceCountUp::onEnable() {
    m_age = 0.0f;
    m_award = awardNow();
    m_to = world().prefs().getInt("coins");
    m_from = m_shown = std::max(0, m_to - m_award);
    update();
}

void BalanceCountUp::update() {
    m_age += static_cast<float>(world().time().realDt); // the panel counts while the game stands
    if (const int a = awardNow(); a != m_award) {
        // Paid again: on from what shows now to the new balance.
        m_award = a;
        m_from = m_shown;
        m_to = world().prefs().getInt("coins");
        m_age = delay;
    }
    const float k = std::clamp((m_age - delay) / std::max(time, 1e-3f), 0.0f, 1.0f);
    m_shown = static_cast<int>(std::lround(m_from + (static_cast<double>(m_to) - m_from) *
                                                        static_cast<double>(eng::ease(eng::Ease::OutCubic, k))));
    if (auto* t = gameObject().getComponent<eng::Text>()) t->text = prefix + std::to_string(m_shown);
}

void BalanceCountUp::reflect(eng::TypeBuilder<BalanceCountUp>& t) {
    t.field("award", &BalanceCountUp::award);
    t.field("prefix", &BalanceCountUp::prefix);
    t.field("delay", &BalanceCountUp::delay);
    t.field("time", &BalanceCountUp::time);
    t.state("m_from", &BalanceCountUp::m_from);
    t.state("m_to", &BalanceCountUp::m_to);
    t.state("m_shown", &BalanceCountUp::m_shown);
    t.state("m_age", &BalanceCountUp::m_age);
    t.state("m_award", &BalanceCountUp::m_award);
}

} // namespace chainrunner

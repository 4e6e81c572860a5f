#include "game/finish_show.h"

#include "game/diamondpick.h"
#include "game/effects.h"
#include "game/ia.h"
#include "game/money_stacking.h"
#include "platform/reflection.h"
#include "platform/render_components.h"
#include "platform/transform.h"
#include "platform/world.h"

#include <algorithm>
#include <memory>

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

} // namespace

std::string bandLabel(int minRange, int maxRange) {
    if (minRange == maxRange) return std::to_string(minRange);
    return std::to_string(minRange) + "-" + std::to_string(maxRange);
}

void PodiumLabels::start() {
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
            // Lying on the step's top, near its front edge, reading from the runner's side (+z of
            // the podium): the fronts of the higher steps are hidden behind the lower ones. A little
            // above the top, so a step that bumps when the pile crosses it does not swallow it.
            const glm::vec3 half = step->transform().localScale() * 0.5f;
            eng::GameObject* label = world().createObject(name, &transform());
            label->transform().setLocalPosition(step->transform().localPosition() +
                                                glm::vec3(0.0f, half.y * 1.2f + 0.02f, half.z * 0.3f));
            const glm::mat3 axes(glm::vec3(-1, 0, 0), glm::vec3(0, 0, -1), glm::vec3(0, -1, 0));
            label->transform().setLocalRotation(glm::quat_cast(axes));
            const float h = std::min(height, half.z * 1.2f);
            label->transform().setLocalScale({std::min(half.x * 1.6f, h * 4.0f), h, 1.0f});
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
}

void FinishShow::start() {
    if (MoneyStacking* ms = stack.get(); ms && ms->money) m_pileStart = m_pileLast = ms->money->transform().position();
}

void FinishShow::update() {
    const float dt = world().deltaTime();
    if (!m_on) {
        if (!finishCamera || !finishCamera->activeInHierarchy()) return;
        m_on = true;
        m_waveIn = 0.4f;
    }
    IA* ia = IA::inst.get();
    m_waveIn -= dt;
    if (ia && m_waveIn <= 0.0f) {
        m_waveIn = wavePeriod;
        for (std::size_t i = 0; i < ia->Cups.size(); ++i)
            if (eng::GameObject* c = ia->Cups[i].get())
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
    std::string band;
    if (PodiumLabels* l = labels.get())
        if (eng::GameObject* step = stepUnder(l->gameObject(), p)) band = l->labelOf(step->name());
    spawnPopup(world(), p + glm::vec3(0, 1.6f, 0), band.empty() ? std::string("$") : band,
               glm::vec4(1.0f, 0.85f, 0.2f, 1.0f), 1.2f)
        ->getComponent<Popup>()
        ->lifetime = 1.8f;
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
}

} // namespace chainrunner

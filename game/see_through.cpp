/*
 * Fades the meshes under one object while they stand between the drawn camera and the runner or
 * its chain. start() gathers the meshes with their own opacity. Each frame lateUpdate() builds
 * target points, tests the sight line from the eye to each against the meshes' world boxes, and
 * moves every active mesh's shown share towards its goal. show() does the material writes, and
 * onDisable() uses it to give full opacity back.
 */
#include "game/see_through.h"

#include "game/effects.h"
#include "game/ia.h"
#include "platform/game_object.h"
#include "platform/reflection.h"
#include "platform/render_components.h"
#include "platform/transform.h"
#include "platform/world.h"

#include <algorithm>
#include <cmath>

namespace chainrunner {
namespace {

// Whether the segment a..b passes through the box lo..hi (slab test).
bool segmentHitsBox(glm::vec3 a, glm::vec3 b, glm::vec3 lo, glm::vec3 hi) {
    // t runs from 0 at a to 1 at b, and t0..t1 is the stretch inside the slabs tested so far.
    // Along an axis from 0 to 10, a slab 4..6 leaves 0.4..0.6; a slab 12..14 leaves 1.2..1, which
    // is empty, so there is no hit.
    const glm::vec3 d = b - a;
    float t0 = 0.0f, t1 = 1.0f;
    for (int i = 0; i < 3; ++i) {
        // Nearly parallel to this slab: dividing by so small a d would blow up, so the start point
        // alone decides.
        if (std::abs(d[i]) < 1e-6f) {
            if (a[i] < lo[i] || a[i] > hi[i]) return false;
            continue;
        }
        float ta = (lo[i] - a[i]) / d[i], tb = (hi[i] - a[i]) / d[i];
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (t0 > t1) return false;
    }
    return true;
}

// World-aligned box round a mesh's turned box: the absolute matrix columns spread each half size
// over the world axes. Half sizes (2, 1, 0.1) turned 90 degrees about y give (0.1, 1, 2).
void boxOf(const eng::MeshRenderer& mr, glm::vec3& lo, glm::vec3& hi) {
    const glm::mat4& w = mr.transform().worldMatrix();
    const glm::vec3 half = eng::meshHalfExtent(mr.mesh);
    const glm::vec3 extent =
        glm::abs(glm::vec3(w[0])) * half.x + glm::abs(glm::vec3(w[1])) * half.y + glm::abs(glm::vec3(w[2])) * half.z;
    lo = glm::vec3(w[3]) - extent;
    hi = glm::vec3(w[3]) + extent;
}

} // namespace

void SeeThrough::start() {
    m_parts.clear();
    auto collect = [&](auto& self, eng::GameObject& o) -> void {
        if (auto* mr = o.getComponent<eng::MeshRenderer>()) {
            const eng::Material& m = mr->currentMaterial();
            // An opaque material counts as opacity 1 whatever alpha its colour holds.
            m_parts.push_back(Part{mr, m.transparent ? m.color.a : 1.0f, m.transparent, 1.0f});
        }
        for (eng::GameObject* c : o.transform().children())
            self(self, *c);
    };
    collect(collect, gameObject());
    m_collected = true;
}

void SeeThrough::show(Part& part, float share) {
    eng::MeshRenderer* mr = part.renderer.get();
    // An unchanged share returns before material() is asked for, so a gate that hides nothing
    // leaves its materials alone.
    if (!mr || share == part.shown) return;
    part.shown = share;
    eng::Material& m = mr->material();
    m.color.a = part.opacity * share;
    m.transparent = part.transparent || share < 1.0f;
}

void SeeThrough::onDisable() {
    for (Part& p : m_parts)
        show(p, 1.0f);
}

void SeeThrough::lateUpdate() {
    if (!m_collected) return;
    IA* ia = IA::inst.get();
    const eng::Camera* cam = drawnCamera(world()); // found once a frame for every gate
    m_hiding = 0;
    std::vector<glm::vec3> targets;
    if (ia && cam) {
        eng::GameObject* holder = ia->PlayerHolderActual.get();
        const glm::vec3 runner = holder ? holder->transform().position() : ia->transform().position();
        const int n = std::min(static_cast<int>(ia->Cups.size()), std::max(items, 0));
        // The allowance grows by one unit per counted item: with reach 40 and 10 items it is 50.
        if (glm::distance(runner, transform().position()) <= reach + static_cast<float>(n)) {
            targets.push_back(runner + glm::vec3(0, 1, 0));
            for (int i = 0; i < n; ++i)
                if (eng::GameObject* c = ia->Cups[static_cast<std::size_t>(i)].get())
                    targets.push_back(c->transform().position() + glm::vec3(0, 0.3f, 0));
        }
    }
    const glm::vec3 eye = cam ? cam->transform().position() : glm::vec3(0.0f);
    if (!targets.empty()) {
        // Most frames no sight line comes near the gate: one test against the box of all its
        // meshes settles that, before any mesh of its own.
        glm::vec3 lo(1e9f), hi(-1e9f);
        for (Part& p : m_parts)
            if (eng::MeshRenderer* mr = p.renderer.get(); mr && mr->isActiveAndEnabled()) {
                glm::vec3 l, h;
                boxOf(*mr, l, h);
                lo = glm::min(lo, l);
                hi = glm::max(hi, h);
            }
        // With the targets cleared, the loop below skips the box tests but still eases faded
        // meshes back to full.
        if (std::none_of(targets.begin(), targets.end(),
                         [&](const glm::vec3& t) { return segmentHitsBox(eye, t, lo, hi); }))
            targets.clear();
    }
    const float dt = world().deltaTime();
    // Share moved per frame: at 1/60 s and fadeTime 0.15 it is about 0.11, so going from 1 to 0.25
    // takes 7 frames.
    const float step = fadeTime > 0.0f ? dt / fadeTime : 1.0f;
    for (Part& p : m_parts) {
        eng::MeshRenderer* mr = p.renderer.get();
        if (!mr || !mr->isActiveAndEnabled()) continue;
        bool hides = false;
        if (!targets.empty()) {
            glm::vec3 lo, hi;
            boxOf(*mr, lo, hi);
            for (const glm::vec3& t : targets)
                if (segmentHitsBox(eye, t, lo, hi)) {
                    hides = true;
                    break;
                }
        }
        if (hides) ++m_hiding;
        const float goal = hides ? std::clamp(alpha, 0.0f, 1.0f) : 1.0f;
        const float next = goal < p.shown ? std::max(goal, p.shown - step) : std::min(goal, p.shown + step);
        show(p, next);
    }
}

void SeeThrough::reflect(eng::TypeBuilder<SeeThrough>& t) {
    t.field("alpha", &SeeThrough::alpha);
    t.field("fadeTime", &SeeThrough::fadeTime);
    t.field("items", &SeeThrough::items);
    t.field("reach", &SeeThrough::reach);
    t.state("m_collected", &SeeThrough::m_collected);
    t.state("m_hiding", &SeeThrough::m_hiding);
}

} // namespace chainrunner

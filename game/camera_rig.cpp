#include "game/camera_rig.h"

#include "game/ia.h"
#include "platform/reflection.h"
#include "platform/transform.h"
#include "platform/world.h"
#include "ui/level_context.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/quaternion.hpp>
#include <vector>

namespace chainrunner {
namespace {

// The runner's ground point and its forward and right axes along the path.
bool runnerFrame(glm::vec3& feet, glm::vec3& forward) {
    IA* ia = IA::inst.get();
    if (!ia) return false;
    eng::GameObject* holder = ia->PlayerHolderActual.get();
    feet = holder ? holder->transform().position() : ia->transform().position();
    forward = ia->transform().forward();
    forward.y = 0.0f;
    if (glm::length(forward) < 1e-4f) forward = {0, 0, -1};
    forward = glm::normalize(forward);
    return true;
}

int chainCount(int cap) {
    IA* ia = IA::inst.get();
    if (!ia) return 0;
    return std::min(static_cast<int>(ia->Cups.size()), std::max(cap, 0));
}

} // namespace

void CameraRig::shake(eng::World& world, float strength) {
    float& trauma = levelContext(world).cameraShake;
    trauma = std::clamp(trauma + std::max(strength, 0.0f), 0.0f, 1.0f);
}

float CameraRig::shakeLevel(eng::World& world) { return levelContext(world).cameraShake; }

void CameraRig::start() { m_placed = false; }
void CameraRig::onEnable() { m_placed = false; }

void CameraRig::chasePose(glm::vec3& eye, glm::vec3& look) const {
    glm::vec3 feet, fwd;
    if (!runnerFrame(feet, fwd)) {
        eye = transform().position();
        look = eye + transform().forward();
        return;
    }
    const float n = static_cast<float>(chainCount(maxCups));
    look = feet + fwd * (lookAhead - chainFocus * n) + glm::vec3(0, lookHeight, 0);
    eye = feet - fwd * (distance + distancePerCup * n) + glm::vec3(0, height + heightPerCup * n, 0);
    eye.y = std::max(eye.y, feet.y + clearance);
}

void CameraRig::finishPose(glm::vec3& eye, glm::vec3& look) const {
    std::vector<glm::vec3> points;
    glm::vec3 feet, fwd;
    if (runnerFrame(feet, fwd)) {
        points.push_back(feet);
        points.push_back(feet + glm::vec3(0, 2, 0));
        IA* ia = IA::inst.get();
        const int n = chainCount(maxCups);
        for (int i = 0; i < n; ++i)
            if (eng::GameObject* c = ia->Cups[static_cast<std::size_t>(i)].get())
                points.push_back(c->transform().position());
    }
    if (eng::GameObject* p = podium.get()) {
        points.push_back(p->transform().position());
        // The podium's children (its steps) widen the frame to the whole stand.
        for (eng::GameObject* c : p->transform().children())
            if (c->activeInHierarchy()) points.push_back(c->transform().position());
    }
    if (points.empty()) {
        eye = transform().position();
        look = eye + transform().forward();
        return;
    }
    glm::vec3 lo(1e9f), hi(-1e9f);
    for (const glm::vec3& p : points) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    const glm::vec3 centre = (lo + hi) * 0.5f;
    const eng::Transform* parent = transform().parent();
    glm::vec3 dir = parent ? parent->rotation() * viewDirection : viewDirection;
    if (glm::length(dir) < 1e-4f) dir = {0, 1, 1};
    dir = glm::normalize(dir);
    // Camera axes for looking at the centre along -dir.
    const glm::vec3 f = -dir;
    const glm::vec3 r = glm::normalize(glm::cross(glm::vec3(0, 1, 0), f));
    const glm::vec3 u = glm::cross(f, r);
    const eng::Camera* cam = gameObject().getComponent<eng::Camera>();
    const float ty = std::tan(glm::radians(cam ? cam->fieldOfView : 60.0f) * 0.5f);
    const float tx = ty * 9.0f / 16.0f; // portrait phone screen
    // The nearest distance at which every point fits: |x| <= tx * z and |y| <= ty * z.
    float d = minRadius;
    for (const glm::vec3& p : points) {
        const glm::vec3 q = p - centre;
        const float px = std::abs(glm::dot(q, r)), py = std::abs(glm::dot(q, u)), pz = glm::dot(q, f);
        d = std::max({d, px * framing / tx - pz, py * framing / ty - pz});
    }
    look = centre;
    eye = centre + dir * d;
}

void CameraRig::targetPose(glm::vec3& eye, glm::vec3& look) const {
    if (mode == "finish")
        finishPose(eye, look);
    else
        chasePose(eye, look);
}

void CameraRig::lateUpdate() {
    const float dt = world().deltaTime();
    glm::vec3 eye, look;
    targetPose(eye, look);
    if (!m_placed || followSpeed <= 0.0f) {
        m_eye = eye;
        m_look = look;
        m_placed = true;
    } else {
        const float k = 1.0f - std::exp(-followSpeed * dt);
        m_eye += (eye - m_eye) * k;
        m_look += (look - m_look) * k;
    }
    glm::vec3 shakeOffset(0.0f);
    float& trauma = levelContext(world()).cameraShake;
    if (trauma > 0.0f && dt > 0.0f) {
        // Smooth pseudo-noise from a few sines: no draw from the game's random numbers.
        m_shakeTime += dt;
        const float a = trauma * trauma * shakeAmount;
        const float t = m_shakeTime * 38.0f;
        shakeOffset =
            a * glm::vec3(std::sin(t * 1.00f) + 0.5f * std::sin(t * 2.3f + 1.7f),
                          std::sin(t * 1.31f + 0.4f) + 0.5f * std::sin(t * 2.9f), 0.5f * std::sin(t * 1.7f + 2.2f));
        trauma = std::max(0.0f, trauma - dt * 2.2f);
    }
    const glm::vec3 e = m_eye + shakeOffset;
    glm::vec3 dir = m_look - e;
    if (glm::length(dir) < 1e-4f) dir = transform().forward();
    transform().setPosition(e);
    transform().setRotation(glm::quatLookAtLH(glm::normalize(dir), glm::vec3(0, 1, 0)));
}

void CameraRig::reflect(eng::TypeBuilder<CameraRig>& t) {
    t.state("shake", [](const CameraRig& r) { return levelContext(r.world()).cameraShake; });
    t.state("m_eye", &CameraRig::m_eye);
    t.state("m_look", &CameraRig::m_look);
    t.state("m_placed", &CameraRig::m_placed);
    t.state("m_shakeTime", &CameraRig::m_shakeTime);
    t.field("mode", &CameraRig::mode);
    t.field("height", &CameraRig::height);
    t.field("distance", &CameraRig::distance);
    t.field("heightPerCup", &CameraRig::heightPerCup);
    t.field("distancePerCup", &CameraRig::distancePerCup);
    t.field("maxCups", &CameraRig::maxCups);
    t.field("lookAhead", &CameraRig::lookAhead);
    t.field("lookHeight", &CameraRig::lookHeight);
    t.field("chainFocus", &CameraRig::chainFocus);
    t.field("clearance", &CameraRig::clearance);
    t.field("podium", &CameraRig::podium);
    t.field("viewDirection", &CameraRig::viewDirection);
    t.field("framing", &CameraRig::framing);
    t.field("minRadius", &CameraRig::minRadius);
    t.field("followSpeed", &CameraRig::followSpeed);
    t.field("shakeAmount", &CameraRig::shakeAmount);
}

} // namespace chainrunner

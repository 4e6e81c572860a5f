#include "game/camera_rig.h"

#include "game/ia.h"
#include "platform/reflection.h"
#include "platform/render_components.h"
#include "platform/transform.h"
#include "platform/ui.h"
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

void CameraRig::chasePose(glm::vec3& eye, glm::vec3& look, float* standBack) const {
    if (standBack) *standBack = 0.0f;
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
    // Turn the aim about the eye's right axis, keeping its distance. The eye stays where it is,
    // so what stands in front of what (the runner before its chain) is as before.
    const glm::vec3 toLook = look - eye, side = glm::cross(glm::vec3(0, 1, 0), toLook);
    if (const float tilt = feetTilt(); tilt != 0.0f && glm::length(side) > 1e-4f)
        look = eye + glm::angleAxis(tilt, glm::normalize(side)) * toLook;
    if (frameCups > 0) {
        const float before = glm::length(eye - look);
        frameChain(feet, fwd, eye, look);
        if (standBack) *standBack = std::max(0.0f, glm::length(eye - look) - before);
    }
}

float CameraRig::feetTilt() const {
    const eng::Camera* cam = gameObject().getComponent<eng::Camera>();
    const float screenHeight = world().ui().canvasSize().y;
    if (feetFromBottom <= 0.0f || !cam || screenHeight <= 0.0f) return 0.0f;
    // The pose with no chain, seen in the vertical plane through the runner along the track.
    const float back = distance, rise = std::max(height, clearance);
    const float aimDown = std::atan2(rise - lookHeight, back + lookAhead); // the view's axis below level
    const float feetDown = std::atan2(rise, back);                         // the feet, below level
    // Where the feet should be: their height in the view, 1 at the top edge and -1 at the bottom.
    const float fromBottom = feetFromBottom + world().ui().safeInsets().y;
    const float ndc = std::clamp(2.0f * fromBottom / screenHeight - 1.0f, -0.9f, 0.9f);
    const float tanY = std::tan(glm::radians(cam->drawnFovY()) * 0.5f);
    const float wanted = feetDown + std::atan(ndc * tanY); // the axis's angle below level that puts them there
    return wanted - aimDown;
}

void CameraRig::frameChain(glm::vec3 feet, glm::vec3 fwd, glm::vec3& eye, glm::vec3& look) const {
    IA* ia = IA::inst.get();
    const eng::Camera* cam = gameObject().getComponent<eng::Camera>();
    if (!ia || !cam) return;
    const glm::vec3 up(0, 1, 0);
    // What must be seen: the runner, a little of the track ahead, and the chain's first items.
    std::vector<glm::vec3> points = {feet, feet + up * 2.0f, feet + fwd * lookAhead};
    const int n = chainCount(frameCups);
    for (int i = 0; i < n; ++i)
        if (eng::GameObject* c = ia->Cups[static_cast<std::size_t>(i)].get())
            points.push_back(c->transform().position() + up * 0.5f);
    const float fullTy = std::tan(glm::radians(cam->drawnFovY()) * 0.5f);
    const float tx = fullTy * cam->aspect() / std::max(frameMargin, 1.0f);
    // The band of the screen the chain may use, and how far its middle lies below the centre.
    // A notch and a home bar cover the picture's edges: the bands grow by the safe area's insets.
    const float screenHeight = world().ui().canvasSize().y;
    const glm::vec2 insets = screenHeight > 0.0f ? world().ui().safeInsets() / screenHeight : glm::vec2(0.0f);
    const float top = std::clamp(frameTop + insets.x, 0.0f, 0.45f),
                bottom = std::clamp(frameBottom + insets.y, 0.0f, 0.45f);
    const float ty = fullTy * (1.0f - top - bottom) / std::max(frameMargin, 1.0f);
    const float drop = fullTy * (top - bottom);
    auto fits = [&](glm::vec3 e, glm::vec3 l) {
        const glm::vec3 f = glm::normalize(l - e);
        const glm::vec3 r = glm::normalize(glm::cross(up, f));
        const glm::vec3 u = glm::cross(f, r);
        for (const glm::vec3& p : points) {
            const glm::vec3 q = p - e;
            const float z = glm::dot(q, f);
            if (z <= cam->nearPlane || std::abs(glm::dot(q, r)) > tx * z ||
                std::abs(glm::dot(q, u) + drop * z) > ty * z)
                return false;
        }
        return true;
    };
    if (n == 0 || fits(eye, look)) return;
    // Look at the middle of what is framed, more steeply the longer the chain, from just far
    // enough back that every point fits.
    glm::vec3 lo(1e9f), hi(-1e9f);
    for (const glm::vec3& p : points) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    const glm::vec3 centre = (lo + hi) * 0.5f;
    const float share = static_cast<float>(n) / static_cast<float>(std::max(frameCups, 1));
    glm::vec3 dir = glm::normalize(eye - look);
    dir = glm::normalize(glm::mix(dir, up, std::clamp(framePitch, 0.0f, 1.0f) * share));
    const glm::vec3 f = -dir;
    const glm::vec3 r = glm::normalize(glm::cross(up, f));
    const glm::vec3 u = glm::cross(f, r);
    float d = glm::length(eye - look);
    for (const glm::vec3& p : points) {
        const glm::vec3 q = p - centre;
        const float pz = glm::dot(q, f);
        d = std::max(
            {d, std::abs(glm::dot(q, r)) / tx - pz, std::abs(glm::dot(q, u)) / ty - pz, cam->nearPlane * 2.0f - pz});
    }
    eye = centre + dir * d;
    // Aim above the middle by the band's drop, so the chain sits in its band of the screen.
    look = centre + u * (drop * d);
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
    const float ty = std::tan(glm::radians(cam ? cam->drawnFovY() : 60.0f) * 0.5f);
    const float tx = ty * (cam ? cam->aspect() : 9.0f / 16.0f);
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

void CameraRig::place() {
    float& shake = levelContext(world()).cameraShake;
    const float speed = followSpeed, trauma = shake;
    followSpeed = 0.0f;
    shake = 0.0f;
    if (frameCups <= 0 && m_fogStart >= 0.0f)
        if (auto* cam = gameObject().getComponent<eng::Camera>()) {
            cam->fogStart = m_fogStart;
            cam->fogEnd = m_fogEnd;
        }
    lateUpdate();
    followSpeed = speed;
    shake = trauma;
}

void CameraRig::lateUpdate() {
    const float dt = world().deltaTime();
    glm::vec3 eye, look;
    float standBack = 0.0f;
    if (mode == "finish")
        finishPose(eye, look);
    else
        chasePose(eye, look, &standBack);
    if (frameCups > 0 && mode != "finish")
        if (auto* cam = gameObject().getComponent<eng::Camera>()) {
            // Standing back must not sink the chain into the fog: the fog moves out as far.
            if (m_fogStart < 0.0f) {
                m_fogStart = cam->fogStart;
                m_fogEnd = cam->fogEnd;
            }
            cam->fogStart = m_fogStart + standBack;
            cam->fogEnd = m_fogEnd + standBack;
        }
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
    t.state("m_fogStart", &CameraRig::m_fogStart);
    t.state("m_fogEnd", &CameraRig::m_fogEnd);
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
    t.field("frameCups", &CameraRig::frameCups);
    t.field("framePitch", &CameraRig::framePitch);
    t.field("frameMargin", &CameraRig::frameMargin);
    t.field("frameTop", &CameraRig::frameTop);
    t.field("frameBottom", &CameraRig::frameBottom);
    t.field("feetFromBottom", &CameraRig::feetFromBottom);
    t.field("podium", &CameraRig::podium);
    t.field("viewDirection", &CameraRig::viewDirection);
    t.field("framing", &CameraRig::framing);
    t.field("minRadius", &CameraRig::minRadius);
    t.field("followSpeed", &CameraRig::followSpeed);
    t.field("shakeAmount", &CameraRig::shakeAmount);
}

} // namespace chainrunner

/*
 * Runs the short-lived visual effects of the levels: words that rise and fade, copies of items
 * that tumble away, pops and hops of an item's children, particle bursts at gates and a coin look
 * that flies to the screen counter. Words and tumbling copies are separate objects that destroy
 * themselves when their lifetime ends, while Squash animates the children of the live item and
 * puts them back. Popups and both projections between world and canvas share the camera that
 * drawnCamera caches for the frame. Gate bursts and landed coins are announced through the level
 * context's signals.
 */
#include "game/effects.h"

#include "game/diamondpick.h"
#include "game/ia.h"
#include "platform/letterbox.h"
#include "platform/physics.h"
#include "platform/reflection.h"
#include "platform/render_components.h"
#include "platform/transform.h"
#include "platform/tween.h"
#include "platform/ui.h"
#include "platform/world.h"
#include "ui/level_context.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>

namespace chainrunner {
namespace {

// Advances the caller's seed and returns a value from 0 up to, but not including, 1. Equal seeds
// give equal sequences. From seed 0 the next seed is 1013904223, which shifted right by 8 is
// 3960563 and gives about 0.236.
float unitRandom(std::uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f;
}

// Inverts the camera's position and rotation only, so a scale on the camera object cannot distort
// the projection. In the resulting space the camera looks along positive z.
glm::mat4 viewOf(const eng::Camera& cam) {
    const eng::Transform& t = cam.transform();
    return glm::inverse(glm::translate(glm::mat4(1.0f), t.position()) * glm::mat4_cast(t.rotation()));
}

// Copies the active looks of `src` (its mesh renderers) under `dst`, keeping local poses.
void copyLooks(const eng::GameObject& src, eng::GameObject& dst, eng::World& world) {
    if (const auto* mr = src.getComponent<eng::MeshRenderer>(); mr && mr->enabled()) {
        auto* copy = dst.addComponent<eng::MeshRenderer>();
        copy->mesh = mr->mesh;
        copy->castsShadow = false;
        // The copy gets a material of its own, so fading it later leaves the source item's look
        // alone.
        copy->sharedMaterial = std::make_shared<eng::Material>(mr->currentMaterial());
    }
    for (eng::GameObject* c : src.transform().children()) {
        // Inactive children are left out with everything below them, so the copy shows just the
        // looks switched on at this moment.
        if (!c->activeInHierarchy()) continue;
        eng::GameObject* cc = world.createObject(c->name(), &dst.transform());
        cc->transform().setLocalPosition(c->transform().localPosition());
        cc->transform().setLocalRotation(c->transform().localRotation());
        cc->transform().setLocalScale(c->transform().localScale());
        copyLooks(*c, *cc, world);
    }
}

// Sets one alpha on the whole subtree. It writes an absolute value, so the caller passes the
// current alpha each frame and nothing accumulates.
void fadeLooks(eng::GameObject& o, float alpha) {
    if (auto* mr = o.getComponent<eng::MeshRenderer>()) {
        eng::Material& m = mr->material();
        m.transparent = alpha < 1.0f;
        m.color.a = alpha;
    }
    for (eng::GameObject* c : o.transform().children())
        fadeLooks(*c, alpha);
}

} // namespace

// Returns the active camera with the greatest depth, or null when there is none. The result is
// kept in function statics for one world and one frame, so a camera switched later in a frame is
// noticed in the next one.
const eng::Camera* drawnCamera(eng::World& world) {
    // Once per frame: the popups and flying coins of a frame all ask.
    static const eng::World* cachedWorld = nullptr;
    static std::uint64_t cachedFrame = ~0ull;
    static eng::Ref<eng::Camera> cached;
    // The last test repeats the search when the cached camera has been destroyed, and also on each
    // call while no camera has been found.
    if (cachedWorld != &world || cachedFrame != world.time().frame || !cached) {
        cachedWorld = &world;
        cachedFrame = world.time().frame;
        eng::Camera* best = nullptr;
        auto consider = [&best](eng::Camera* cam) {
            // The comparison is strict, so of two cameras with equal depth the one considered
            // first wins.
            if (cam && cam->isActiveAndEnabled() && (!best || cam->depth > best->depth)) best = cam;
        };
        // A level's cameras are the runner's three; only elsewhere is the scene searched.
        if (IA* ia = IA::inst.get()) {
            for (const auto* o : {&ia->MainCamera, &ia->camera, &ia->lastbuildcamera})
                if (eng::GameObject* g = o->get()) consider(g->getComponent<eng::Camera>());
        } else {
            for (eng::Component* c : world.components())
                consider(dynamic_cast<eng::Camera*>(c));
        }
        cached = best;
    }
    return cached.get();
}

namespace {

// The camera's vertical field of view as it draws on a canvas of that size (a taller canvas than
// the reference sees more above and below).
float fovFor(eng::World& world, const eng::Camera& cam, glm::vec2 canvasSize) {
    const glm::vec2 ref = world.ui().referenceSize();
    // Without a usable reference or canvas height there is no aspect ratio to compare, so the
    // camera's own angle is used.
    if (ref.x <= 0.0f || ref.y <= 0.0f || canvasSize.y <= 0.0f) return cam.fieldOfView;
    return eng::fitFovY(cam.fieldOfView, canvasSize.x / canvasSize.y, ref.x / ref.y);
}

} // namespace

// Projects a world point to canvas units, with the origin at the top left and y growing downwards.
// A point on the camera's axis lands at (540, 960) on a 1080 by 1920 canvas. Points outside the
// view still return true with coordinates beyond the canvas; out is left untouched on false.
bool worldToCanvas(eng::World& world, glm::vec3 p, glm::vec2 canvasSize, glm::vec2& out) {
    const eng::Camera* cam = drawnCamera(world);
    if (!cam) return false;
    const glm::vec4 c = viewOf(*cam) * glm::vec4(p, 1.0f);
    // A point level with the camera or behind it has no place on the canvas, and dividing by its z
    // would blow up or mirror the result.
    if (c.z <= 1e-3f) return false;
    const float ty = std::tan(glm::radians(fovFor(world, *cam, canvasSize)) * 0.5f);
    const float tx = ty * canvasSize.x / canvasSize.y;
    out = {(0.5f + 0.5f * c.x / (c.z * tx)) * canvasSize.x, (0.5f - 0.5f * c.y / (c.z * ty)) * canvasSize.y};
    return true;
}

// The reverse of worldToCanvas. Depth is measured along the camera's forward axis and not along
// the slanted ray, so all canvas points at one depth lie on a plane parallel to the screen.
bool canvasToWorld(eng::World& world, glm::vec2 q, glm::vec2 canvasSize, float depth, glm::vec3& out) {
    const eng::Camera* cam = drawnCamera(world);
    if (!cam) return false;
    const float ty = std::tan(glm::radians(fovFor(world, *cam, canvasSize)) * 0.5f);
    const float tx = ty * canvasSize.x / canvasSize.y;
    const glm::vec3 local((q.x / canvasSize.x * 2.0f - 1.0f) * tx * depth,
                          (1.0f - q.y / canvasSize.y * 2.0f) * ty * depth, depth);
    const eng::Transform& t = cam->transform();
    out = t.position() + t.rotation() * local;
    return true;
}

void Popup::update() {
    eng::Transform& t = transform();
    // The start point is taken at the first update, and each later height is computed from it, so
    // the rise does not depend on the frame rate.
    if (!m_placed) {
        m_origin = t.position();
        m_placed = true;
    }
    m_age += world().deltaTime();
    const float k = std::clamp(m_age / std::max(lifetime, 1e-3f), 0.0f, 1.0f);
    if (k >= 1.0f) {
        world().destroy(&gameObject());
        return;
    }
    // Growth is finished after a quarter of the lifetime; the easing overshoots the full size
    // slightly before settling.
    const float grow = eng::ease(eng::Ease::OutBack, std::min(k * 4.0f, 1.0f));
    t.setPosition(m_origin + glm::vec3(0, rise * eng::ease(eng::Ease::OutQuad, k), 0));
    if (const eng::Camera* cam = drawnCamera(world())) t.setRotation(cam->transform().rotation());
    if (auto* mr = gameObject().getComponent<eng::MeshRenderer>()) {
        const glm::vec3 s = t.localScale();
        const float aspect = s.y > 0 ? s.x / s.y : 1.0f;
        // The height never reaches zero, because the next frame reads the width to height ratio
        // back from this scale and a zero would lose it.
        const float h = std::max(size * grow, 1e-3f);
        t.setLocalScale({h * aspect, h, 1.0f});
        eng::Material& m = mr->material();
        m.color = color;
        // Opaque for the first 60 percent of the lifetime, then fading evenly: at k = 0.8 the
        // alpha is 0.5.
        m.color.a = k < 0.6f ? 1.0f : 1.0f - (k - 0.6f) / 0.4f;
        m.transparent = m.color.a < 1.0f;
        // The shadow child takes over only the alpha and so keeps its darker colour.
        for (eng::GameObject* c : t.children())
            if (auto* cmr = c->getComponent<eng::MeshRenderer>()) {
                eng::Material& cm = cmr->material();
                cm.color.a = m.color.a;
                cm.transparent = m.transparent;
            }
    }
}

void Popup::reflect(eng::TypeBuilder<Popup>& t) {
    t.state("m_age", &Popup::m_age);
    t.state("m_origin", &Popup::m_origin);
    t.state("m_placed", &Popup::m_placed);
    t.field("lifetime", &Popup::lifetime);
    t.field("rise", &Popup::rise);
    t.field("size", &Popup::size);
    t.field("color", &Popup::color);
}

// Builds the word and its shadow as quads and leaves the animation to Popup, which also destroys
// the object. The returned pointer is therefore good only for the popup's lifetime.
eng::GameObject* spawnPopup(eng::World& world, glm::vec3 at, const std::string& text, glm::vec4 color, float size) {
    eng::GameObject* o = world.createObject("Popup");
    o->transform().setPosition(at);
    // Wide enough for the word; the renderer fits the word keeping its proportions.
    const float aspect = 0.62f * static_cast<float>(std::max<std::size_t>(text.size(), 1));
    o->transform().setLocalScale({aspect, 1.0f, 1.0f});
    auto* mr = o->addComponent<eng::MeshRenderer>();
    mr->mesh = eng::Mesh::Quad;
    mr->castsShadow = false;
    auto mat = std::make_shared<eng::Material>();
    mat->texture = "text:" + text;
    mat->unlit = true;
    mat->color = color;
    mr->sharedMaterial = mat;
    // A dark copy just behind and below: the word reads on a bright track and on a dark one.
    eng::GameObject* shade = world.createObject("Shadow", &o->transform());
    shade->transform().setLocalPosition({0.035f, -0.05f, 0.02f});
    auto* smr = shade->addComponent<eng::MeshRenderer>();
    smr->mesh = eng::Mesh::Quad;
    smr->castsShadow = false;
    auto smat = std::make_shared<eng::Material>(*mat);
    smat->color = glm::vec4(glm::vec3(color) * 0.25f, 1.0f);
    smr->sharedMaterial = smat;
    auto* p = o->addComponent<Popup>();
    // Popup writes its own colour into the material on each update, so the colour set above would
    // be lost without this.
    p->color = color;
    p->size = size;
    // Turned at once, so the word already faces the camera before its first update.
    if (const eng::Camera* cam = drawnCamera(world)) o->transform().setRotation(cam->transform().rotation());
    return o;
}

void Tumbler::update() {
    const float dt = world().deltaTime();
    m_age += dt;
    if (m_age >= lifetime) {
        world().destroy(&gameObject());
        return;
    }
    velocity.y -= 14.0f * dt;
    eng::Transform& t = transform();
    t.setPosition(t.position() + velocity * dt);
    t.rotate(spin * dt);
    const float k = m_age / std::max(lifetime, 1e-3f);
    // Fading starts at 45 percent of the lifetime and runs evenly to the end: at k = 0.725 half
    // the opacity is left.
    if (k > 0.45f) fadeLooks(gameObject(), 1.0f - (k - 0.45f) / 0.55f);
}

void Tumbler::reflect(eng::TypeBuilder<Tumbler>& t) {
    t.state("m_age", &Tumbler::m_age);
    t.field("velocity", &Tumbler::velocity);
    t.field("spin", &Tumbler::spin);
    t.field("lifetime", &Tumbler::lifetime);
}

// Makes a parentless object with the source's looks but none of its other components. Having no
// parent, it takes the source's world scale as its local scale.
eng::GameObject* visualCopy(eng::GameObject& source) {
    eng::World& world = source.world();
    eng::GameObject* root = world.createObject(source.name() + " (copy)");
    root->transform().setPosition(source.transform().position());
    root->transform().setRotation(source.transform().rotation());
    root->transform().setLocalScale(source.transform().lossyScale());
    copyLooks(source, *root, world);
    return root;
}

// Throws a copy; the item itself is not changed, so hiding or removing it is up to the caller. The
// seed is passed by value, so the same seed repeats the same throw.
eng::GameObject* tumbleOff(eng::GameObject& item, glm::vec3 push, std::uint32_t seed) {
    eng::GameObject* copy = visualCopy(item);
    auto* t = copy->addComponent<Tumbler>();
    // One value from -1 to 1 steers both the sideways speed and the turning, so they agree: 0.5
    // gives 1.75 units per second sideways, with spins of 45 and 120.
    const float side = unitRandom(seed) * 2.0f - 1.0f;
    t->velocity = push + glm::vec3(side * 3.5f, 5.0f + 2.0f * unitRandom(seed), 1.5f * unitRandom(seed));
    t->spin = glm::vec3(360.0f + 360.0f * unitRandom(seed), 90.0f * side, 240.0f * side);
    t->lifetime = 0.9f + 0.3f * unitRandom(seed);
    return copy;
}

// Reuses an existing Squash, since a second one could record a child's scale in the middle of a
// pop and take it for the rest scale.
Squash& Squash::on(eng::GameObject& o) {
    if (auto* s = o.getComponent<Squash>()) return *s;
    return *o.addComponent<Squash>();
}

// Runs once per component, at the first pop or hop. Children added later are not animated.
void Squash::record() {
    if (m_recorded) return;
    m_recorded = true;
    for (eng::GameObject* c : transform().children())
        m_rest.push_back({c, c->transform().localPosition(), c->transform().localScale()});
}

// Calling it during a pop starts the pop over; the rest scale is safe because it was recorded
// before the first one.
void Squash::pop(float strength, float delay) {
    record();
    m_popStrength = strength;
    m_popDelay = delay;
    m_popLeft = 0.3f;
}

void Squash::hop(float height, float delay) {
    record();
    m_hopHeight = height;
    m_hopDelay = delay;
    m_hopLeft = 0.45f;
}

void Squash::update() {
    if (!m_recorded || (!busy() && m_grow == 1.0f && m_lift == 0.0f)) return;
    const float dt = world().deltaTime();
    float grow = 1.0f, lift = 0.0f;
    if (m_popLeft > 0.0f) {
        if (m_popDelay > 0.0f)
            m_popDelay -= dt;
        else {
            m_popLeft = std::max(0.0f, m_popLeft - dt);
            const float k = 1.0f - m_popLeft / 0.3f; // 0..1
            // Up fast, then settle back with a little overshoot.
            grow = 1.0f + m_popStrength * (k < 0.3f ? eng::ease(eng::Ease::OutQuad, k / 0.3f)
                                                    : 1.0f - eng::ease(eng::Ease::OutBack, (k - 0.3f) / 0.7f));
        }
    }
    if (m_hopLeft > 0.0f) {
        if (m_hopDelay > 0.0f)
            m_hopDelay -= dt;
        else {
            m_hopLeft = std::max(0.0f, m_hopLeft - dt);
            const float k = 1.0f - m_hopLeft / 0.45f;
            // A parabola that is zero at both ends and reaches the full height halfway; at k =
            // 0.25 the lift is three quarters of it.
            lift = m_hopHeight * 4.0f * k * (1.0f - k);
        }
    }
    // Changes are applied as deltas on top of whatever the game last wrote (the coffee fill
    // moves its body while a cup may still be popping); the rest scale is put back exactly.
    const bool done = !busy();
    for (const Rest& r : m_rest) {
        eng::GameObject* c = r.child.get();
        if (!c) continue;
        eng::Transform& t = c->transform();
        // Dividing by the previous factor removes last frame's growth before the new one is
        // applied, and the lift moves by its difference only. m_grow and m_lift must therefore be
        // updated after this loop.
        t.setLocalScale(done ? r.scale : t.localScale() / m_grow * grow);
        t.setLocalPosition(t.localPosition() + glm::vec3(0, lift - m_lift, 0));
    }
    m_grow = grow;
    m_lift = lift;
}

void Squash::reflect(eng::TypeBuilder<Squash>& t) {
    t.state("m_recorded", &Squash::m_recorded);
    t.state("m_grow", &Squash::m_grow);
    t.state("m_lift", &Squash::m_lift);
    t.state("m_popStrength", &Squash::m_popStrength);
    t.state("m_popDelay", &Squash::m_popDelay);
    t.state("m_popLeft", &Squash::m_popLeft);
    t.state("m_hopHeight", &Squash::m_hopHeight);
    t.state("m_hopDelay", &Squash::m_hopDelay);
    t.state("m_hopLeft", &Squash::m_hopLeft);
    t.state("busy", [](const Squash& s) { return s.busy(); });
}

void GateBurst::onTriggerEnter(eng::Collider& other) {
    if (!other.gameObject().compareTag("Cup")) return;
    const auto* cup = other.gameObject().getComponent<Diamondpick>();
    if (!cup || !cup->AddedInBodyParts) return;
    const double now = world().now();
    if (m_last >= 0.0 && now - m_last < interval) return;
    m_last = now;
    eng::ParticleBurst* burst = nullptr;
    for (eng::GameObject* c : transform().children())
        if (c->name() == "Burst") burst = c->getComponent<eng::ParticleBurst>();
    if (!burst) {
        eng::GameObject* b = world().createObject("Burst", &transform());
        // The object stays inactive until count is 0, so the component is first activated with
        // nothing of its own to emit.
        b->setActive(false);
        burst = b->addComponent<eng::ParticleBurst>();
        burst->count = 0;
        b->setActive(true);
        m_seed = static_cast<std::uint32_t>(gameObject().id()) * 2654435761u + 1u;
    }
    burst->color = color;
    burst->speed = speed;
    burst->size = size;
    burst->lifetime = lifetime;
    burst->emit(other.gameObject().transform().position() + glm::vec3(0, 0.8f, 0), count, m_seed);
    levelContext(world()).gateBurst.emit();
}

void GateBurst::reflect(eng::TypeBuilder<GateBurst>& t) {
    t.state("m_last", [](const GateBurst& g) { return g.m_last; });
    t.state("m_seed", [](const GateBurst& g) { return g.m_seed; });
    t.field("color", &GateBurst::color);
    t.field("count", &GateBurst::count);
    t.field("speed", &GateBurst::speed);
    t.field("size", &GateBurst::size);
    t.field("lifetime", &GateBurst::lifetime);
    t.field("interval", &GateBurst::interval);
}

// Starts the flight once the object has a child to fly and no parent. m_arrived keeps a landed
// coin from flying again when it is enabled anew.
void FlyToCounter::onEnable() {
    if (m_flying || m_arrived) return;
    if (transform().childCount() == 0) return;
    // Released by the pickup: the object stays, its look flies.
    if (transform().parent() != nullptr) return;
    m_look = &transform().child(0).gameObject();
    m_from = m_look->transform().position();
    m_scale = m_look->transform().localScale();
    m_age = 0.0f;
    m_flying = true;
}

// Prefers the centre of the live counter, so the coin follows the real layout; the fixed target
// serves only when no counter is registered.
glm::vec2 FlyToCounter::landingPoint() {
    const glm::vec2 live = world().ui().canvasSize();
    const bool fitted = live.x > 0.0f && live.y > 0.0f;
    if (const eng::RectTransform* counter = levelContext(world()).coinCounter.get()) {
        const eng::CanvasRect r = counter->rect();
        return (r.min + r.max) * 0.5f;
    }
    // The counter is anchored top-left: on the screen's own canvas it sits at the same point, below
    // the safe area's top.
    return fitted ? target + glm::vec2(0.0f, world().ui().safeInsets().x) : target;
}

void FlyToCounter::lateUpdate() {
    if (!m_flying) {
        // The release happens inside a contact, before this object's parent is cleared.
        if (!m_arrived && transform().parent() == nullptr) onEnable();
        if (!m_flying) return;
    }
    eng::GameObject* look = m_look.get();
    // The look was destroyed on the way, so this flight ends without coinLanded.
    if (!look) {
        m_flying = false;
        return;
    }
    m_age += world().deltaTime();
    const float k = std::clamp(m_age / std::max(duration, 1e-3f), 0.0f, 1.0f);
    glm::vec3 to;
    const glm::vec2 live = world().ui().canvasSize();
    const bool fitted = live.x > 0.0f && live.y > 0.0f;
    // The goal is worked out anew each frame, 2.5 units in front of the camera, because the camera
    // may move during the flight. Without a camera the look stays around its start, and the
    // landing is still reported.
    if (!canvasToWorld(world(), landingPoint(), fitted ? live : canvasSize, 2.5f, to)) to = m_from;
    // Slow at first, then faster: at k = 0.5 the look has covered a quarter of the way, is raised
    // by 0.6 and has 0.8125 of its scale.
    const float e = eng::ease(eng::Ease::InQuad, k);
    // A little arc up first, then straight into the counter.
    look->transform().setPosition(glm::mix(m_from, to, e) +
                                  glm::vec3(0, 1.2f * std::sin(k * 3.14159f) * (1.0f - k), 0));
    look->transform().setLocalScale(m_scale * (1.0f - 0.75f * e));
    if (k >= 1.0f) {
        look->setActive(false);
        m_flying = false;
        // Set before the signal goes out, so a handler that enables this object again cannot start
        // a second flight.
        m_arrived = true;
        levelContext(world()).coinLanded.emit();
    }
}

void FlyToCounter::reflect(eng::TypeBuilder<FlyToCounter>& t) {
    t.state("m_look", &FlyToCounter::m_look);
    t.state("m_from", &FlyToCounter::m_from);
    t.state("m_scale", &FlyToCounter::m_scale);
    t.state("m_age", &FlyToCounter::m_age);
    t.state("m_flying", &FlyToCounter::m_flying);
    t.state("m_arrived", &FlyToCounter::m_arrived);
    t.field("duration", &FlyToCounter::duration);
    t.field("target", &FlyToCounter::target);
    t.field("canvasSize", &FlyToCounter::canvasSize);
}

void registerEffectTypes() {
    eng::registerType<Popup>("Popup");
    eng::registerType<Tumbler>("Tumbler");
    eng::registerType<Squash>("Squash");
    eng::registerType<GateBurst>("GateBurst");
    eng::registerType<FlyToCounter>("FlyToCounter");
}

} // namespace chainrunner

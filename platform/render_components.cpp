/*
 * Reads drawable component state from scene JSON and flattens it into the RenderList that a
 * renderer draws. On load, the Codec readers parse meshes, alignments and materials, while the
 * reflect methods tie JSON keys to component fields. Named materials come from one cached library,
 * so objects share them until material() gives an object its own copy. In play, Animator and
 * ParticleBurst advance by the world's delta time, and buildSceneRenderList copies out the enabled
 * components and the chosen camera. Camera::contains and worldBounds work from the same
 * transforms, so framing can be tested without a renderer.
 */
#include "platform/render_components.h"

#include "platform/game_object.h"
#include "platform/letterbox.h"
#include "platform/log.h"
#include "platform/reflection.h"
#include "platform/systems.h"
#include "platform/ui.h"
#include "platform/world.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <glm/gtc/matrix_transform.hpp>
#include <map>

namespace eng {

namespace {

// One table serves both directions: the reader looks names up in it and the writer searches it by
// value, so a new mesh needs an entry here to be loadable and to be written under its own name.
const std::map<std::string, Mesh>& meshNames() {
    static const std::map<std::string, Mesh> m = {{"Cube", Mesh::Cube},         {"Sphere", Mesh::Sphere},
                                                  {"Cylinder", Mesh::Cylinder}, {"Capsule", Mesh::Capsule},
                                                  {"Plane", Mesh::Plane},       {"Quad", Mesh::Quad}};
    return m;
}

// A texture is a word to wear ("text:WORD") or an image file under the asset folder; a file
// that is not there fails the load, as a clip does, instead of drawing untextured later.
void checkTexture(const std::string& texture, LoadContext& c) {
    // No file stands behind these two forms, so the path checks below would wrongly reject them.
    if (texture.empty() || texture.rfind("text:", 0) == 0) return;
    const std::filesystem::path rel(texture);
    // On Windows "C:a.png" counts as relative although it names a drive, hence the extra root name
    // test.
    bool inside = rel.is_relative() && !rel.has_root_name();
    // A ".." is refused wherever it stands, so "a/../b.png" fails too, even though it would end up
    // inside the folder.
    for (const auto& part : rel)
        inside = inside && part != "..";
    if (!inside) c.fail("texture '" + texture + "' must be a path inside the asset folder");
    std::error_code ec;
    // The overload taking an error code returns false on a file system error instead of throwing,
    // so such an error is reported as a missing file with the load's own location text.
    if (!std::filesystem::is_regular_file(c.systems().assetDir / rel, ec))
        c.fail("texture '" + texture + "': no such file under the asset folder");
}

// Keys that are absent leave the Material's existing values alone, so the caller's defaults stand.
// An unknown key fails the load, which catches misspellings.
void readMaterial(const Json& j, Material& m, LoadContext& c) {
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& k = it.key();
        if (k == "color")
            Codec<glm::vec4>::read(it.value(), m.color, c);
        else if (k == "texture") {
            Codec<std::string>::read(it.value(), m.texture, c);
            // Checked right after reading, while the context still points at the field that holds
            // the material.
            checkTexture(m.texture, c);
        } else if (k == "mainTextureOffset")
            Codec<glm::vec2>::read(it.value(), m.mainTextureOffset, c);
        else if (k == "mainTextureScale")
            Codec<glm::vec2>::read(it.value(), m.mainTextureScale, c);
        else if (k == "transparent")
            Codec<bool>::read(it.value(), m.transparent, c);
        else if (k == "unlit")
            Codec<bool>::read(it.value(), m.unlit, c);
        else if (k == "name")
            Codec<std::string>::read(it.value(), m.name, c);
        else
            c.fail("unknown material key '" + k + "'");
    }
}

// The shared materials of assets/materials.json, read once per asset folder.
struct MaterialLibrary {
    // The folder that doc and cache were read from; a different folder makes both stale.
    std::filesystem::path dir;
    // Null until the first read and an object from then on, even when the file is missing or
    // malformed.
    Json doc;
    // Materials already built, by name. Objects naming the same material receive the same
    // instance, so a change made through sharedMaterial shows on all of them.
    std::map<std::string, std::shared_ptr<Material>> cache;
};
// Returns the library for assetDir, rereading when the folder changes. Materials still held by
// components outlive the dropped cache through their shared pointers.
MaterialLibrary& library(const std::filesystem::path& assetDir) {
    static MaterialLibrary lib;
    if (lib.dir != assetDir || lib.doc.is_null()) {
        lib = MaterialLibrary{};
        lib.dir = assetDir;
        std::ifstream in(assetDir / "materials.json");
        // Parsing is told not to throw: bad JSON yields a discarded value. That and a missing file
        // both become an empty object, so the file is not tried again and each name looked up
        // fails as unknown.
        lib.doc = in ? Json::parse(in, nullptr, false) : Json::object();
        if (lib.doc.is_discarded() || !lib.doc.is_object()) lib.doc = Json::object();
    }
    return lib;
}

} // namespace

void Codec<Mesh>::read(const Json& j, Mesh& v, LoadContext& c) {
    if (!j.is_string()) c.fail("expected a mesh name (Cube, Sphere, Cylinder, Capsule, Plane, Quad)");
    auto it = meshNames().find(j.get<std::string>());
    if (it == meshNames().end()) c.fail("unknown mesh '" + j.get<std::string>() + "'");
    v = it->second;
}
Json Codec<Mesh>::write(const Mesh& v) {
    for (auto& [n, m] : meshNames())
        if (m == v) return n;
    // Reached for a value outside the table; Cube is also the default mesh of MeshRenderer and
    // DrawItem.
    return "Cube";
}

void Codec<TextAlign>::read(const Json& j, TextAlign& v, LoadContext& c) {
    // A value that is not text falls through to the same failure as an unknown word.
    const std::string s = j.is_string() ? j.get<std::string>() : "";
    if (s == "Left")
        v = TextAlign::Left;
    else if (s == "Center")
        v = TextAlign::Center;
    else if (s == "Right")
        v = TextAlign::Right;
    else
        c.fail("expected Left, Center or Right");
}
Json Codec<TextAlign>::write(const TextAlign& v) {
    return v == TextAlign::Left ? "Left" : v == TextAlign::Right ? "Right" : "Center";
}

// An object in the JSON makes a fresh Material for this one field; a string goes through the
// library and shares. The cache is consulted before the document, so a named material is parsed
// once.
void Codec<std::shared_ptr<Material>>::read(const Json& j, std::shared_ptr<Material>& v, LoadContext& c) {
    if (j.is_object()) {
        auto m = std::make_shared<Material>();
        readMaterial(j, *m, c);
        v = m;
        return;
    }
    if (!j.is_string()) c.fail("expected a material name or an inline material");
    MaterialLibrary& lib = library(c.systems().assetDir);
    const std::string name = j.get<std::string>();
    auto cached = lib.cache.find(name);
    if (cached != lib.cache.end()) {
        v = cached->second;
        return;
    }
    // The contains test has to come first: operator[] on this non-const document would insert a
    // missing key.
    if (!lib.doc.contains(name) || !lib.doc[name].is_object()) c.fail("unknown material '" + name + "'");
    auto m = std::make_shared<Material>();
    // Set before reading, so a "name" key inside the entry can still replace it.
    m->name = name;
    readMaterial(lib.doc[name], *m, c);
    // Stored after readMaterial has returned, so an entry that fails to load never reaches the
    // cache.
    lib.cache[name] = m;
    v = m;
}
// Writes the name alone, not the colours or texture, and JSON null when there is no material.
Json Codec<std::shared_ptr<Material>>::write(const std::shared_ptr<Material>& v) { return v ? Json(v->name) : Json(); }

void MeshRenderer::reflect(TypeBuilder<MeshRenderer>& t) {
    t.field("mesh", &MeshRenderer::mesh);
    t.field("castsShadow", &MeshRenderer::castsShadow);
    // The key "material" is bound to the shared material; the private copy made by material() is
    // not reflected.
    t.field("material", &MeshRenderer::sharedMaterial);
}

// The first call fixes the copy: later changes to sharedMaterial, or assigning another one, no
// longer show on this object. Code that just reads should use currentMaterial(), which makes no
// copy.
Material& MeshRenderer::material() {
    if (!m_own) m_own = std::make_shared<Material>(sharedMaterial ? *sharedMaterial : Material{});
    return *m_own;
}

const Material& MeshRenderer::currentMaterial() const {
    // Static, so the returned reference stays valid when the object has no material at all.
    static const Material fallback;
    if (m_own) return *m_own;
    return sharedMaterial ? *sharedMaterial : fallback;
}

void Camera::reflect(TypeBuilder<Camera>& t) {
    t.field("depth", &Camera::depth);
    t.field("fieldOfView", &Camera::fieldOfView);
    t.field("nearPlane", &Camera::nearPlane);
    t.field("farPlane", &Camera::farPlane);
    t.field("backgroundColor", &Camera::backgroundColor);
    t.field("fogStart", &Camera::fogStart);
    t.field("fogEnd", &Camera::fogEnd);
}

void Animator::reflect(TypeBuilder<Animator>& t) {
    t.field("clip", &Animator::clip);
    t.field("speed", &Animator::speed);
    t.field("amplitude", &Animator::amplitude);
}

// Records the pose that "bob" and "pulse" swing around. Moving the object afterwards does not move
// that base, so the next update of those clips overrides the move on the property they animate.
void Animator::start() {
    m_basePosition = transform().localPosition();
    m_baseScale = transform().localScale();
    m_based = true;
}

void Animator::update() {
    // Covers an update that arrives before start(), which would otherwise swing around the origin
    // at scale one.
    if (!m_based) start();
    const float dt = world().deltaTime();
    m_time += dt;
    constexpr float kTau = 6.2831853f;
    if (clip == "spin") {
        // Spin adds to the current rotation: at speed 90 and a step of 0.5 seconds it turns by 45.
        // The other two clips recompute from the base, so their rounding errors do not pile up.
        transform().rotateAround({0, 1, 0}, speed * dt);
    } else if (clip == "bob") {
        transform().setLocalPosition(m_basePosition + glm::vec3(0, amplitude * std::sin(m_time * speed * kTau), 0));
    } else if (clip == "pulse") {
        // The factor runs from 1 to 1 + amplitude and does not shrink below the base scale for a
        // positive amplitude. With 0.2 it swings between 1.0 and 1.2, around 1.1.
        transform().setLocalScale(m_baseScale * (1.0f + amplitude * 0.5f * (1.0f + std::sin(m_time * speed * kTau))));
    }
}

void ParticleBurst::reflect(TypeBuilder<ParticleBurst>& t) {
    t.field("count", &ParticleBurst::count, Limit{0, ParticleBurst::kMaxCount});
    t.field("color", &ParticleBurst::color);
    t.field("speed", &ParticleBurst::speed);
    t.field("lifetime", &ParticleBurst::lifetime);
    t.field("size", &ParticleBurst::size);
}

// New particles join those still alive from an earlier burst. These draws advance the world's
// random sequence by three numbers per particle, unlike emit().
void ParticleBurst::onEnable() {
    ++m_bursts;
    const glm::vec3 origin = transform().position();
    World& w = world();
    for (int i = 0; i < count; ++i) {
        const float a = w.randomRange(0.0f, 6.2831853f);
        const float up = w.randomRange(0.3f, 1.0f);
        // The horizontal part has length one, so up from 0.3 to 1 gives a launch between about 17
        // and 45 degrees above level.
        const glm::vec3 dir = glm::normalize(glm::vec3(std::cos(a), up, std::sin(a)));
        m_particles.push_back(Particle{origin, dir * speed * w.randomRange(0.5f, 1.0f), 0.0f});
    }
}

// Shapes particles like onEnable() but does not count as a burst. The same starting seed gives the
// same directions and speeds, and n of zero or less adds nothing.
void ParticleBurst::emit(glm::vec3 origin, int n, std::uint32_t& seed) {
    auto next = [&seed] {
        // A linear congruential step; unsigned overflow wraps modulo 2^32, which the generator
        // relies on.
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat quickly, so they are dropped. The remaining 24
        // bits fit a float exactly, and dividing by 2^24 gives a value from 0 up to but not
        // including 1.
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (int i = 0; i < n; ++i) {
        const float a = next() * 6.2831853f;
        const float up = 0.3f + 0.7f * next();
        const glm::vec3 dir = glm::normalize(glm::vec3(std::cos(a), up, std::sin(a)));
        m_particles.push_back(Particle{origin, dir * speed * (0.5f + 0.5f * next()), 0.0f});
    }
}

void ParticleBurst::update() {
    const float dt = world().deltaTime();
    for (auto& p : m_particles) {
        p.age += dt;
        // Velocity is updated before position, so this step's gravity already affects this step's
        // movement.
        p.velocity.y -= 9.8f * dt;
        p.position += p.velocity * dt;
    }
    // Removal follows ageing, so particles that reach lifetime here are gone before a list is
    // built. That keeps the fade in buildSceneRenderList above zero after an update.
    std::erase_if(m_particles, [this](const Particle& p) { return p.age >= lifetime; });
}

float Camera::aspect() const {
    const glm::vec2 canvas = systems().ui ? systems().ui->canvasSize() : glm::vec2(0.0f);
    // Both sides are tested so that an unset canvas neither divides by zero nor yields a zero
    // aspect.
    return canvas.x > 0.0f && canvas.y > 0.0f ? canvas.x / canvas.y : 9.0f / 16.0f;
}

float Camera::drawnFovY() const {
    const glm::vec2 ref = systems().ui ? systems().ui->referenceSize() : glm::vec2(0.0f);
    return ref.x > 0.0f && ref.y > 0.0f ? fitFovY(fieldOfView, aspect(), ref.x / ref.y) : fieldOfView;
}

// Read the product from right to left: world to camera, z flip, projection. The camera's world
// matrix is built from position and rotation alone, so scale on its object does not distort the
// view.
glm::mat4 Camera::viewProjection() const {
    const Transform& t = transform();
    const glm::mat4 camWorld = glm::translate(glm::mat4(1.0f), t.position()) * glm::mat4_cast(t.rotation());
    // The camera looks along its +z in a left-handed world: flip z into GL's right-handed frame.
    const glm::mat4 flip = glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, -1));
    return glm::perspective(glm::radians(drawnFovY()), aspect(), nearPlane, farPlane) * flip * glm::inverse(camWorld);
}

bool Camera::contains(glm::vec3 lo, glm::vec3 hi) const {
    // GLM stores columns, so after transposing, m[0] to m[3] are the rows of the matrix. A point
    // is inside when -w <= x <= w, and likewise for y and z, which gives the six row sums and
    // differences below.
    const glm::mat4 m = glm::transpose(viewProjection());
    const glm::vec4 planes[6] = {m[3] + m[0], m[3] - m[0], m[3] + m[1], m[3] - m[1], m[3] + m[2], m[3] - m[2]};
    for (const glm::vec4& pl : planes)
        for (int corner = 0; corner < 8; ++corner) {
            // The three bits of corner choose the sides: 5 is binary 101 and picks hi.x, lo.y,
            // hi.z. One corner outside one plane settles the answer, and a corner exactly on a
            // plane counts as inside.
            const glm::vec3 p(corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z);
            // The planes are not normalised; that is enough here because just the sign of the
            // distance is used.
            if (glm::dot(glm::vec3(pl), p) + pl.w < 0.0f) return false;
        }
    return true;
}

bool worldBounds(const GameObject& object, glm::vec3& lo, glm::vec3& hi) {
    bool any = false;
    glm::vec3 l(0.0f), h(0.0f);
    auto visit = [&](auto& self, const GameObject& o) -> void {
        // An inactive object ends the walk for its whole subtree, whereas a disabled renderer
        // below skips one mesh and still visits the children.
        if (!o.activeInHierarchy()) return;
        if (const auto* mr = o.getComponent<MeshRenderer>(); mr && mr->enabled()) {
            const glm::mat4& w = o.transform().worldMatrix();
            const glm::vec3 half = meshHalfExtent(mr->mesh);
            // Adding up the absolute axis columns boxes the turned mesh without visiting corners.
            // A unit cube turned 45 degrees about y gets 0.707 * 0.5 + 0.707 * 0.5 = 0.707 on x
            // and z, and 0.5 on y.
            const glm::vec3 extent = glm::abs(glm::vec3(w[0])) * half.x + glm::abs(glm::vec3(w[1])) * half.y +
                                     glm::abs(glm::vec3(w[2])) * half.z;
            const glm::vec3 c(w[3]);
            // The first box replaces the zero start values; merging with them would pull the world
            // origin into the result.
            l = any ? glm::min(l, c - extent) : c - extent;
            h = any ? glm::max(h, c + extent) : c + extent;
            any = true;
        }
        for (const GameObject* c : o.transform().children())
            self(self, *c);
    };
    visit(visit, object);
    if (any) {
        lo = l;
        hi = h;
    }
    return any;
}

// The same rule is written out again in buildSceneRenderList; change both together, or framing
// queries and drawing may use different cameras.
const Camera* frameCamera(World& world) {
    const Camera* best = nullptr;
    for (const World::RenderComponent& r : world.renderComponents())
        if (r.kind == World::RenderKind::Camera && r.component->isActiveAndEnabled())
            if (auto* cam = static_cast<const Camera*>(r.component); !best || cam->depth > best->depth) best = cam;
    return best;
}

// Replaces the items and particles and, when there is a camera, the camera view. Light, canvas, UI
// and overlay are left as they were.
void buildSceneRenderList(World& world, RenderList& out) {
    out.particles.clear();
    const Camera* best = nullptr;
    // The list's items are overwritten in place: their texture strings keep their storage from
    // frame to frame.
    std::size_t items = 0;
    for (const World::RenderComponent& r : world.renderComponents()) {
        const Component* c = r.component;
        if (!c->isActiveAndEnabled()) continue;
        if (r.kind == World::RenderKind::Camera) {
            if (auto* cam = static_cast<const Camera*>(c); !best || cam->depth > best->depth) best = cam;
        } else if (r.kind == World::RenderKind::MeshRenderer) {
            const auto* mr = static_cast<const MeshRenderer*>(c);
            const Material& m = mr->currentMaterial();
            if (items == out.items.size()) out.items.emplace_back();
            // This slot may hold last frame's item, so each field of DrawItem has to be assigned
            // below; a field added to the struct and not set here would keep a stale value.
            DrawItem& d = out.items[items++];
            d.mesh = mr->mesh;
            d.world = c->transform().worldMatrix();
            d.color = m.color;
            // Alpha below one selects the transparent pass, so an opaque material has its alpha
            // forced to one whatever its colour says.
            if (!m.transparent) d.color.a = 1.0f;
            d.texture = m.texture;
            d.textureOffset = m.mainTextureOffset;
            d.textureScale = m.mainTextureScale;
            d.castsShadow = mr->castsShadow;
            d.unlit = m.unlit;
        } else {
            // Whatever is neither camera nor mesh renderer is cast to ParticleBurst, so a new
            // RenderKind needs its own branch ahead of this one.
            const auto* pb = static_cast<const ParticleBurst*>(c);
            for (const auto& p : pb->particles()) {
                // Opacity falls linearly with age: at 0.2 of a 0.8 second lifetime the factor is
                // 0.75. The lower bound on lifetime prevents a division by zero.
                const float fade = 1.0f - p.age / std::max(pb->lifetime, 1e-3f);
                out.particles.push_back(
                    Particle{p.position, glm::vec4(glm::vec3(pb->color), pb->color.a * fade), pb->size});
            }
        }
    }
    // Cuts off leftovers when fewer meshes are shown than last time: 10 items before and 7 now
    // leaves 7.
    out.items.resize(items);
    // Without a camera the view keeps its earlier contents, so readers must test hasCamera first.
    out.hasCamera = best != nullptr;
    if (best) {
        const Transform& t = best->transform();
        out.camera.position = t.position();
        const glm::mat4 camWorld = glm::translate(glm::mat4(1.0f), t.position()) * glm::mat4_cast(t.rotation());
        // The z flip of viewProjection() is left out here, because CameraView promises a view
        // looking along +z.
        out.camera.view = glm::inverse(camWorld);
        out.camera.fovYDegrees = best->drawnFovY();
        out.camera.nearPlane = best->nearPlane;
        out.camera.farPlane = best->farPlane;
        out.camera.clearColor = best->backgroundColor;
        out.camera.fogStart = best->fogStart;
        out.camera.fogEnd = best->fogEnd;
    }
}

} // namespace eng

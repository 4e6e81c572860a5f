#pragma once
// What the renderer draws, as components: mesh renderers with materials, cameras, simple
// looping animations and particle bursts. No GPU work here; the state is read by
// buildRenderList and by tests.
#include "platform/component.h"
#include "platform/render_list.h"

#include <cstdint>
#include <glm/glm.hpp>
#include <memory>
#include <string>
#include <vector>

namespace eng {

template <class T> class TypeBuilder;

struct Material {
    std::string name;
    glm::vec4 color{1.0f};
    std::string texture; // asset-relative image
    glm::vec2 mainTextureOffset{0.0f};
    glm::vec2 mainTextureScale{1.0f};
    bool transparent = false; // drawn blended with color.a
    bool unlit = false;
};

class MeshRenderer : public Component {
public:
    Mesh mesh = Mesh::Cube;
    bool castsShadow = true;
    // The shared material, by name from assets/materials.json, or given inline in the scene.
    std::shared_ptr<Material> sharedMaterial;
    // The object's own material: copied from the shared one on first access, so changes (for
    // example the texture offset) affect this object only.
    Material& material();
    const Material& currentMaterial() const;
    static void reflect(TypeBuilder<MeshRenderer>& t);

private:
    std::shared_ptr<Material> m_own;
};

class Camera : public Component {
public:
    float depth = 0; // the enabled camera with the highest depth is the one drawn
    float fieldOfView = 60;
    float nearPlane = 0.1f;
    float farPlane = 400.0f;
    glm::vec4 backgroundColor{0.55f, 0.78f, 0.95f, 1.0f};
    float fogStart = 60.0f, fogEnd = 200.0f;
    // The shape of the canvas it is drawn on (width / height; 9:16 while no canvas is set).
    float aspect() const;
    // fieldOfView is the vertical field of view on the game's reference canvas; a narrower screen
    // keeps the same width in view and sees more above and below (fitFovY).
    float drawnFovY() const;
    // World to clip space (GL's, z in -1..1) as this camera draws.
    glm::mat4 viewProjection() const;
    // Whether the world box lo..hi lies wholly inside the view (between the near and far planes
    // and within the four sides), as this camera draws.
    bool contains(glm::vec3 lo, glm::vec3 hi) const;
    static void reflect(TypeBuilder<Camera>& t);
};

// The world box around the meshes an object shows: its own and its active children's enabled mesh
// renderers. False (lo, hi untouched) when it shows none.
bool worldBounds(const GameObject& object, glm::vec3& lo, glm::vec3& hi);

// The camera the frame is drawn with: the active, enabled one with the highest depth (the first
// of equal depths), or nullptr.
const Camera* frameCamera(World& world);

// Simple looping clips on the object's own transform: "spin" (degrees per second about local
// y), "bob" (up and down), "pulse" (scale). Enabled switch starts and stops it; disabled in a
// scene it waits to be enabled.
class Animator : public Component {
public:
    std::string clip = "spin";
    float speed = 90.0f;    // spin: degrees per second; bob and pulse: cycles per second
    float amplitude = 0.2f; // bob: units; pulse: scale fraction
    void start() override;
    void update() override;
    float playTime() const { return m_time; }
    static void reflect(TypeBuilder<Animator>& t);

private:
    glm::vec3 m_basePosition{0.0f};
    glm::vec3 m_baseScale{1.0f};
    float m_time = 0;
    bool m_based = false;
};

// A burst of short-lived particles each time its object is switched on.
class ParticleBurst : public Component {
public:
    static constexpr int kMaxCount = 10000; // particles of one burst, bounded in scene files
    int count = 24;
    glm::vec4 color{1.0f, 0.85f, 0.3f, 1.0f};
    float speed = 3.0f;
    float lifetime = 0.8f;
    float size = 0.15f;
    void onEnable() override;
    void update() override;
    // Adds n particles at a world point, spread up and out at `speed`, with their own random
    // sequence (seed is advanced), so effects never draw from the game's random numbers.
    void emit(glm::vec3 origin, int n, std::uint32_t& seed);
    struct Particle {
        glm::vec3 position, velocity;
        float age;
    };
    const std::vector<Particle>& particles() const { return m_particles; }
    int bursts() const { return m_bursts; }
    static void reflect(TypeBuilder<ParticleBurst>& t);

private:
    std::vector<Particle> m_particles;
    int m_bursts = 0;
};

// Fills the 3D part of a render list from the world: the drawn camera, mesh renderers on active
// objects, particles.
void buildSceneRenderList(World& world, RenderList& out);

} // namespace eng

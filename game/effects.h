#pragma once
// Presentation of what happens on the track: words that pop up in the world, cups that tumble
// off the chain, squash-and-hop of an object's looks, particle bursts where chained cups pass a
// gate, and coins that fly from the track to the on-screen counter. None of it changes the
// game's state: each effect works on visual copies or on the looks (child objects) of an
// object, never on colliders, tags or the chain. All of it runs on game time, so a paused
// game freezes it, and none of it draws from the game's random numbers. Main thread only.
#include "platform/component.h"
#include "platform/game_object.h"
#include "platform/handle.h"

#include <cstdint>
#include <glm/glm.hpp>
#include <string>
#include <vector>

namespace eng {
class Camera;
class World;
template <class T> class TypeBuilder;
} // namespace eng

namespace chainrunner {

// The camera the renderer draws with this frame (the enabled one of highest depth), or nullptr.
const eng::Camera* drawnCamera(eng::World& world);
// Projects a world point onto the canvas (canvas pixels, y down) of the given size, assuming
// the letterboxed canvas keeps its aspect. False when the point is behind the camera.
bool worldToCanvas(eng::World& world, glm::vec3 p, glm::vec2 canvasSize, glm::vec2& out);
// The world point `depth` units in front of the drawn camera under a canvas point.
bool canvasToWorld(eng::World& world, glm::vec2 canvasPoint, glm::vec2 canvasSize, float depth, glm::vec3& out);

// A word in the world (for example "+1" or "-3") that rises, grows in and fades, always facing
// the camera, and then destroys its object.
class Popup : public eng::Component {
public:
    float lifetime = 0.9f;
    float rise = 1.6f; // units over the lifetime
    float size = 0.8f; // height of the word, units
    glm::vec4 color{1.0f};
    void update() override;
    static void reflect(eng::TypeBuilder<Popup>& t);

private:
    float m_age = 0.0f;
    glm::vec3 m_origin{0.0f};
    bool m_placed = false;
};
eng::GameObject* spawnPopup(eng::World& world, glm::vec3 at, const std::string& text, glm::vec4 color,
                            float size = 0.8f);

// Flies a visual copy: velocity, gravity and spin, fading out in its last part, then destroyed.
class Tumbler : public eng::Component {
public:
    glm::vec3 velocity{0.0f};
    glm::vec3 spin{0.0f}; // degrees per second about local x, y, z
    float lifetime = 1.0f;
    void update() override;
    static void reflect(eng::TypeBuilder<Tumbler>& t);

private:
    float m_age = 0.0f;
};
// A copy of the object's visible looks (active mesh renderers and their hierarchy), placed where
// it stands, with nothing else: no collider, tag or behaviour. The copy is a root object.
eng::GameObject* visualCopy(eng::GameObject& source);
// Sends a look-alike of `item` flying off with the given push; the item itself is untouched.
eng::GameObject* tumbleOff(eng::GameObject& item, glm::vec3 push, std::uint32_t seed);

// Squash, pop and hop of an object's looks: scales and lifts its direct children by deltas on
// top of their current pose (the game may move a look meanwhile), and puts their recorded rest
// scale back when done, so overlapping effects never drift.
class Squash : public eng::Component {
public:
    void pop(float strength = 0.35f, float delay = 0.0f);
    void hop(float height = 0.6f, float delay = 0.0f);
    void update() override;
    bool busy() const { return m_popLeft > 0.0f || m_hopLeft > 0.0f; }
    static void reflect(eng::TypeBuilder<Squash>& t);
    static Squash& on(eng::GameObject& o);

private:
    void record();
    struct Rest {
        eng::Ref<eng::GameObject> child;
        glm::vec3 position, scale;
    };
    std::vector<Rest> m_rest;
    bool m_recorded = false;
    float m_grow = 1.0f, m_lift = 0.0f; // what the last update applied
    float m_popStrength = 0.0f, m_popDelay = 0.0f, m_popLeft = 0.0f;
    float m_hopHeight = 0.0f, m_hopDelay = 0.0f, m_hopLeft = 0.0f;
};

// On a gate: chained cups passing it burst the gate's colour where they touch, at most one burst
// every `interval` seconds, so a long chain makes a steady spray rather than one lump. Each burst
// is told to the level's listeners (LevelContext::gateBurst).
class GateBurst : public eng::Component {
public:
    glm::vec4 color{1.0f, 0.8f, 0.3f, 1.0f};
    int count = 18;
    float speed = 4.5f;
    float size = 0.22f;
    float lifetime = 0.7f;
    float interval = 0.05f;
    void onTriggerEnter(eng::Collider& other) override;
    static void reflect(eng::TypeBuilder<GateBurst>& t);

private:
    double m_last = -1.0;
    std::uint32_t m_seed = 1;
};

// On the look of a track coin (the pickup's first child): when the coin is released and shown,
// its visual child flies to the on-screen coin counter, shrinking, and hides on arrival. The
// counter is where the HUD draws it (LevelContext::coinCounter, its rectangle's centre on the
// screen's own canvas); without one, `target`, a point of the reference canvas below the safe
// area's top. The look moves in the late update, after the camera's rig has placed the camera
// for the frame (the player's rig comes before the pickups in a level), so the point it is drawn
// at is the counter's. The released object itself stays where the pickup put it. Its landing is
// told to the level's listeners (LevelContext::coinLanded): the counter it flew to counts it.
class FlyToCounter : public eng::Component {
public:
    float duration = 0.6f;
    glm::vec2 target{120.0f, 96.0f}; // canvas point of the counter when the level has none
    glm::vec2 canvasSize{1080.0f, 1920.0f};
    void onEnable() override;
    void lateUpdate() override;
    // Where the look lands now, in canvas pixels of the shown canvas.
    glm::vec2 landingPoint();
    bool arrived() const { return m_arrived; }
    static void reflect(eng::TypeBuilder<FlyToCounter>& t);

private:
    eng::Ref<eng::GameObject> m_look;
    glm::vec3 m_from{0.0f};
    glm::vec3 m_scale{1.0f};
    float m_age = 0.0f;
    bool m_flying = false, m_arrived = false;
};

void registerEffectTypes();

} // namespace chainrunner

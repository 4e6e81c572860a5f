#pragma once
// Trigger contacts between colliders, on Bullet's collision world (no dynamics). A pair of
// enabled colliders on active objects produces contacts when at least one is a trigger. A step
// records its contact ends, then its new contacts, each list in (lower object id, higher object
// id) order; the World delivers them to every component of each side's own object. Switching a
// collider off, deactivating or destroying its object records no contact end.
#include "platform/component.h"

#include <cstdint>
#include <cstring>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <utility>
#include <vector>

namespace eng {

enum class ColliderShape : std::uint8_t { Box, Sphere, Capsule };

class Collider : public Component {
public:
    ~Collider() override;
    bool isTrigger = false;
    glm::vec3 center{0.0f};
    glm::vec3 size{1.0f}; // box: full extents
    float radius = 0.5f;  // sphere, capsule
    float height = 2.0f;  // capsule, along local y

    ColliderShape shape() const { return m_shape; }
    void awake() override;
    void onDestroy() override;

protected:
    explicit Collider(ColliderShape s) : m_shape(s) {}

private:
    friend class Physics;
    // The fields the step reads for every collider, resting or not, come first, next to the public
    // ones they are compared with, so that a resting collider costs as few cache lines as may be.
    ColliderShape m_shape;
    bool m_inWorld = false;     // has a Bullet collision object (m_body) in the collision world
    bool m_axisAligned = false; // a box whose faces lie along the world axes
    bool m_originStale = false; // the sorted sweep only: the body's offset lags m_lastOrigin
    // What the collision world was last given, so that colliders that did not move keep their
    // pose and bounds and cost nothing.
    std::uint32_t m_seenWorldChanges = 0; // the transform's worldChanges() when last mirrored
    std::uint32_t m_seenPoseChanges = 0;  // and its poseChanges()
    float m_lastRadius = 0.0f, m_lastHeight = 0.0f;
    glm::vec3 m_lastSize{0.0f};
    glm::vec3 m_lastCenter{0.0f};
    std::uint32_t m_epoch = 0; // bumped whenever the collider leaves the collision world
    void* m_body = nullptr;    // the Bullet collision object while in the collision world
    void* m_bodyShape = nullptr;
    void* m_proxy = nullptr;       // the sorted sweep only: what its narrow-phase pairs name it by
    std::uint32_t m_sweepSlot = 0; // the sorted sweep only: its box there
    bool m_registered = false;
    // Then what a move reads and writes.
    glm::vec3 m_lastScale{0.0f};
    glm::quat m_lastRotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 m_extent{0.0f};     // half the exact bounds' size, for the last turn and shape
    glm::vec3 m_lastOrigin{0.0f}; // world centre at the last step it moved
    // Exact world bounds, and (Bullet's broad phases only) the enlarged ones the broad phase
    // holds: while the exact bounds stay inside the enlarged ones, it is not told about the motion.
    glm::vec3 m_boundsMin{0.0f}, m_boundsMax{0.0f};
    glm::vec3 m_fatMin{0.0f}, m_fatMax{0.0f};
    std::uint64_t m_lastMoveStep = 0; // the step of m_lastOrigin
    // Bit for bit: a value that did not change compares equal even when it is NaN (glm's vector
    // == tests |a - b| <= 0, which never holds for NaN, and costs several times the work).
    template <class T> static bool same(const T& a, const T& b) { return std::memcmp(&a, &b, sizeof(T)) == 0; }
    bool shapeAsLast() const {
        return same(center, m_lastCenter) && same(size, m_lastSize) && same(radius, m_lastRadius) &&
               same(height, m_lastHeight);
    }
};

class BoxCollider : public Collider {
public:
    BoxCollider() : Collider(ColliderShape::Box) {}
};
class SphereCollider : public Collider {
public:
    SphereCollider() : Collider(ColliderShape::Sphere) {}
};
class CapsuleCollider : public Collider {
public:
    CapsuleCollider() : Collider(ColliderShape::Capsule) {}
};

// One pair's contact or contact end; a is the side with the lower object id. Handles, because a
// handler of an earlier event may destroy either side.
struct ContactEvent {
    Ref<Collider> a, b;
    bool enter = true; // false: the contact ended
};

// How the broad phase finds candidate pairs. The narrow phase is Bullet's in every case.
enum class Broadphase : std::uint8_t {
    // Exact bounds kept sorted along one axis and swept (platform/sorted_sweep.h). A runner's
    // colliders all move every step, in an order that barely changes: Bullet's broad phases
    // below spend most of a step re-fitting their structures to that motion, this one a pass.
    SortedSweep,
    DynamicTree, // Bullet: bounding-volume trees, moving and resting colliders in separate trees
    AxisSweep,   // Bullet: sweep and prune on the three axes (bounded world, see PhysicsSettings; 65535 colliders)
};

struct PhysicsSettings {
    Broadphase broadphase = Broadphase::SortedSweep;
    // Bullet's broad phases: a moving collider's bounds are handed over enlarged by `margin` world
    // units on every side and by `lookahead` times its last step's motion ahead of it, and handed
    // again only once its exact bounds leave them. Zero and zero hand over every motion. The
    // sorted sweep always works on the exact bounds and ignores these three.
    float margin = 0.1f;
    float lookahead = 15.0f;
    float maxAhead = 3.0f; // world units, per axis
    // The axis sweep only: the world box it quantises (objects outside still collide, coarsely).
    float sweepExtent = 20000.0f;
};

class Physics {
public:
    explicit Physics(PhysicsSettings settings = {});
    ~Physics();
    Physics(const Physics&) = delete;
    Physics& operator=(const Physics&) = delete;
    // Overlap test with the current transforms; appends the step's ends, then its new contacts.
    void step();
    // The events recorded since the last call, oldest first.
    [[nodiscard]] std::vector<ContactEvent> takeEvents() { return std::exchange(m_events, {}); }
    void add(Collider& c);
    void remove(Collider& c);
    std::size_t overlappingPairs() const;
    // Changes the settings; only while no collider is in the collision world (before a scene's
    // first step), false otherwise.
    bool configure(const PhysicsSettings& settings);
    const PhysicsSettings& settings() const { return m_settings; }
    // Colliders whose bounds the broad phase was given again (their first entry not counted),
    // since the world started: for Bullet's broad phases, after they left their enlarged bounds;
    // for the sorted sweep, every step in which they moved.
    std::uint64_t boundsUpdates() const { return m_boundsUpdates; }
    std::uint64_t steps() const { return m_steps; }
    // Whether the exact world bounds both colliders had at the last step overlap.
    static bool boundsOverlap(const Collider& a, const Collider& b) {
        return a.m_boundsMin.x <= b.m_boundsMax.x && b.m_boundsMin.x <= a.m_boundsMax.x &&
               a.m_boundsMin.y <= b.m_boundsMax.y && b.m_boundsMin.y <= a.m_boundsMax.y &&
               a.m_boundsMin.z <= b.m_boundsMax.z && b.m_boundsMin.z <= a.m_boundsMax.z;
    }
    static bool axisAlignedBoxes(const Collider& a, const Collider& b) { return a.m_axisAligned && b.m_axisAligned; }

private:
    struct Impl;
    void syncCollider(Collider& c);
    void sweepPairs();
    std::unique_ptr<Impl> m_impl;
    std::vector<ContactEvent> m_events;
    PhysicsSettings m_settings;
    std::uint64_t m_boundsUpdates = 0;
    std::uint64_t m_steps = 0;
};

} // namespace eng

#pragma once
// Trigger contacts between colliders, on Bullet's collision world (no dynamics). A pair of
// enabled colliders on active objects produces contacts when at least one is a trigger. A step
// records its contact ends, then its new contacts, each list in (lower object id, higher object
// id) order; the World delivers them to every component of each side's own object. Switching a
// collider off, deactivating or destroying its object records no contact end.
#include "platform/component.h"

#include <cstdint>
#include <glm/glm.hpp>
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
    ColliderShape m_shape;
    void* m_body = nullptr; // the Bullet collision object while in the collision world
    void* m_bodyShape = nullptr;
    std::uint32_t m_epoch = 0; // bumped whenever the collider leaves the collision world
    // What the collision world was last given, so that colliders that did not move keep their
    // bounds and cost the broad phase nothing.
    glm::mat4 m_lastWorld{0.0f};
    glm::vec4 m_lastShape{0.0f};
    glm::vec3 m_lastCenter{0.0f};
    bool m_registered = false;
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

class Physics {
public:
    Physics();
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

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::vector<ContactEvent> m_events;
};

} // namespace eng

#pragma once
// Trigger contacts between colliders, on Bullet's collision world (no dynamics). A pair of
// enabled colliders on active objects produces contacts when at least one is a trigger. Each
// side's event goes to every component of that collider's own object. Ends of a step are
// delivered before its new contacts; pairs in (lower object id, higher object id) order.
// Switching a collider off, deactivating or destroying its object sends no contact end.
#include "platform/component.h"

#include <cstdint>
#include <glm/glm.hpp>
#include <memory>
#include <vector>

namespace eng {

class World;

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

class Physics {
public:
    explicit Physics(World& world);
    ~Physics();
    // Overlap test with the current transforms and delivery of contact ends, then new contacts.
    void step();
    void add(Collider& c);
    void remove(Collider& c);
    std::uint64_t contactsDelivered() const { return m_delivered; }
    std::size_t overlappingPairs() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    World& m_world;
    std::uint64_t m_delivered = 0;
};

} // namespace eng

#include "platform/physics.h"

#include "platform/game_object.h"
#include "platform/systems.h"

#include <algorithm>
#include <btBulletCollisionCommon.h>
#include <unordered_set>

namespace eng {

namespace {
struct PairKey {
    Collider* a; // lower object id first
    Collider* b;
    std::uint32_t epochA, epochB;
    bool operator==(const PairKey& o) const { return a == o.a && b == o.b && epochA == o.epochA && epochB == o.epochB; }
};
struct PairHash {
    std::size_t operator()(const PairKey& k) const {
        return std::hash<const void*>()(k.a) * 31u ^ std::hash<const void*>()(k.b) ^ (std::size_t(k.epochA) << 20) ^
               k.epochB;
    }
};

// Only pairs with at least one trigger get a narrow-phase test.
struct TriggerFilter : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        auto* a = static_cast<Collider*>(static_cast<btCollisionObject*>(p0->m_clientObject)->getUserPointer());
        auto* b = static_cast<Collider*>(static_cast<btCollisionObject*>(p1->m_clientObject)->getUserPointer());
        return a && b && a != b && (a->isTrigger || b->isTrigger) && &a->gameObject() != &b->gameObject();
    }
};
} // namespace

struct Physics::Impl {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btCollisionWorld world{&dispatcher, &broadphase, &config};
    TriggerFilter filter;
    std::vector<Collider*> colliders;
    std::unordered_set<PairKey, PairHash> overlaps; // from the previous step
    Impl() {
        world.getPairCache()->setOverlapFilterCallback(&filter);
        // Collision objects are never put to sleep, so every one keeps its bounds current.
        world.setForceUpdateAllAabbs(false);
    }
};

Physics::Physics() : m_impl(std::make_unique<Impl>()) {}

Physics::~Physics() {
    for (Collider* c : m_impl->colliders) {
        if (c->m_body) {
            auto* body = static_cast<btCollisionObject*>(c->m_body);
            m_impl->world.removeCollisionObject(body);
            delete body;
            delete static_cast<btCollisionShape*>(c->m_bodyShape);
            c->m_body = c->m_bodyShape = nullptr;
        }
        c->m_registered = false;
    }
}

void Physics::add(Collider& c) {
    if (c.m_registered) return;
    c.m_registered = true;
    m_impl->colliders.push_back(&c);
}

void Physics::remove(Collider& c) {
    if (!c.m_registered) return;
    if (c.m_body) {
        auto* body = static_cast<btCollisionObject*>(c.m_body);
        m_impl->world.removeCollisionObject(body);
        delete body;
        delete static_cast<btCollisionShape*>(c.m_bodyShape);
        c.m_body = c.m_bodyShape = nullptr;
        ++c.m_epoch;
    }
    std::erase(m_impl->colliders, &c);
    // Its overlaps go silently (no contact end), and no pair may keep pointing at it.
    std::erase_if(m_impl->overlaps, [&c](const PairKey& p) { return p.a == &c || p.b == &c; });
    c.m_registered = false;
}

std::size_t Physics::overlappingPairs() const { return m_impl->overlaps.size(); }

void Physics::step() {
    Impl& im = *m_impl;
    // Bring the collision world in line with the scene: colliders that are on and active join
    // with their current pose, the others leave (and any overlap of theirs is forgotten silently).
    for (Collider* c : im.colliders) {
        GameObject& o = c->gameObject();
        const bool usable = c->enabled() && o.activeInHierarchy();
        if (!usable) {
            if (c->m_body) {
                auto* body = static_cast<btCollisionObject*>(c->m_body);
                im.world.removeCollisionObject(body);
                delete body;
                delete static_cast<btCollisionShape*>(c->m_bodyShape);
                c->m_body = c->m_bodyShape = nullptr;
                ++c->m_epoch;
            }
            continue;
        }
        const glm::mat4 worldMatrix = o.transform().worldMatrix();
        const glm::vec4 shapeKey(c->size * (c->shape() == ColliderShape::Box ? 1.0f : 0.0f) +
                                     glm::vec3(c->radius, c->height, 0.0f),
                                 static_cast<float>(c->shape()));
        const bool fresh = !c->m_body;
        // A collider that has not moved keeps the pose and shape it was given. (Putting such
        // colliders to sleep in Bullet as well was measured: its broad phase then does more
        // work, not less, so they stay awake.)
        if (!fresh && worldMatrix == c->m_lastWorld && shapeKey == c->m_lastShape && c->center == c->m_lastCenter)
            continue;
        c->m_lastWorld = worldMatrix;
        c->m_lastShape = shapeKey;
        c->m_lastCenter = c->center;
        const glm::vec3 scale = glm::abs(o.transform().lossyScale());
        if (fresh) {
            btCollisionShape* shape = nullptr;
            switch (c->shape()) {
            case ColliderShape::Box:
                shape = new btBoxShape(btVector3(0.5f, 0.5f, 0.5f));
                break;
            case ColliderShape::Sphere:
                shape = new btSphereShape(1.0f);
                break;
            case ColliderShape::Capsule:
                shape = new btCapsuleShape(1.0f, 2.0f);
                break;
            }
            auto* body = new btCollisionObject();
            body->setCollisionShape(shape);
            body->setUserPointer(c);
            c->m_body = body;
            c->m_bodyShape = shape;
        }
        auto* body = static_cast<btCollisionObject*>(c->m_body);
        auto* shape = static_cast<btCollisionShape*>(c->m_bodyShape);
        switch (c->shape()) {
        case ColliderShape::Box:
            shape->setLocalScaling(btVector3(c->size.x * scale.x, c->size.y * scale.y, c->size.z * scale.z));
            break;
        case ColliderShape::Sphere: {
            const float s = std::max({scale.x, scale.y, scale.z}) * c->radius;
            shape->setLocalScaling(btVector3(s, s, s));
            break;
        }
        case ColliderShape::Capsule: {
            const float r = std::max(scale.x, scale.z) * c->radius;
            const float h = std::max(0.0f, c->height * scale.y - 2 * r);
            delete shape;
            shape = new btCapsuleShape(r, h);
            body->setCollisionShape(shape);
            c->m_bodyShape = shape;
            break;
        }
        }
        const glm::vec3 center = glm::vec3(worldMatrix * glm::vec4(c->center, 1.0f));
        const glm::quat q = o.transform().rotation();
        body->setWorldTransform(btTransform(btQuaternion(q.x, q.y, q.z, q.w), btVector3(center.x, center.y, center.z)));
        if (fresh) im.world.addCollisionObject(body);
    }
    im.world.performDiscreteCollisionDetection();

    std::vector<PairKey> current;
    const int n = im.dispatcher.getNumManifolds();
    for (int i = 0; i < n; ++i) {
        btPersistentManifold* m = im.dispatcher.getManifoldByIndexInternal(i);
        bool touching = false;
        for (int k = 0; k < m->getNumContacts() && !touching; ++k)
            touching = m->getContactPoint(k).getDistance() <= 0.0f;
        if (!touching) continue;
        auto* a = static_cast<Collider*>(m->getBody0()->getUserPointer());
        auto* b = static_cast<Collider*>(m->getBody1()->getUserPointer());
        if (!a || !b) continue;
        if (a->gameObject().id() > b->gameObject().id() || (a->gameObject().id() == b->gameObject().id() && a > b))
            std::swap(a, b);
        current.push_back(PairKey{a, b, a->m_epoch, b->m_epoch});
    }
    auto order = [](const PairKey& x, const PairKey& y) {
        const auto xa = x.a->gameObject().id(), ya = y.a->gameObject().id();
        if (xa != ya) return xa < ya;
        const auto xb = x.b->gameObject().id(), yb = y.b->gameObject().id();
        if (xb != yb) return xb < yb;
        return x.a->order() != y.a->order() ? x.a->order() < y.a->order() : x.b->order() < y.b->order();
    };
    std::sort(current.begin(), current.end(), order);
    std::unordered_set<PairKey, PairHash> now(current.begin(), current.end());

    // Ends: pairs of the last step that no longer overlap while both colliders are still in the
    // world with the same epoch. A collider that left in between sends nothing.
    std::vector<PairKey> ended;
    for (const PairKey& p : im.overlaps) {
        if (now.count(p)) continue;
        if (p.a->m_epoch != p.epochA || p.b->m_epoch != p.epochB || !p.a->m_body || !p.b->m_body) continue;
        ended.push_back(p);
    }
    std::sort(ended.begin(), ended.end(), order);
    std::vector<PairKey> began;
    for (const PairKey& p : current)
        if (!im.overlaps.count(p)) began.push_back(p);
    im.overlaps = std::move(now);

    for (const PairKey& p : ended)
        m_events.push_back(ContactEvent{p.a, p.b, false});
    for (const PairKey& p : began)
        m_events.push_back(ContactEvent{p.a, p.b, true});
}

Collider::~Collider() {
    if (m_registered) systems().physics->remove(*this);
}

void Collider::awake() { systems().physics->add(*this); }

void Collider::onDestroy() { systems().physics->remove(*this); }

} // namespace eng

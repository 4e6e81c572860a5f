#include "platform/physics.h"

#include "platform/game_object.h"
#include "platform/sorted_sweep.h"
#include "platform/systems.h"

#include <algorithm>
#include <btBulletCollisionCommon.h>
#include <iterator>
#include <tuple>
#include <unordered_map>

namespace eng {

namespace {
// A touching pair as the step delivers it. Keys sort in delivery order: by the lower object id,
// then the other's, then the two colliders' component order; the epochs and pointers only
// break ties between keys that delivery cannot tell apart, so that equal means the same pair.
struct PairKey {
    Collider* a; // lower object id first
    Collider* b;
    std::uint32_t epochA, epochB;
    std::uint64_t idA, idB, orderA, orderB; // copied from the colliders when the key is made
    bool operator==(const PairKey& o) const { return a == o.a && b == o.b && epochA == o.epochA && epochB == o.epochB; }
    friend bool operator<(const PairKey& x, const PairKey& y) {
        return std::tie(x.idA, x.idB, x.orderA, x.orderB, x.epochA, x.epochB, x.a, x.b) <
               std::tie(y.idA, y.idB, y.orderA, y.orderB, y.epochA, y.epochB, y.a, y.b);
    }
};

// Only pairs with at least one trigger, on two different objects, are tested.
bool mayTouch(const Collider* a, const Collider* b) {
    return a && b && a != b && (a->isTrigger || b->isTrigger) && &a->gameObject() != &b->gameObject();
}

struct TriggerFilter : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        return mayTouch(static_cast<Collider*>(static_cast<btCollisionObject*>(p0->m_clientObject)->getUserPointer()),
                        static_cast<Collider*>(static_cast<btCollisionObject*>(p1->m_clientObject)->getUserPointer()));
    }
};

struct ColliderPairHash {
    std::size_t operator()(const std::pair<Collider*, Collider*>& k) const {
        return std::hash<const void*>()(k.first) * 31u ^ std::hash<const void*>()(k.second);
    }
};
// A pair the sorted sweep sends to the narrow phase keeps Bullet's algorithm (and with it the
// contact points) from step to step, as Bullet's own pair cache does, until its bounds separate.
struct NarrowPair {
    btBroadphasePair pair;
    std::uint64_t seen = 0; // the last step that found it
};

// The dispatcher also collects the pairs the narrow phase was not needed for.
struct Dispatcher : btCollisionDispatcher {
    using btCollisionDispatcher::btCollisionDispatcher;
    std::vector<std::pair<Collider*, Collider*>> alignedTouching; // this step's
};

void dropAlgorithm(btBroadphasePair& pair, btCollisionDispatcher& dispatcher) {
    if (!pair.m_algorithm) return;
    pair.m_algorithm->~btCollisionAlgorithm();
    dispatcher.freeCollisionAlgorithm(pair.m_algorithm);
    pair.m_algorithm = nullptr;
}

// Pairs whose enlarged bounds overlap but whose exact bounds do not cannot touch: they skip the
// narrow phase, and whatever contact points a past test left on them are dropped with it. Two
// boxes with faces along the world axes touch exactly when their exact bounds overlap, so they
// skip it too.
void nearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info) {
    auto* a = static_cast<Collider*>(static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject)->getUserPointer());
    auto* b = static_cast<Collider*>(static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject)->getUserPointer());
    if (a && b) {
        if (!Physics::boundsOverlap(*a, *b)) {
            dropAlgorithm(pair, dispatcher);
            return;
        }
        if (Physics::axisAlignedBoxes(*a, *b)) {
            dropAlgorithm(pair, dispatcher);
            static_cast<Dispatcher&>(dispatcher).alignedTouching.emplace_back(a, b);
            return;
        }
    }
    btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
}

constexpr unsigned kSweepHandles = 1u << 16;

std::unique_ptr<btBroadphaseInterface> makeBroadphase(const PhysicsSettings& s) {
    if (s.broadphase == Broadphase::AxisSweep) {
        const btVector3 extent(s.sweepExtent, s.sweepExtent, s.sweepExtent);
        return std::make_unique<bt32BitAxisSweep3>(-extent, extent, kSweepHandles);
    }
    return std::make_unique<btDbvtBroadphase>();
}
} // namespace

struct Physics::Impl {
    btDefaultCollisionConfiguration config;
    Dispatcher dispatcher{&config};
    std::unique_ptr<btBroadphaseInterface> broadphase;
    std::unique_ptr<btCollisionWorld> world;
    TriggerFilter filter;
    bool sorted = true; // the sorted sweep, not one of Bullet's broad phases
    SortedSweep sweep;
    std::unordered_map<std::pair<Collider*, Collider*>, NarrowPair, ColliderPairHash> narrow;
    std::vector<Collider*> colliders;
    std::vector<PairKey> overlaps; // from the previous step, in delivery order
    std::size_t inWorld = 0;       // colliders with a collision object
    explicit Impl(const PhysicsSettings& s) {
        dispatcher.setNearCallback(nearCallback);
        build(s);
    }
    void build(const PhysicsSettings& s) {
        sorted = s.broadphase == Broadphase::SortedSweep;
        world.reset();
        broadphase = makeBroadphase(s);
        world = std::make_unique<btCollisionWorld>(&dispatcher, broadphase.get(), &config);
        world->getPairCache()->setOverlapFilterCallback(&filter);
    }
    // Drops the sweep's narrow-phase pairs for which `gone` holds, with their algorithms.
    template <class Pred> void dropNarrowPairs(Pred gone) {
        for (auto it = narrow.begin(); it != narrow.end();) {
            if (gone(it->first, it->second)) {
                dropAlgorithm(it->second.pair, dispatcher);
                it = narrow.erase(it);
            } else {
                ++it;
            }
        }
    }
    void destroyBody(Collider& c) {
        auto* body = static_cast<btCollisionObject*>(c.m_body);
        if (sorted) {
            sweep.remove(c.m_sweepSlot);
            dropNarrowPairs([&c](const auto& key, const NarrowPair&) { return key.first == &c || key.second == &c; });
            delete static_cast<btBroadphaseProxy*>(c.m_proxy);
            c.m_proxy = nullptr;
        } else {
            world->removeCollisionObject(body);
        }
        delete body;
        delete static_cast<btCollisionShape*>(c.m_bodyShape);
        c.m_body = c.m_bodyShape = nullptr;
        c.m_inWorld = false;
        --inWorld;
    }
};

Physics::Physics(PhysicsSettings settings) : m_impl(std::make_unique<Impl>(settings)), m_settings(settings) {}

Physics::~Physics() {
    for (Collider* c : m_impl->colliders) {
        if (c->m_body) m_impl->destroyBody(*c);
        c->m_registered = false;
    }
}

bool Physics::configure(const PhysicsSettings& settings) {
    if (m_impl->inWorld > 0) return false;
    m_settings = settings;
    m_impl->overlaps.clear();
    m_impl->build(settings);
    return true;
}

void Physics::add(Collider& c) {
    if (c.m_registered) return;
    c.m_registered = true;
    m_impl->colliders.push_back(&c);
}

void Physics::remove(Collider& c) {
    if (!c.m_registered) return;
    if (c.m_body) {
        m_impl->destroyBody(c);
        ++c.m_epoch;
    }
    std::erase(m_impl->colliders, &c);
    // Its overlaps go silently (no contact end), and no pair may keep pointing at it.
    std::erase_if(m_impl->overlaps, [&c](const PairKey& p) { return p.a == &c || p.b == &c; });
    c.m_registered = false;
}

std::size_t Physics::overlappingPairs() const { return m_impl->overlaps.size(); }

namespace {

// A collider's first entry, or a change of shape, scale or turn: builds its Bullet body the
// first time, sizes the shape and takes the turn and the bounds' extent. A move alone skips this.
[[gnu::noinline]] void refit(Collider& c, btCollisionObject*& body, void*& bodyShape, glm::vec3 scale, glm::quat q,
                             bool& axisAligned, glm::vec3& extent) {
    const bool fresh = !body;
    if (fresh) {
        btCollisionShape* shape = nullptr;
        switch (c.shape()) {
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
        body = new btCollisionObject();
        body->setCollisionShape(shape);
        body->setUserPointer(&c);
        bodyShape = shape;
    }
    auto* shape = static_cast<btCollisionShape*>(bodyShape);
    switch (c.shape()) {
    case ColliderShape::Box:
        shape->setLocalScaling(btVector3(c.size.x * scale.x, c.size.y * scale.y, c.size.z * scale.z));
        break;
    case ColliderShape::Sphere: {
        const float s = std::max({scale.x, scale.y, scale.z}) * c.radius;
        shape->setLocalScaling(btVector3(s, s, s));
        break;
    }
    case ColliderShape::Capsule: {
        const float r = std::max(scale.x, scale.z) * c.radius;
        const float h = std::max(0.0f, c.height * scale.y - 2 * r);
        delete shape;
        shape = new btCapsuleShape(r, h);
        body->setCollisionShape(shape);
        bodyShape = shape;
        break;
    }
    }
    body->getWorldTransform().setRotation(btQuaternion(q.x, q.y, q.z, q.w));
    // Faces along the world axes: every row of the turn has a single non-zero entry.
    const btMatrix3x3& basis = body->getWorldTransform().getBasis();
    axisAligned = c.shape() == ColliderShape::Box;
    for (int r = 0; r < 3 && axisAligned; ++r)
        axisAligned = (basis[r].x() != 0.0f) + (basis[r].y() != 0.0f) + (basis[r].z() != 0.0f) == 1;
    // Every shape's bounds are its centre plus and minus an extent that depends on the turn and
    // the shape only; taken about the origin, it is that extent exactly.
    btVector3 lo, hi;
    shape->getAabb(btTransform(basis), lo, hi);
    extent = {hi.x(), hi.y(), hi.z()};
}

} // namespace

void Physics::syncCollider(Collider& c) {
    Impl& im = *m_impl;
    const Transform& t = c.gameObject().transform();
    const bool fresh = !c.m_body;
    c.m_seenWorldChanges = t.worldChanges();
    // A transform that only moved keeps its turn and scale: they are read, and compared with what
    // the body was given, only when they may have changed.
    const bool reshaped = fresh || !c.shapeAsLast();
    if (reshaped || t.poseChanges() != c.m_seenPoseChanges) {
        c.m_seenPoseChanges = t.poseChanges();
        const glm::vec3 scale = glm::abs(t.lossyScale());
        const glm::quat q = t.rotation();
        if (reshaped || !Collider::same(scale, c.m_lastScale) || !Collider::same(q, c.m_lastRotation)) {
            auto* body = static_cast<btCollisionObject*>(c.m_body);
            refit(c, body, c.m_bodyShape, scale, q, c.m_axisAligned, c.m_extent);
            c.m_body = body;
            c.m_inWorld = true;
            c.m_lastSize = c.size;
            c.m_lastRadius = c.radius;
            c.m_lastHeight = c.height;
            c.m_lastCenter = c.center;
            c.m_lastScale = scale;
            c.m_lastRotation = q;
        }
    }
    auto* body = static_cast<btCollisionObject*>(c.m_body);
    // (The position is the world matrix's offset column; reading it builds no matrix.)
    const glm::vec3 center = Collider::same(c.center, glm::vec3(0.0f))
                                 ? t.position()
                                 : glm::vec3(t.worldMatrix() * glm::vec4(c.center, 1.0f));
    c.m_boundsMin = center - c.m_extent;
    c.m_boundsMax = center + c.m_extent;
    if (im.sorted) {
        // The body's offset is only read by the narrow phase, which few pairs reach: it is written
        // there, when stale.
        c.m_lastOrigin = center;
        c.m_originStale = true;
        if (fresh) {
            c.m_proxy = new btBroadphaseProxy(btVector3(0, 0, 0), btVector3(0, 0, 0), body, 1, -1);
            c.m_sweepSlot = im.sweep.add(c.m_boundsMin, c.m_boundsMax, &c);
            ++im.inWorld;
        } else {
            im.sweep.move(c.m_sweepSlot, c.m_boundsMin, c.m_boundsMax);
            ++m_boundsUpdates;
        }
        return;
    }
    body->getWorldTransform().setOrigin(btVector3(center.x, center.y, center.z));
    if (fresh) {
        im.world->addCollisionObject(body);
        ++im.inWorld;
    }
    const bool inside = !fresh && glm::all(glm::greaterThanEqual(c.m_boundsMin, c.m_fatMin)) &&
                        glm::all(glm::lessThanEqual(c.m_boundsMax, c.m_fatMax));
    if (!inside) {
        // Enlarged on every side, and further ahead along the motion of the step before, when it
        // moved in that one too (a jump after a rest says nothing about where it goes next).
        glm::vec3 ahead(0.0f);
        if (!fresh && c.m_lastMoveStep + 1 == m_steps)
            ahead =
                glm::clamp((center - c.m_lastOrigin) * m_settings.lookahead, -m_settings.maxAhead, m_settings.maxAhead);
        c.m_fatMin = c.m_boundsMin - m_settings.margin + glm::min(ahead, glm::vec3(0.0f));
        c.m_fatMax = c.m_boundsMax + m_settings.margin + glm::max(ahead, glm::vec3(0.0f));
        if (!fresh) ++m_boundsUpdates;
    }
    c.m_lastOrigin = center;
    c.m_lastMoveStep = m_steps;
    // Handed over on every step it moves, changed or not: the tree keeps colliders that were
    // handed nothing for a while in its resting set, and moving one back costs more than this.
    im.broadphase->setAabb(body->getBroadphaseHandle(), btVector3(c.m_fatMin.x, c.m_fatMin.y, c.m_fatMin.z),
                           btVector3(c.m_fatMax.x, c.m_fatMax.y, c.m_fatMax.z), &im.dispatcher);
}

void Physics::sweepPairs() {
    Impl& im = *m_impl;
    // Exact bounds overlap: two boxes along the world axes touch, anything else asks the narrow
    // phase, through the same near callback Bullet's pair cache would use.
    im.sweep.forEachOverlap([&](void* ua, void* ub) {
        auto* a = static_cast<Collider*>(ua);
        auto* b = static_cast<Collider*>(ub);
        if (!mayTouch(a, b)) return;
        if (axisAlignedBoxes(*a, *b)) {
            im.dispatcher.alignedTouching.emplace_back(a, b);
            return;
        }
        if (b < a) std::swap(a, b);
        NarrowPair& p = im.narrow[{a, b}];
        if (!p.pair.m_pProxy0) {
            p.pair.m_pProxy0 = static_cast<btBroadphaseProxy*>(a->m_proxy);
            p.pair.m_pProxy1 = static_cast<btBroadphaseProxy*>(b->m_proxy);
        }
        p.seen = m_steps;
        for (Collider* side : {a, b}) {
            if (!side->m_originStale) continue;
            const glm::vec3 o = side->m_lastOrigin;
            static_cast<btCollisionObject*>(side->m_body)->getWorldTransform().setOrigin(btVector3(o.x, o.y, o.z));
            side->m_originStale = false;
        }
        btCollisionDispatcher::defaultNearCallback(p.pair, im.dispatcher, im.world->getDispatchInfo());
    });
    // Pairs not found this step have separated: their contact points go with their algorithm.
    im.dropNarrowPairs([this](const auto&, const NarrowPair& p) { return p.seen != m_steps; });
}

void Physics::step() {
    Impl& im = *m_impl;
    ++m_steps;
    // Bring the collision world in line with the scene: colliders that are on and active join
    // with their current pose, the others leave (and any overlap of theirs is forgotten silently).
    for (Collider* c : im.colliders) {
        if (!c->enabled() || !c->gameObject().activeInHierarchy()) {
            if (c->m_body) {
                im.destroyBody(*c);
                ++c->m_epoch;
            }
            continue;
        }
        // A collider whose transform and shape did not change keeps what it was given: resting
        // ones cost this test and nothing else.
        if (c->m_inWorld && c->gameObject().transform().worldChanges() == c->m_seenWorldChanges && c->shapeAsLast())
            continue;
        syncCollider(*c);
    }
    im.dispatcher.alignedTouching.clear();
    if (im.sorted) {
        sweepPairs();
    } else {
        // Bounds were handed over above, only where they changed; the world's own pass would
        // recompute and hand over every collider's.
        im.broadphase->calculateOverlappingPairs(&im.dispatcher);
        im.dispatcher.dispatchAllCollisionPairs(im.broadphase->getOverlappingPairCache(), im.world->getDispatchInfo(),
                                                &im.dispatcher);
    }

    std::vector<PairKey> current;
    auto touch = [&current](Collider* a, Collider* b) {
        if (!a || !b) return;
        if (a->gameObject().id() > b->gameObject().id() || (a->gameObject().id() == b->gameObject().id() && a > b))
            std::swap(a, b);
        current.push_back(
            PairKey{a, b, a->m_epoch, b->m_epoch, a->gameObject().id(), b->gameObject().id(), a->order(), b->order()});
    };
    const int n = im.dispatcher.getNumManifolds();
    for (int i = 0; i < n; ++i) {
        btPersistentManifold* m = im.dispatcher.getManifoldByIndexInternal(i);
        bool touching = false;
        for (int k = 0; k < m->getNumContacts() && !touching; ++k)
            touching = m->getContactPoint(k).getDistance() <= 0.0f;
        if (touching)
            touch(static_cast<Collider*>(m->getBody0()->getUserPointer()),
                  static_cast<Collider*>(m->getBody1()->getUserPointer()));
    }
    for (auto [a, b] : im.dispatcher.alignedTouching)
        touch(a, b);
    std::sort(current.begin(), current.end());
    current.erase(std::unique(current.begin(), current.end()), current.end());

    // Ends: pairs of the last step that no longer overlap while both colliders are still in the
    // world with the same epoch. A collider that left in between sends nothing.
    std::vector<PairKey> ended;
    std::set_difference(im.overlaps.begin(), im.overlaps.end(), current.begin(), current.end(),
                        std::back_inserter(ended));
    std::erase_if(ended, [](const PairKey& p) {
        return p.a->m_epoch != p.epochA || p.b->m_epoch != p.epochB || !p.a->m_body || !p.b->m_body;
    });
    std::vector<PairKey> began;
    std::set_difference(current.begin(), current.end(), im.overlaps.begin(), im.overlaps.end(),
                        std::back_inserter(began));
    im.overlaps = std::move(current);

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

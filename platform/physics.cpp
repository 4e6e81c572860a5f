#include "platform/physics.h"

#include "platform/game_object.h"
#include "platform/sorted_sweep.h"
#include "platform/systems.h"

#include <algorithm>
#include <btBulletCollisionCommon.h>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <tuple>
#include <unordered_map>

namespace eng {

namespace {
// The sweep and Bullet name a shape by its slot; the sweep keeps null for a removed box.
void* userOf(std::uint32_t slot) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(slot) + 1); }
std::uint32_t slotOf(const void* user) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(user) - 1);
}
std::uint64_t pairOf(std::uint32_t a, std::uint32_t b) { return (static_cast<std::uint64_t>(a) << 32) | b; }

// A pair the sweep sends to the narrow phase keeps Bullet's algorithm (and with it the contact
// points) from step to step, until its bounds separate.
struct NarrowPair {
    btBroadphasePair pair;
    std::uint64_t seen = 0; // the last step that found it
};

void dropAlgorithm(btBroadphasePair& pair, btCollisionDispatcher& dispatcher) {
    if (!pair.m_algorithm) return;
    pair.m_algorithm->~btCollisionAlgorithm();
    dispatcher.freeCollisionAlgorithm(pair.m_algorithm);
    pair.m_algorithm = nullptr;
}
} // namespace

// Bullet's side of every shape, owned here: its collision object and shape, and the proxy its
// narrow-phase pairs name it by.
struct Physics::Bullet {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDispatcherInfo info;
    std::unordered_map<std::uint64_t, NarrowPair> narrow; // by (lower slot, higher slot)
    std::vector<std::unique_ptr<btCollisionObject>> object;
    std::vector<std::unique_ptr<btCollisionShape>> shape;
    std::vector<std::unique_ptr<btBroadphaseProxy>> proxy;
    ~Bullet() {
        for (auto& [key, p] : narrow)
            dropAlgorithm(p.pair, dispatcher);
    }
    // Drops the narrow-phase pairs for which `gone` holds, with their algorithms.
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
};

Physics::Physics() : m_bullet(std::make_unique<Bullet>()) {}

Physics::~Physics() {
    for (std::uint32_t s = 0; s < m_mirror.size(); ++s) {
        if (!m_used[s]) continue;
        if (Collider* c = m_mirror[s].collider) {
            unlinkFromTransform(s);
            c->m_id = {};
        }
    }
}

ShapeId Physics::create(const ShapeDesc& desc) {
    std::uint32_t slot;
    if (!m_free.empty()) {
        slot = m_free.back();
        m_free.pop_back();
    } else {
        slot = static_cast<std::uint32_t>(m_generation.size());
        m_generation.push_back(0);
        m_used.push_back(0);
        m_place.emplace_back();
        m_info.emplace_back();
        m_mirror.emplace_back();
        m_recheck.push_back(0);
        m_moves.grow();
        m_placed.push_back(0);
        m_bullet->object.emplace_back();
        m_bullet->shape.emplace_back();
        m_bullet->proxy.emplace_back();
    }
    m_used[slot] = 1;
    m_place[slot] = {};
    Info& info = m_info[slot];
    info = {};
    info.object = desc.object;
    info.order = desc.order;
    info.owner = desc.owner;
    info.kind = desc.kind;
    info.trigger = desc.trigger;
    m_mirror[slot] = {};
    m_recheck[slot] = 0;
    m_moves.next[slot] = MoveList::kNone;
    return {slot, m_generation[slot]};
}

void Physics::leave(ShapeId id) {
    const std::uint32_t s = id.index;
    Place& where = m_place[s];
    if (!where.inWorld) return;
    m_sweep.remove(where.sweepSlot);
    m_bullet->dropNarrowPairs([s](std::uint64_t key, const NarrowPair&) {
        return static_cast<std::uint32_t>(key >> 32) == s || static_cast<std::uint32_t>(key) == s;
    });
    where.inWorld = false;
    where.atPosition = false;
    // Its overlaps go silently (no contact end).
    std::erase_if(m_overlaps, [s](const PairKey& p) { return p.a.index == s || p.b.index == s; });
}

void Physics::destroy(ShapeId id) {
    if (!alive(id)) return;
    const std::uint32_t s = id.index;
    leave(id);
    Bullet& bt = *m_bullet;
    bt.proxy[s].reset();
    bt.object[s].reset();
    bt.shape[s].reset();
    m_moves.drop(s);
    m_used[s] = 0;
    ++m_generation[s];
    m_info[s] = {};
    m_place[s] = {};
    m_mirror[s] = {};
    m_free.push_back(s);
}

void Physics::fit(ShapeId id, const ShapeFit& f) {
    const std::uint32_t s = id.index;
    Bullet& bt = *m_bullet;
    Info& info = m_info[s];
    auto& object = bt.object[s];
    auto& shape = bt.shape[s];
    if (!object) {
        switch (info.kind) {
        case ColliderShape::Box:
            shape = std::make_unique<btBoxShape>(btVector3(0.5f, 0.5f, 0.5f));
            break;
        case ColliderShape::Sphere:
            shape = std::make_unique<btSphereShape>(1.0f);
            break;
        case ColliderShape::Capsule:
            shape = std::make_unique<btCapsuleShape>(1.0f, 2.0f);
            break;
        }
        object = std::make_unique<btCollisionObject>();
        object->setCollisionShape(shape.get());
        object->setUserPointer(userOf(s));
        bt.proxy[s] = std::make_unique<btBroadphaseProxy>(btVector3(0, 0, 0), btVector3(0, 0, 0), object.get(), 1, -1);
    }
    const glm::vec3 scale = f.scale;
    switch (info.kind) {
    case ColliderShape::Box:
        shape->setLocalScaling(btVector3(f.size.x * scale.x, f.size.y * scale.y, f.size.z * scale.z));
        break;
    case ColliderShape::Sphere: {
        const float r = std::max({scale.x, scale.y, scale.z}) * f.radius;
        shape->setLocalScaling(btVector3(r, r, r));
        break;
    }
    case ColliderShape::Capsule: {
        const float r = std::max(scale.x, scale.z) * f.radius;
        const float h = std::max(0.0f, f.height * scale.y - 2 * r);
        shape = std::make_unique<btCapsuleShape>(r, h);
        object->setCollisionShape(shape.get());
        break;
    }
    }
    const glm::quat q = f.turn;
    object->getWorldTransform().setRotation(btQuaternion(q.x, q.y, q.z, q.w));
    // Faces along the world axes: every row of the turn has a single non-zero entry.
    const btMatrix3x3& basis = object->getWorldTransform().getBasis();
    bool aligned = info.kind == ColliderShape::Box;
    for (int r = 0; r < 3 && aligned; ++r)
        aligned = (basis[r].x() != 0.0f) + (basis[r].y() != 0.0f) + (basis[r].z() != 0.0f) == 1;
    info.axisAligned = aligned;
    // Every shape's bounds are its centre plus and minus an extent that depends on the turn and
    // the shape only; taken about the origin, it is that extent exactly.
    btVector3 lo, hi;
    shape->getAabb(btTransform(basis), lo, hi);
    m_place[s].extent = {hi.x(), hi.y(), hi.z()};
}

void Physics::place(ShapeId id, glm::vec3 centre) { placeSlot(id.index, centre); }

void Physics::enter(std::uint32_t s) {
    Place& p = m_place[s];
    p.sweepSlot = m_sweep.add(p.origin - p.extent, p.origin + p.extent, userOf(s));
    p.inWorld = true;
}

void Physics::add(Collider& c) {
    if (c.m_id) return;
    const ShapeId id = create(
        {.kind = c.shape(), .trigger = c.isTrigger, .object = c.gameObject().id(), .order = c.order(), .owner = &c});
    c.m_id = id;
    Transform& t = c.gameObject().transform();
    Mirror& m = m_mirror[id.index];
    m.collider = &c;
    m.transform = &t;
    m_moves.next[id.index] = t.firstShape();
    t.linkShapes(&m_moves, id.index);
    queue(c);
}

void Physics::unlinkFromTransform(std::uint32_t slot) {
    Transform* t = m_mirror[slot].transform;
    if (!t) return;
    std::uint32_t first = t->firstShape();
    if (first == slot) {
        first = m_moves.next[slot];
    } else {
        for (std::uint32_t s = first; s != MoveList::kNone; s = m_moves.next[s])
            if (m_moves.next[s] == slot) {
                m_moves.next[s] = m_moves.next[slot];
                break;
            }
    }
    t->linkShapes(&m_moves, first);
    m_moves.next[slot] = MoveList::kNone;
}

void Physics::remove(Collider& c) {
    if (!c.m_id) return;
    unlinkFromTransform(c.m_id.index);
    destroy(c.m_id);
    c.m_id = {};
}

void Physics::syncCollider(std::uint32_t s) {
    Mirror& m = m_mirror[s];
    const Collider& c = *m.collider;
    const Transform& t = *m.transform;
    const ShapeId id{s, m_generation[s]};
    Info& info = m_info[s];
    Place& where = m_place[s];
    const bool fresh = !where.inWorld;
    // (The position is the world matrix's offset column; reading it builds no matrix.)
    // A centre of +0 bit for bit is the position itself.
    const bool atOrigin = c.center.x == 0.0f && c.center.y == 0.0f && c.center.z == 0.0f && !std::signbit(c.center.x) &&
                          !std::signbit(c.center.y) && !std::signbit(c.center.z);
    auto centre = [&] { return atOrigin ? t.position() : glm::vec3(t.worldMatrix() * glm::vec4(c.center, 1.0f)); };
    // A collider whose transform only moved keeps its turn and scale, and one that did not change
    // at all keeps what it was given.
    if (!fresh && t.poseChanges() == m.seenPoseChanges && shapeAsLast(c, m)) {
        if (t.worldChanges() == m.seenWorldChanges) return;
        m.seenWorldChanges = t.worldChanges();
        info.trigger = c.isTrigger;
        placeSlot(s, centre());
        return;
    }
    m.seenWorldChanges = t.worldChanges();
    info.trigger = c.isTrigger;
    // The turn and scale are read, and compared with what the shape was given, only when they may
    // have changed.
    const bool reshaped = fresh || !shapeAsLast(c, m);
    if (reshaped || t.poseChanges() != m.seenPoseChanges) {
        m.seenPoseChanges = t.poseChanges();
        const glm::vec3 scale = glm::abs(t.lossyScale());
        const glm::quat q = t.rotation();
        if (reshaped || !same(scale, m.lastScale) || !same(q, m.lastRotation)) {
            fit(id, {.size = c.size, .radius = c.radius, .height = c.height, .scale = scale, .turn = q});
            m.lastSize = c.size;
            m.lastRadius = c.radius;
            m.lastHeight = c.height;
            m.lastCenter = c.center;
            m.lastScale = scale;
            m.lastRotation = q;
        }
    }
    placeSlot(s, centre());
    where.atPosition = atOrigin;
}

inline void Physics::syncMove(std::uint32_t s) {
    // Pushed by its transform alone: the collider's switches and fields are as the last step
    // found them, so only the transform is read. A turn or scale goes the full way.
    Mirror& m = m_mirror[s];
    const Place& where = m_place[s];
    if (!where.inWorld) return;
    const Transform& t = *m.transform;
    if (t.poseChanges() != m.seenPoseChanges) {
        syncCollider(s);
        return;
    }
    if (t.worldChanges() == m.seenWorldChanges) return;
    m.seenWorldChanges = t.worldChanges();
    placeSlot(s, where.atPosition ? t.position() : glm::vec3(t.worldMatrix() * glm::vec4(m.lastCenter, 1.0f)));
}

void Physics::syncMoved() {
    // Colliders that are on and active join with their current pose, the others leave (and any
    // overlap of theirs is forgotten silently). Only what was pushed since the last step is seen;
    // nothing read here pushes more.
    for (std::uint32_t i = 0; i < m_moves.count; ++i) {
        const std::uint32_t s = m_moves.moved[i];
        m_moves.listed[s] = 0;
        const Collider* c = m_mirror[s].collider;
        if (!c) continue;
        if (!m_recheck[s]) {
            syncMove(s);
            continue;
        }
        m_recheck[s] = 0;
        if (!c->enabled() || !c->gameObject().activeInHierarchy()) {
            leave({s, m_generation[s]});
            continue;
        }
        syncCollider(s);
    }
    m_moves.count = 0;
}

void Physics::sweepPlaced() {
    // The boxes of the shapes that Followers placed for this step, from where they were left
    // (a shape placed otherwise since then has its box already; one that left the world or
    // ended since is not listed for this step any more, or is out of the sweep).
    if (m_placedCount == 0) return;
    const auto next = static_cast<std::uint32_t>(m_steps + 1);
    Place* const place = m_place.data();
    const std::uint32_t* const placed = m_placed.data();
    const std::uint32_t n = m_placedCount;
    std::uint64_t counted = 0;
    m_sweep.withMover([&](auto mover) {
        for (std::uint32_t i = 0; i < n; ++i) {
            Place& p = place[placed[i]];
            if (p.placedFor != next || !p.inWorld) continue;
            p.originStale = true;
            mover.move(p.sweepSlot, p.origin - p.extent, p.origin + p.extent);
            if (p.counted != next) {
                p.counted = next;
                ++counted;
            }
        }
    });
    m_boundsUpdates += counted;
    m_placedCount = 0;
}

void Physics::touch(std::uint32_t a, std::uint32_t b) {
    const Info& ia = m_info[a];
    const Info& ib = m_info[b];
    if (ia.object > ib.object || (ia.object == ib.object && a > b)) {
        m_current.push_back(
            PairKey{ib.object, ia.object, ib.order, ia.order, {b, m_generation[b]}, {a, m_generation[a]}});
        return;
    }
    m_current.push_back(PairKey{ia.object, ib.object, ia.order, ib.order, {a, m_generation[a]}, {b, m_generation[b]}});
}

void Physics::sweepPairs() {
    Bullet& bt = *m_bullet;
    // Exact bounds overlap: two boxes along the world axes touch, anything else asks the narrow
    // phase.
    m_sweep.forEachOverlap([&](void* ua, void* ub) {
        std::uint32_t a = slotOf(ua);
        std::uint32_t b = slotOf(ub);
        const Info& ia = m_info[a];
        const Info& ib = m_info[b];
        // Only pairs with at least one trigger, on two different objects, are tested.
        if (!(ia.trigger || ib.trigger) || ia.object == ib.object) return;
        if (ia.axisAligned && ib.axisAligned) {
            touch(a, b);
            return;
        }
        if (b < a) std::swap(a, b);
        NarrowPair& p = bt.narrow[pairOf(a, b)];
        if (!p.pair.m_pProxy0) {
            p.pair.m_pProxy0 = bt.proxy[a].get();
            p.pair.m_pProxy1 = bt.proxy[b].get();
        }
        p.seen = m_steps;
        for (std::uint32_t side : {a, b}) {
            Place& where = m_place[side];
            if (!where.originStale) continue;
            const glm::vec3 o = where.origin;
            bt.object[side]->getWorldTransform().setOrigin(btVector3(o.x, o.y, o.z));
            where.originStale = false;
        }
        btCollisionDispatcher::defaultNearCallback(p.pair, bt.dispatcher, bt.info);
    });
    // Pairs not found this step have separated: their contact points go with their algorithm.
    bt.dropNarrowPairs([this](std::uint64_t, const NarrowPair& p) { return p.seen != m_steps; });
}

void Physics::step() {
    syncMoved(); // places for step m_steps + 1, as follow() does between steps
    sweepPlaced();
    ++m_steps;
    m_current.clear();
    sweepPairs();
    Bullet& bt = *m_bullet;
    const int n = bt.dispatcher.getNumManifolds();
    for (int i = 0; i < n; ++i) {
        btPersistentManifold* m = bt.dispatcher.getManifoldByIndexInternal(i);
        bool touching = false;
        for (int k = 0; k < m->getNumContacts() && !touching; ++k)
            touching = m->getContactPoint(k).getDistance() <= 0.0f;
        if (touching) touch(slotOf(m->getBody0()->getUserPointer()), slotOf(m->getBody1()->getUserPointer()));
    }
    std::sort(m_current.begin(), m_current.end());
    m_current.erase(std::unique(m_current.begin(), m_current.end()), m_current.end());

    // Ends: pairs of the last step that no longer overlap. A shape that left in between took its
    // pairs with it and sends nothing.
    m_ended.clear();
    m_began.clear();
    std::set_difference(m_overlaps.begin(), m_overlaps.end(), m_current.begin(), m_current.end(),
                        std::back_inserter(m_ended));
    std::set_difference(m_current.begin(), m_current.end(), m_overlaps.begin(), m_overlaps.end(),
                        std::back_inserter(m_began));
    std::swap(m_overlaps, m_current);

    for (const PairKey& p : m_ended)
        m_events.push_back(ShapeEvent{p.a, p.b, false});
    for (const PairKey& p : m_began)
        m_events.push_back(ShapeEvent{p.a, p.b, true});
}

Collider::~Collider() {
    if (m_id) systems().physics->remove(*this);
}

void Collider::awake() { systems().physics->add(*this); }

void Collider::onEnable() { systems().physics->queue(*this); }

void Collider::onDisable() { systems().physics->queue(*this); }

void Collider::changed() { systems().physics->queue(*this); }

void Collider::onDestroy() { systems().physics->remove(*this); }

} // namespace eng

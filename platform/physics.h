#pragma once
// Trigger contacts between shapes, found by a sorted sweep over their exact world bounds
// (platform/sorted_sweep.h) and decided by Bullet's narrow phase (no dynamics). A pair of shapes
// in the world produces contacts when at least one is a trigger and they belong to different
// objects. A step records its contact ends, then its new contacts, each list in (lower object
// id, higher object id, then the two shapes' component order) order. A shape that leaves the
// world records no contact end.
//
// The physics owns its shapes: centre, extent, the Bullet objects, the sweep box and the owner
// live in its own arrays, named by a generational ShapeId. The shape API below works without any
// scene object. Colliders are the scene's side: a Collider keeps its authored fields and its
// id; while its object is active and it is enabled, the step gives its shape the collider's pose.
// A transform that moves pushes its shapes onto the move list, and a step touches only those.
// A mover that sets many world positions in a row (the chain's follow pass) hands them over
// instead (Transform::updatePosition with a hand-over, then follow(), or a Follower's follow() for
// a whole run): the transform's first shape, when it is in the world and its collider sits at the
// transform's position, is placed at once, in the physics' own arrays, and listed for the step,
// which only writes its sweep box (once for all the moves before it); any other shape is pushed
// as the transform would have. A Follower only borrows the arrays for the length of a run.
// Contact events name shapes; the World turns them back into colliders when it delivers them.
#include "platform/component.h"
#include "platform/move_list.h"
#include "platform/sorted_sweep.h"
#include "platform/transform.h"

#include <cstdint>
#include <cstring>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <utility>
#include <vector>

namespace eng {

enum class ColliderShape : std::uint8_t { Box, Sphere, Capsule };

// A shape's name: its slot in the physics arrays and that slot's generation, so that an id kept
// past its shape's end names nothing.
struct ShapeId {
    static constexpr std::uint32_t kNone = ~0u;
    std::uint32_t index = kNone;
    std::uint32_t generation = 0;
    explicit operator bool() const { return index != kNone; }
    friend bool operator==(ShapeId, ShapeId) = default;
};

// What a new shape is and whom it belongs to. `object` and `order` fix where its pairs come in
// a step's event lists; two shapes of one object never touch each other.
struct ShapeDesc {
    ColliderShape kind = ColliderShape::Box;
    bool trigger = false;
    std::uint64_t object = 0; // the owner's object id
    std::uint64_t order = 0;  // the owner's component order
    void* owner = nullptr;    // handed back by owner(); the physics never reads it
};

// A shape's geometry in world units before its centre is placed: the authored size (box: full
// extents), radius and height (capsule, along local y), the world scale and turn.
struct ShapeFit {
    glm::vec3 size{1.0f};
    float radius = 0.5f;
    float height = 2.0f;
    glm::vec3 scale{1.0f};
    glm::quat turn{1.0f, 0.0f, 0.0f, 0.0f};
};

// One pair's contact or contact end, by shape; a is the side with the lower object id.
struct ShapeEvent {
    ShapeId a, b;
    bool enter = true; // false: the contact ended
};

class Collider : public Component {
public:
    ~Collider() override;
    bool isTrigger = false;
    glm::vec3 center{0.0f};
    glm::vec3 size{1.0f}; // box: full extents
    float radius = 0.5f;  // sphere, capsule
    float height = 2.0f;  // capsule, along local y

    ColliderShape shape() const { return m_shape; }
    // Its shape in the physics while registered (empty otherwise).
    ShapeId id() const { return m_id; }
    // The authored fields are read when the collider enters the world, when it is switched on or
    // off and when this is called: after writing them on a collider in the world, call it for the
    // next step to see them. (Moves, turns and scaling of its transform are seen by themselves.)
    void changed();
    void awake() override;
    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;

protected:
    explicit Collider(ColliderShape s) : m_shape(s) {}

private:
    friend class Physics;
    ColliderShape m_shape;
    ShapeId m_id;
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

// A contact event turned back into colliders (World::takeContacts). Handles, because a handler of
// an earlier event may destroy either side.
struct ContactEvent {
    Ref<Collider> a, b;
    bool enter = true; // false: the contact ended
};

class Physics {
    struct Place;

public:
    Physics();
    ~Physics();
    Physics(const Physics&) = delete;
    Physics& operator=(const Physics&) = delete;

    // Shapes. A new shape is out of the world until placed; fit() before the first place().
    ShapeId create(const ShapeDesc& desc);
    // Ends a shape silently (no contact end); its id names nothing from then on.
    void destroy(ShapeId id);
    bool alive(ShapeId id) const {
        return id.index < m_generation.size() && m_generation[id.index] == id.generation && m_used[id.index];
    }
    void setTrigger(ShapeId id, bool trigger) { m_info[id.index].trigger = trigger; }
    // Sizes and turns the shape (its Bullet objects are made on the first call).
    void fit(ShapeId id, const ShapeFit& fit);
    // Puts the shape's centre at `centre`: enters the world the first time, or after leave().
    void place(ShapeId id, glm::vec3 centre);
    // Out of the world, silently, keeping its id; place() brings it back as a newcomer.
    void leave(ShapeId id);
    bool inWorld(ShapeId id) const { return m_place[id.index].inWorld; }
    void* owner(ShapeId id) const { return m_info[id.index].owner; }
    // The exact world bounds: the centre at the last place(), plus and minus the extent (the
    // bounds the sweep was given, unless fit() came after that place()).
    glm::vec3 boundsMin(ShapeId id) const { return m_place[id.index].origin - m_place[id.index].extent; }
    glm::vec3 boundsMax(ShapeId id) const { return m_place[id.index].origin + m_place[id.index].extent; }
    // Half the exact bounds' size, for the shape's last fit.
    glm::vec3 extent(ShapeId id) const { return m_place[id.index].extent; }
    // The touching pairs of the last step, in delivery order.
    std::vector<std::pair<ShapeId, ShapeId>> overlaps() const {
        std::vector<std::pair<ShapeId, ShapeId>> out;
        out.reserve(m_overlaps.size());
        for (const PairKey& p : m_overlaps)
            out.emplace_back(p.a, p.b);
        return out;
    }

    // Brings colliders on the move list in line with their scene, then tests the overlaps and
    // appends the step's ends, then its new contacts.
    void step();
    // The events recorded since the last call, oldest first.
    [[nodiscard]] std::vector<ShapeEvent> takeEvents() { return std::exchange(m_events, {}); }
    std::size_t overlappingPairs() const { return m_overlaps.size(); }
    // Shapes whose bounds the sweep was given again (their first entry not counted), since the
    // world started: every step in which they moved.
    std::uint64_t boundsUpdates() const { return m_boundsUpdates; }
    std::uint64_t steps() const { return m_steps; }

    // The scene's side. add() gives a collider its shape (out of the world until the next step);
    // remove() ends it silently. queue() has the next step look at the collider again.
    void add(Collider& c);
    void remove(Collider& c);
    void queue(const Collider& c) {
        if (!c.m_id) return;
        m_recheck[c.m_id.index] = 1;
        m_moves.pushOne(c.m_id.index);
    }
    MoveList& moves() { return m_moves; }
    // `t`'s world position has just become `position` through Transform::updatePosition with a
    // hand-over, and its shapes were not pushed: its first shape, when in the world with its
    // collider at the transform's position (centre +0), is placed there now, as the next step
    // would place it (the step gives the sweep its box); the others are pushed. A later change of
    // the transform pushes them all as usual, so the step still reads whatever comes after.
    void follow(const Transform& t, glm::vec3 position) { Follower(*this).follow(t, position); }

    // follow() for many hand-overs in a row (the chain's follow pass), with what placing reads of
    // the physics taken once. Make one, hand it every move, and let it go before anything else
    // touches the physics: it is valid until a shape is created, destroyed or placed otherwise,
    // or the physics steps. (A shape that follow() places is always in the world already.)
    class Follower {
    public:
        explicit Follower(Physics& p)
            : m_physics(p), m_place(p.m_place.data()), m_next(p.m_moves.next.data()), m_placed(p.m_placed.data()),
              m_placedCount(p.m_placedCount), m_room(static_cast<std::uint32_t>(p.m_placed.size())),
              m_step(static_cast<std::uint32_t>(p.m_steps + 1)) {}
        Follower(const Follower&) = delete;
        Follower& operator=(const Follower&) = delete;
        ~Follower() { m_physics.m_placedCount = m_placedCount; }

        [[gnu::always_inline]] void follow(const Transform& t, glm::vec3 position) {
            const std::uint32_t first = t.firstShape();
            Place& p = m_place[first];
            if (p.atPosition) {
                // As placeSlot() places a shape in the world, but for the sweep box: the step
                // writes that, once for all the moves before it.
                p.origin = position;
                if (p.placedFor != m_step) {
                    p.placedFor = m_step;
                    // Each slot is listed once a step, but a slot ended and taken again is a new
                    // shape: should the list run full that way, the step places the rest.
                    if (m_placedCount < m_room)
                        m_placed[m_placedCount++] = first;
                    else
                        m_physics.m_moves.pushOne(first);
                }
            } else {
                m_physics.m_moves.pushOne(first);
            }
            // A transform with more shapes is rare: those the step places. (A loop here with
            // the placing in it keeps the mover's running values out of registers.)
            for (std::uint32_t s = m_next[first]; s != MoveList::kNone; s = m_next[s])
                m_physics.m_moves.pushOne(s);
        }

    private:
        Physics& m_physics;
        Place* m_place;
        const std::uint32_t* m_next;
        std::uint32_t* m_placed;
        std::uint32_t m_placedCount, m_room;
        std::uint32_t m_step; // the step the shapes are placed for
    };

private:
    struct Bullet;
    // What placing a shape reads and writes, and nothing else: a move touches one of these and
    // its sweep box.
    struct Place {
        glm::vec3 origin{0.0f}; // the centre at the last place()
        glm::vec3 extent{0.0f}; // half the exact bounds' size, for the last turn and fit
        std::uint32_t sweepSlot = 0;
        std::uint32_t counted = 0; // the step whose bounds updates last counted this shape
        // The step for which a Follower placed the shape and listed it in m_placed, so that the
        // step gives the sweep its box.
        std::uint32_t placedFor = 0;
        bool inWorld = false;
        bool originStale = false; // the Bullet object's offset lags `origin`
        bool atPosition = false;  // in the world, its collider's centre at its transform's position
    };
    // What the step reads for every shape it meets in the sweep, apart from the bounds.
    struct Info {
        std::uint64_t object = 0, order = 0;
        void* owner = nullptr;
        ColliderShape kind = ColliderShape::Box;
        bool trigger = false;
        bool axisAligned = false; // a box whose faces lie along the world axes
    };
    // The scene's side of a shape: what its collider and transform were when last mirrored, so
    // that a collider that did not change costs nothing.
    struct Mirror {
        Collider* collider = nullptr; // null: a shape made through create()
        Transform* transform = nullptr;
        std::uint32_t seenWorldChanges = 0, seenPoseChanges = 0;
        glm::vec3 lastCenter{0.0f}, lastSize{0.0f};
        float lastRadius = 0.0f, lastHeight = 0.0f;
        glm::vec3 lastScale{0.0f};
        glm::quat lastRotation{1.0f, 0.0f, 0.0f, 0.0f};
    };
    // A touching pair as the step delivers it. Keys sort in delivery order: by the lower object
    // id, then the other's, then the two shapes' component order; the ids only break ties.
    struct PairKey {
        std::uint64_t objA, objB, orderA, orderB;
        ShapeId a, b;
        bool operator==(const PairKey& o) const { return a == o.a && b == o.b; }
        // Inline: the step sorts and compares its pairs by this every time.
        bool operator<(const PairKey& y) const {
            if (objA != y.objA) return objA < y.objA;
            if (objB != y.objB) return objB < y.objB;
            if (orderA != y.orderA) return orderA < y.orderA;
            if (orderB != y.orderB) return orderB < y.orderB;
            if (a.index != y.a.index) return a.index < y.a.index;
            if (a.generation != y.a.generation) return a.generation < y.a.generation;
            if (b.index != y.b.index) return b.index < y.b.index;
            return b.generation < y.b.generation;
        }
    };

    // Bit for bit: a value that did not change compares equal even when it is NaN.
    template <class T> static bool same(const T& a, const T& b) { return std::memcmp(&a, &b, sizeof(T)) == 0; }
    static bool shapeAsLast(const Collider& c, const Mirror& m) {
        return same(c.center, m.lastCenter) && same(c.size, m.lastSize) && same(c.radius, m.lastRadius) &&
               same(c.height, m.lastHeight);
    }
    void syncMoved();
    void sweepPlaced();
    void syncCollider(std::uint32_t slot);
    [[gnu::always_inline]] void syncMove(std::uint32_t slot);
    [[gnu::always_inline]] void placeSlot(std::uint32_t s, glm::vec3 centre) {
        Place& p = m_place[s];
        // The Bullet object's offset is only read by the narrow phase, which few pairs reach: it
        // is written there, when stale.
        p.origin = centre;
        p.originStale = true;
        if (!p.inWorld) {
            enter(s);
            return;
        }
        m_sweep.move(p.sweepSlot, centre - p.extent, centre + p.extent);
        // Counted once for the step it is placed for, however often it moves before that step.
        const auto next = static_cast<std::uint32_t>(m_steps + 1);
        if (p.counted != next) {
            p.counted = next;
            ++m_boundsUpdates;
        }
    }
    // Puts a shape placed for the first time (or after leave()) in the sweep.
    void enter(std::uint32_t s);
    void sweepPairs();
    void touch(std::uint32_t a, std::uint32_t b);
    void unlinkFromTransform(std::uint32_t slot);

    // Per slot.
    std::vector<std::uint32_t> m_generation;
    std::vector<std::uint8_t> m_used;
    std::vector<Place> m_place;
    std::vector<Info> m_info;
    std::vector<Mirror> m_mirror;
    // Per slot: the collider's switches or authored fields may have changed since the last step,
    // so the step reads them (a slot pushed by its transform alone needs only the transform).
    std::vector<std::uint8_t> m_recheck;
    std::vector<std::uint32_t> m_free;
    MoveList m_moves;
    // Shapes a Follower placed since the last step, each once: the step writes their sweep boxes.
    // Room for every slot.
    std::vector<std::uint32_t> m_placed;
    std::uint32_t m_placedCount = 0;

    SortedSweep m_sweep;
    std::unique_ptr<Bullet> m_bullet;                 // the Bullet objects and the narrow-phase pairs
    std::vector<PairKey> m_overlaps;                  // from the previous step, in delivery order
    std::vector<PairKey> m_current, m_ended, m_began; // reused by every step
    std::vector<ShapeEvent> m_events;
    std::uint64_t m_boundsUpdates = 0;
    std::uint64_t m_steps = 0;
};

} // namespace eng

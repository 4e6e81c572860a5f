#pragma once
// The pose of a scene object: local position, rotation and scale relative to its parent.
// Coordinates: +x right, +y up, +z forward (left-handed).
//
// World-space values are cached. Changing a local value marks this transform and its whole
// subtree stale (a subtree that is already stale is not walked again); the next read of a world
// value rebuilds the chain up to the nearest fresh ancestor. Reads are therefore cheap wherever
// nothing moved, and a child read right after its parent moved sees the parent's new pose.
#include "platform/move_list.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <vector>

namespace eng {

class GameObject;

class Transform {
public:
    explicit Transform(GameObject& owner) : m_owner(&owner) {}
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    GameObject& gameObject() const { return *m_owner; }

    glm::vec3 localPosition() const { return m_localPosition; }
    void setLocalPosition(glm::vec3 p) {
        if (sameVector(p, m_localPosition)) return;
        m_localPosition = p;
        positionChanged();
    }
    glm::quat localRotation() const { return m_localRotation; }
    void setLocalRotation(glm::quat q); // normalised on the way in
    glm::vec3 localScale() const { return m_localScale; }
    void setLocalScale(glm::vec3 s);

    // World position. Needs only the parent's matrix; this object's own stays stale until read.
    glm::vec3 position() const {
        if (!m_parentTransform) return m_localPosition;
        const glm::mat4& m = m_parentTransform->worldMatrix();
        if (m_parentTransform->m_worldIsOffset) return m_localPosition + glm::vec3(m[3]);
        return glm::vec3(m * glm::vec4(m_localPosition, 1.0f));
    }
    void setPosition(glm::vec3 world) {
        if (!m_parentTransform) {
            setLocalPosition(world);
            return;
        }
        const glm::mat4& m = m_parentTransform->worldMatrix();
        if (m_parentTransform->m_worldIsOffset) {
            setLocalPosition(world - glm::vec3(m[3]));
            return;
        }
        setLocalPosition(glm::vec3(m_parentTransform->worldToLocalMatrix() * glm::vec4(world, 1.0f)));
    }
    // setPosition(f(position())) in one go, returning what position() reads afterwards (the local
    // value put back through the parent, which may differ from what f gave in the last bit).
    template <class F> glm::vec3 updatePosition(F&& f) {
        if (!m_parentTransform) {
            setLocalPosition(f(m_localPosition));
            return m_localPosition;
        }
        const glm::mat4& m = m_parentTransform->worldMatrix();
        if (m_parentTransform->m_worldIsOffset) {
            const glm::vec3 offset(m[3]);
            setLocalPosition(f(m_localPosition + offset) - offset);
            return m_localPosition + offset;
        }
        setPosition(f(glm::vec3(m * glm::vec4(m_localPosition, 1.0f))));
        return position();
    }
    // updatePosition() for a mover that places its shapes itself: when the position changes and
    // this transform carries shapes, moved(p) is called with the new world position p (what
    // position() reads) in place of pushing them onto the move list, and must see to every one of
    // them (Physics::follow places each at once or pushes it). All else is as updatePosition().
    template <class F, class M> glm::vec3 updatePosition(F&& f, M&& moved) {
        if (!m_parentTransform) {
            const glm::vec3 p = f(m_localPosition);
            if (sameVector(p, m_localPosition)) return m_localPosition;
            setLocal(p);
            positionChangedThen([&] { moved(p); });
            return p;
        }
        const glm::mat4& m = m_parentTransform->worldMatrix();
        if (!m_parentTransform->m_worldIsOffset) {
            const glm::vec3 local(m_parentTransform->worldToLocalMatrix() *
                                  glm::vec4(f(glm::vec3(m * glm::vec4(m_localPosition, 1.0f))), 1.0f));
            if (sameVector(local, m_localPosition)) return position();
            m_localPosition = local;
            const glm::vec3 world = position();
            positionChangedThen([&] { moved(world); });
            return world;
        }
        const glm::vec3 offset(m[3]);
        const glm::vec3 local = f(m_localPosition + offset) - offset;
        if (sameVector(local, m_localPosition)) return m_localPosition + offset;
        setLocal(local);
        const glm::vec3 world = local + offset;
        positionChangedThen([&] { moved(world); });
        return world;
    }
    // The pieces of updatePosition(f, moved) for a mover that moves many transforms in a row (the
    // chain's follow pass), none of which makes a call, so that the mover's running values stay in
    // registers. quickParent() is the parent when a move needs nothing but this transform and it:
    // the parent's world matrix is fresh and only offsets (its offset is freshOffset()), and every
    // child of this transform is stale already, so a move has none to mark; null otherwise, and
    // the mover takes updatePosition(). Then the world position is the local one plus that
    // offset, and a new local position p that is not sameLocal(p) is set by moveQuick(p), which
    // does what setLocalPosition() does but for the shapes: it returns whether this transform
    // carries any, which the mover hands over as updatePosition(f, moved) does.
    const Transform* quickParent() const {
        const Transform* p = m_parentTransform;
        return p && !p->m_worldStale && p->m_worldIsOffset && m_childrenStale ? p : nullptr;
    }
    glm::vec3 freshOffset() const { return glm::vec3(m_world[3]); }
    // That offset is +0 in every component, bit for bit.
    bool freshAtOrigin() const { return (bits(m_world[3].x) | bits(m_world[3].y) | bits(m_world[3].z)) == 0; }
    bool sameLocal(glm::vec3 p) const { return sameVector(p, m_localPosition); }
    [[nodiscard]] bool moveQuick(glm::vec3 p) {
        setLocal(p);
        ownPositionChangedThen([] {});
        return m_moves != nullptr;
    }
    glm::quat rotation() const { // world
        if (m_poseStale) refreshPose();
        return m_worldRotation;
    }
    void setRotation(glm::quat world);
    // The product of the local scales up the chain (exact only without rotated non-uniform scale).
    glm::vec3 lossyScale() const {
        if (m_poseStale) refreshPose();
        return m_lossyScale;
    }

    const glm::mat4& localMatrix() const;
    const glm::mat4& worldMatrix() const {
        if (m_worldStale) refreshWorld();
        return m_world;
    }
    // Inverse of worldMatrix(), built from the inverted local poses (no general 4x4 inverse). Not
    // finite when a scale on the chain is zero.
    const glm::mat4& worldToLocalMatrix() const;

    // Bumped each time the world pose goes stale, so a reader that kept the last value it saw
    // knows whether the pose can have changed since.
    std::uint32_t worldChanges() const { return m_worldChanges; }
    // Bumped with worldChanges() each time the world rotation or scale may have changed too: every
    // change but a move of this transform's own position.
    std::uint32_t poseChanges() const { return m_poseChanges; }
    // Whether the world rotation and scale caches are stale (a read refreshes them, and the
    // ancestors' with them).
    bool poseStale() const { return m_poseStale; }

    // The shapes the physics keeps for this transform: each time the world pose goes stale they
    // are pushed onto `moves`. A change that finds every cache of this transform already stale
    // walks no further and pushes nothing, so the physics reads rotation() whenever it takes a
    // pushed shape whose pose may have changed: that refreshes this transform and its ancestors,
    // and the next change reaches it again.
    void linkShapes(MoveList* moves, std::uint32_t first) {
        m_moves = first == MoveList::kNone ? nullptr : moves;
        m_firstShape = first;
    }
    std::uint32_t firstShape() const { return m_firstShape; }

    // Turns about the object's own axes by the given degrees, z first, then x, then y.
    void rotate(glm::vec3 eulerDegrees);
    // Turns about one of the object's own axes by degrees.
    void rotateAround(glm::vec3 localAxis, float degrees);

    glm::vec3 forward() const { return rotation() * glm::vec3(0, 0, 1); }
    glm::vec3 up() const { return rotation() * glm::vec3(0, 1, 0); }
    glm::vec3 right() const { return rotation() * glm::vec3(1, 0, 0); }

    Transform* parent() const;
    // Re-parents (nullptr: none), keeping the world pose unless told otherwise.
    void setParent(Transform* parent, bool keepWorldPose = true);
    std::size_t childCount() const { return m_children.size(); }
    Transform& child(std::size_t index) const; // throws MissingReference when out of range
    const std::vector<GameObject*>& children() const { return m_children; }

private:
    friend class GameObject;
    friend class World;
    // The local values were written directly (by the World while copying objects).
    void poseChanged();
    // glm's vector ==, written out so that it inlines: |a - b| <= 0, that is a - b == 0, in every
    // component (never for NaN, nor for an infinity compared with itself). Without branches: a
    // moving object differs in every component, so there is nothing to cut short.
    // Read as bits: a difference is +0 or -0 exactly when all but its sign bit are clear.
    // (memcpy rather than std::bit_cast, which the browser build's standard library lacks; both
    // compile to a register move.)
    static std::uint32_t bits(float f) {
        std::uint32_t u;
        std::memcpy(&u, &f, sizeof u);
        return u;
    }
    static bool sameVector(glm::vec3 a, glm::vec3 b) {
        const glm::vec3 d = a - b;
        return ((bits(d.x) | bits(d.y) | bits(d.z)) & 0x7fffffffu) == 0;
    }
    // Component by component: a copy of the whole vector tends to go through memory.
    void setLocal(glm::vec3 p) {
        m_localPosition.x = p.x;
        m_localPosition.y = p.y;
        m_localPosition.z = p.z;
    }
    // Only the local position changed: this transform's world rotation and scale still hold.
    void positionChanged() {
        positionChangedThen([this] { m_moves->push(m_firstShape); });
    }
    // The same, with `shapes()` seeing to this transform's shapes (called only when it has any).
    template <class M> void positionChangedThen(M&& shapes) {
        ownPositionChangedThen(shapes);
        if (!m_childrenStale) markChildrenStale();
    }
    // What a move of the local position does to this transform itself.
    template <class M> [[gnu::always_inline]] void ownPositionChangedThen(M&& shapes) {
        m_localStale = true;
        // Counted every time: with the rotation and scale kept fresh here, "everything already
        // stale" no longer tells whether a reader has seen the last change.
        m_worldStale = true;
        m_inverseStale = true;
        ++m_worldChanges;
        if (m_moves) shapes();
    }
    void markWorldStale();
    // Marks every child (and so every descendant) stale, unless they all are already.
    void markChildrenStale();
    // One of this transform's world caches was just rebuilt: the parent's children are no longer
    // all stale.
    void cacheRefreshed() const;
    void refreshPose() const;
    void refreshWorld() const;
    void linkParent(GameObject* parent);

    GameObject* m_owner;
    // First, beside the owner's active flag, what a move touches: the counters (systems that mirror
    // poses read them for every object), the shapes, the staleness flags, the parent and the local
    // position, all in one cache line.
    std::uint32_t m_worldChanges = 0;
    std::uint32_t m_poseChanges = 0;
    std::uint32_t m_firstShape = MoveList::kNone;
    // For each of the three world caches, stale here means stale in every descendant too.
    mutable bool m_localStale = false;
    mutable bool m_worldStale = false;   // m_world
    mutable bool m_poseStale = false;    // m_worldRotation, m_lossyScale
    mutable bool m_inverseStale = false; // m_worldInverse
    mutable bool m_worldIsOffset = true; // m_world is a pure translation
    // Every child has all three world caches stale (and so has every descendant). Cleared when a
    // child rebuilds one of them or a child joins.
    mutable bool m_childrenStale = false;
    MoveList* m_moves = nullptr;                  // set while this transform carries shapes
    const Transform* m_parentTransform = nullptr; // m_parent's, kept with it by linkParent
    glm::vec3 m_localPosition{0.0f};
    glm::quat m_localRotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 m_localScale{1.0f};
    GameObject* m_parent = nullptr;
    std::vector<GameObject*> m_children;

    // Caches, each refreshed on its own (a rotation read builds no matrix). What a pose read
    // touches comes first; the matrices, read less often, come last.
    mutable glm::quat m_worldRotation{1.0f, 0.0f, 0.0f, 0.0f};
    mutable glm::vec3 m_lossyScale{1.0f};
    mutable glm::mat4 m_local{1.0f};
    mutable glm::mat4 m_world{1.0f};
    mutable glm::mat4 m_worldInverse{1.0f};
};

} // namespace eng

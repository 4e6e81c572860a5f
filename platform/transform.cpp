#include "platform/transform.h"

#include "platform/game_object.h"
#include "platform/handle.h"

#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/matrix_decompose.hpp>
#include <stdexcept>
#include <string>

namespace eng {

Transform* Transform::parent() const { return m_parent ? &m_parent->transform() : nullptr; }

void Transform::setLocalRotation(glm::quat q) {
    q = glm::normalize(q);
    if (q == m_localRotation) return;
    m_localRotation = q;
    poseChanged();
}

void Transform::setLocalScale(glm::vec3 s) {
    if (s == m_localScale) return;
    m_localScale = s;
    poseChanged();
}

void Transform::poseChanged() {
    m_localStale = true;
    markWorldStale();
}

void Transform::markWorldStale() {
    // All stale already: so is everything below (each cache is only refreshed after its parent's).
    if (m_worldStale && m_poseStale && m_inverseStale) return;
    m_worldStale = true;
    m_poseStale = true;
    m_inverseStale = true;
    ++m_worldChanges;
    ++m_poseChanges;
    if (m_moves) m_moves->push(m_firstShape);
    markChildrenStale();
}

void Transform::markChildrenStale() {
    // An object moved every frame whose parts nobody reads in between (looks hanging under a
    // chained cup, headless) walks its children once, not once per move.
    if (m_childrenStale) return;
    for (GameObject* c : m_children)
        c->transform().markWorldStale();
    m_childrenStale = true;
}

void Transform::cacheRefreshed() const {
    if (m_parentTransform) m_parentTransform->m_childrenStale = false;
}

const glm::mat4& Transform::localMatrix() const {
    if (m_localStale) {
        // translate * rotate * scale, written out: the rotation's columns scaled, then the offset.
        glm::mat4 m = glm::mat4_cast(m_localRotation);
        m[0] *= m_localScale.x;
        m[1] *= m_localScale.y;
        m[2] *= m_localScale.z;
        m[3] = glm::vec4(m_localPosition, 1.0f);
        m_local = m;
        m_localStale = false;
    }
    return m_local;
}

void Transform::refreshPose() const {
    if (const Transform* p = m_parentTransform) {
        if (p->m_poseStale) p->refreshPose();
        m_worldRotation = p->m_worldRotation * m_localRotation;
        m_lossyScale = p->m_lossyScale * m_localScale;
    } else {
        m_worldRotation = m_localRotation;
        m_lossyScale = m_localScale;
    }
    m_poseStale = false;
    cacheRefreshed();
}

void Transform::linkParent(GameObject* parent) {
    m_parent = parent;
    m_parentTransform = parent ? &parent->transform() : nullptr;
    cacheRefreshed(); // the new parent gains a child that may be fresh
}

void Transform::refreshWorld() const {
    const glm::mat4& local = localMatrix();
    m_world = m_parentTransform ? m_parentTransform->worldMatrix() * local : local;
    m_worldStale = false;
    cacheRefreshed();
    // Containers that only offset their children (no turn, no scale) are common; placing a child
    // under one is then an addition, with the same result as the matrix product.
    m_worldIsOffset = m_world[0] == glm::vec4(1, 0, 0, 0) && m_world[1] == glm::vec4(0, 1, 0, 0) &&
                      m_world[2] == glm::vec4(0, 0, 1, 0) && m_world[3].w == 1.0f;
}

const glm::mat4& Transform::worldToLocalMatrix() const {
    if (m_inverseStale) {
        // (T R S)^-1 = S^-1 R^-1 T^-1, and the chain's inverse is the product in reverse order.
        const glm::vec3 inv = 1.0f / m_localScale;
        glm::mat4 m = glm::mat4_cast(glm::conjugate(m_localRotation));
        for (int c = 0; c < 3; ++c) {
            m[c][0] *= inv.x;
            m[c][1] *= inv.y;
            m[c][2] *= inv.z;
        }
        m[3] = glm::vec4(-(glm::mat3(m) * m_localPosition), 1.0f);
        m_worldInverse = m_parent ? m * m_parent->transform().worldToLocalMatrix() : m;
        m_inverseStale = false;
        cacheRefreshed();
    }
    return m_worldInverse;
}

void Transform::setRotation(glm::quat world) {
    if (!m_parent) {
        setLocalRotation(world);
        return;
    }
    setLocalRotation(glm::inverse(m_parent->transform().rotation()) * world);
}

void Transform::rotate(glm::vec3 e) {
    const glm::quat qx = glm::angleAxis(glm::radians(e.x), glm::vec3(1, 0, 0));
    const glm::quat qy = glm::angleAxis(glm::radians(e.y), glm::vec3(0, 1, 0));
    const glm::quat qz = glm::angleAxis(glm::radians(e.z), glm::vec3(0, 0, 1));
    setLocalRotation(m_localRotation * (qy * qx * qz));
}

void Transform::rotateAround(glm::vec3 localAxis, float degrees) {
    setLocalRotation(m_localRotation * glm::angleAxis(glm::radians(degrees), glm::normalize(localAxis)));
}

void Transform::setParent(Transform* newParent, bool keepWorldPose) {
    GameObject* np = newParent ? &newParent->gameObject() : nullptr;
    if (np == m_parent) return;
    for (GameObject* p = np; p; p = p->transform().m_parent)
        if (p == m_owner) throw std::logic_error("setParent: an object cannot become its own descendant");
    const glm::mat4 world = worldMatrix();
    if (m_parent) {
        auto& siblings = m_parent->transform().m_children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), m_owner), siblings.end());
    }
    linkParent(np);
    if (np) np->transform().m_children.push_back(m_owner);
    if (keepWorldPose) {
        const glm::mat4 local = np ? np->transform().worldToLocalMatrix() * world : world;
        glm::vec3 scale, translation, skew;
        glm::vec4 persp;
        glm::quat rot;
        if (glm::decompose(local, scale, rot, translation, skew, persp)) {
            m_localPosition = translation;
            m_localRotation = glm::normalize(rot);
            m_localScale = scale;
        }
    }
    // The world pose is now taken relative to another parent, whatever the local values.
    poseChanged();
    m_owner->hierarchyChanged();
}

Transform& Transform::child(std::size_t index) const {
    if (index >= m_children.size())
        throw MissingReference("child index " + std::to_string(index) + " out of range on '" + m_owner->name() + "'");
    return m_children[index]->transform();
}

} // namespace eng

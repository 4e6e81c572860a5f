#include "platform/transform.h"

#include "platform/game_object.h"
#include "platform/handle.h"

#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/matrix_decompose.hpp>
#include <string>

namespace eng {

Transform* Transform::parent() const { return m_parent ? &m_parent->transform() : nullptr; }

glm::mat4 Transform::localMatrix() const {
    glm::mat4 m = glm::translate(glm::mat4(1.0f), m_localPosition);
    m *= glm::mat4_cast(m_localRotation);
    return glm::scale(m, m_localScale);
}

glm::mat4 Transform::worldMatrix() const {
    glm::mat4 m = localMatrix();
    for (GameObject* p = m_parent; p; p = p->transform().m_parent)
        m = p->transform().localMatrix() * m;
    return m;
}

glm::vec3 Transform::position() const {
    if (!m_parent) return m_localPosition;
    return glm::vec3(m_parent->transform().worldMatrix() * glm::vec4(m_localPosition, 1.0f));
}

void Transform::setPosition(glm::vec3 world) {
    if (!m_parent) {
        m_localPosition = world;
        return;
    }
    m_localPosition = glm::vec3(glm::inverse(m_parent->transform().worldMatrix()) * glm::vec4(world, 1.0f));
}

glm::quat Transform::rotation() const {
    glm::quat q = m_localRotation;
    for (GameObject* p = m_parent; p; p = p->transform().m_parent)
        q = p->transform().m_localRotation * q;
    return q;
}

void Transform::setRotation(glm::quat world) {
    if (!m_parent) {
        setLocalRotation(world);
        return;
    }
    setLocalRotation(glm::inverse(m_parent->transform().rotation()) * world);
}

glm::vec3 Transform::lossyScale() const {
    glm::vec3 s = m_localScale;
    for (GameObject* p = m_parent; p; p = p->transform().m_parent)
        s *= p->transform().m_localScale;
    return s;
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
    m_parent = np;
    if (np) np->transform().m_children.push_back(m_owner);
    if (keepWorldPose) {
        const glm::mat4 local = np ? glm::inverse(np->transform().worldMatrix()) * world : world;
        glm::vec3 scale, translation, skew;
        glm::vec4 persp;
        glm::quat rot;
        if (glm::decompose(local, scale, rot, translation, skew, persp)) {
            m_localPosition = translation;
            m_localRotation = glm::normalize(rot);
            m_localScale = scale;
        }
    }
    m_owner->hierarchyChanged();
}

Transform& Transform::child(std::size_t index) const {
    if (index >= m_children.size())
        throw MissingReference("child index " + std::to_string(index) + " out of range on '" + m_owner->name() + "'");
    return m_children[index]->transform();
}

} // namespace eng

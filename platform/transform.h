#pragma once
// The pose of a scene object: local position, rotation and scale relative to its parent.
// World-space values are derived on demand. Coordinates: +x right, +y up, +z forward (left-handed).
#include <cstddef>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <vector>

namespace eng {

class GameObject;

class Transform {
public:
    explicit Transform(GameObject& owner) : m_owner(&owner) {}

    GameObject& gameObject() const { return *m_owner; }

    glm::vec3 localPosition() const { return m_localPosition; }
    void setLocalPosition(glm::vec3 p) { m_localPosition = p; }
    glm::quat localRotation() const { return m_localRotation; }
    void setLocalRotation(glm::quat q) { m_localRotation = glm::normalize(q); }
    glm::vec3 localScale() const { return m_localScale; }
    void setLocalScale(glm::vec3 s) { m_localScale = s; }

    glm::vec3 position() const; // world
    void setPosition(glm::vec3 world);
    glm::quat rotation() const; // world
    void setRotation(glm::quat world);
    glm::vec3 lossyScale() const;

    glm::mat4 localMatrix() const;
    glm::mat4 worldMatrix() const;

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
    GameObject* m_owner;
    GameObject* m_parent = nullptr;
    std::vector<GameObject*> m_children;
    glm::vec3 m_localPosition{0.0f};
    glm::quat m_localRotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 m_localScale{1.0f};
};

} // namespace eng

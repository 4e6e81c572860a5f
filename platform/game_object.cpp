/*
 * Keeps the cached active state of an object tree in step with the switches of its objects, and
 * reports each change to the world. An object is active when its own switch and its parent's
 * cached state are both on, so a change is worked out from the top down.
 */
#include "platform/game_object.h"

#include "platform/component.h"
#include "platform/world.h"

#include <cassert>

namespace eng {

GameObject::GameObject(World& world, std::string name)
    : m_world(&world), m_systems(&world.systems()), m_name(std::move(name)) {}

GameObject::~GameObject() = default;

void GameObject::setActive(bool active) {
    if (active == m_activeSelf) return;
    m_activeSelf = active;
    if (m_live) hierarchyChanged();
}

void GameObject::hierarchyChanged() {
    if (!m_live) return;
    // A root has no parent to hold it back, so its own switch alone decides.
    const bool parentActive = !m_transform.m_parent || m_transform.m_parent->m_activeInHierarchy;
    refreshActive(parentActive);
}

void GameObject::refreshActive(bool parentActive) {
    const bool now = m_activeSelf && parentActive;
    if (now == m_activeInHierarchy) return; // the subtree below sees no change either
    // Stored before the world is told, so that callbacks already see the new state.
    m_activeInHierarchy = now;
    if (now)
        m_world->objectActivated(*this);
    else
        m_world->objectDeactivated(*this);
    // A callback above may have switched this object again; the children follow what holds now.
    const std::vector<GameObject*> kids = m_transform.m_children;
    for (GameObject* c : kids)
        c->refreshActive(m_activeInHierarchy);
}

Component* GameObject::attach(std::unique_ptr<Component> c) {
    assert(c && !c->m_object && "a component is attached once, to one object");
    Component* raw = c.get();
    // The owner is set before the world hears of the component, whose steps may use its object.
    raw->m_object = this;
    m_components.push_back(std::move(c));
    if (m_live) m_world->componentAttached(*raw);
    return raw;
}

std::string GameObject::path() const {
    std::string p = m_name;
    for (const Transform* t = m_transform.parent(); t; t = t->parent())
        p = t->gameObject().name() + "/" + p;
    return p;
}

} // namespace eng

#pragma once
// A scene object: name, tag, active switch, transform, ordered children and components.
// Objects are owned by the World; keep a Ref<GameObject> across frames, never a pointer.
#include "platform/handle.h"
#include "platform/transform.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace eng {

class Component;
class World;
struct Systems;

class GameObject : public Object {
public:
    GameObject(World& world, std::string name);
    ~GameObject() override;

    const std::string& name() const { return m_name; }
    void setName(std::string n) { m_name = std::move(n); }
    const std::string& tag() const { return m_tag; } // exact, case-sensitive
    void setTag(std::string t) { m_tag = std::move(t); }
    bool compareTag(const std::string& t) const { return m_tag == t; }

    bool activeSelf() const { return m_activeSelf; }
    bool activeInHierarchy() const { return m_activeInHierarchy; }
    // Runs creation, enabling and disabling steps of the subtree inside the call.
    void setActive(bool active);

    Transform& transform() { return m_transform; }
    const Transform& transform() const { return m_transform; }
    World& world() const { return *m_world; }
    const Systems& systems() const { return *m_systems; }

    // Creation order; also the order of sides in trigger delivery.
    std::uint64_t id() const { return m_id; }
    bool destroyRequested() const { return m_destroyRequested; }
    bool persistent() const { return m_persistent; }
    bool live() const { return m_live; } // false while staged by a loading scene

    const std::vector<std::unique_ptr<Component>>& components() const { return m_components; }
    template <class T> T* getComponent() const {
        for (auto& c : m_components)
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    // Searches this object, then its descendants depth-first; inactive descendants are skipped
    // unless includeInactive. The object itself is searched even when inactive.
    template <class T> T* getComponentInChildren(bool includeInactive = false) const {
        if (auto* t = getComponent<T>()) return t;
        for (GameObject* c : m_transform.children()) {
            if (!includeInactive && !c->activeInHierarchy()) continue;
            if (auto* t = c->getComponentInChildren<T>(includeInactive)) return t;
        }
        return nullptr;
    }
    // Adds a component. On an object active in the hierarchy its creation and enabling steps run now.
    template <class T> T* addComponent() {
        auto c = std::make_unique<T>();
        T* raw = c.get();
        attach(std::move(c));
        return raw;
    }
    Component* attach(std::unique_ptr<Component> c);
    // Path from the root, names joined by '/'.
    std::string path() const;

private:
    friend class World;
    friend class Transform;
    friend class SceneLoader;
    void hierarchyChanged();
    void refreshActive(bool parentActive);

    World* m_world;
    const Systems* m_systems;
    std::string m_name;
    std::string m_tag = "Untagged";
    bool m_activeSelf = true;
    bool m_activeInHierarchy = false;
    bool m_destroyRequested = false;
    bool m_persistent = false;
    bool m_live = false; // has joined the world (staged objects of a loading scene have not)
    std::uint64_t m_id = 0;
    Transform m_transform{*this};
    std::vector<std::unique_ptr<Component>> m_components;
};

} // namespace eng

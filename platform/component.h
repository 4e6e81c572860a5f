#pragma once
// Base of every behaviour component. The engine calls the virtual steps below at the points of
// the frame fixed in World::frame. Override what you need; all run on the main thread, and an
// exception that escapes one is logged and ends only that callback.
#include "platform/coroutine.h"
#include "platform/game_object.h"
#include "platform/handle.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace eng {

class Collider;
class GameObject;
struct Systems;
class Transform;
class World;
struct TypeInfo;

class Component : public Object {
public:
    Component() = default;
    ~Component() override;

    virtual void awake() {}
    virtual void onEnable() {}
    virtual void start() {}
    virtual void update() {}
    virtual void lateUpdate() {}
    virtual void fixedUpdate() {}
    virtual void onTriggerEnter(Collider& /*other*/) {}
    virtual void onTriggerExit(Collider& /*other*/) {}
    virtual void onDisable() {}
    virtual void onDestroy() {}
    // Optional first-active step as a sequence; when it returns a sequence it is started by handle.
    virtual Co startSequence() { return {}; }

    // Inline: every update of every component goes through these.
    GameObject& gameObject() const { return *m_object; }
    Transform& transform() const { return m_object->transform(); }
    World& world() const { return m_object->world(); }
    const Systems& systems() const { return m_object->systems(); }
    const std::string& tag() const { return m_object->tag(); }

    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool isActiveAndEnabled() const;

    // Delayed call of a registered operation after seconds of game time (zero or less: next pass).
    void invoke(std::string_view method, float seconds);
    void cancelInvoke();
    void cancelInvoke(std::string_view method);

    // Sequences. By name looks the body up among this type's registered sequences.
    SequenceRef startCoroutine(Co body);
    SequenceRef startCoroutine(std::string_view name);
    void stopCoroutine(std::string_view name);
    void stopCoroutine(SequenceRef seq);
    void stopAllCoroutines();

    const TypeInfo* typeInfo() const { return m_type; }
    std::uint64_t order() const { return m_order; }
    std::string typeName() const;
    // "Type on 'path'" for log lines.
    std::string describe() const;

private:
    friend class GameObject;
    friend class World;
    friend class SceneLoader;
    friend class Registry;
    GameObject* m_object = nullptr;
    const TypeInfo* m_type = nullptr;
    bool m_enabled = true;
    bool m_awoken = false;
    bool m_started = false;
    bool m_onStartList = false;
    bool m_activeEnabled = false;  // the enabling step has run and no disabling step since
    bool m_frameUpdateOff = false; // left out of the frame updates (World::setFrameUpdate)
    std::uint64_t m_order = 0;     // creation order in the world
};

} // namespace eng

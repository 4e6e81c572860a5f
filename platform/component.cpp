/*
 * Passes a component's enabled switch on to the world, and its delayed calls and sequences to the
 * scheduler. The component keeps no list of these itself: each request hands over the component,
 * and cancelling or stopping goes through the same scheduler. Those requests need an attached
 * object, because systems() and world() are reached through it.
 */
#include "platform/component.h"

#include "platform/game_object.h"
#include "platform/log.h"
#include "platform/reflection.h"
#include "platform/scheduler.h"
#include "platform/systems.h"
#include "platform/world.h"

namespace eng {

Component::~Component() = default;

void Component::setEnabled(bool enabled) {
    if (enabled == m_enabled) return;
    m_enabled = enabled;
    // While the component is unattached or its object is still staged, only the flag changes and
    // the world is not told.
    if (m_object && m_object->live()) m_object->world().componentEnabledChanged(*this);
}

// An enabled component under an inactive parent gives false here, since the whole chain above it
// counts too.
bool Component::isActiveAndEnabled() const { return m_enabled && m_object && m_object->activeInHierarchy(); }

void Component::invoke(std::string_view method, float seconds) {
    systems().scheduler->scheduleInvoke(*this, std::string(method), seconds);
}
void Component::cancelInvoke() { systems().scheduler->cancelInvokes(*this); }
void Component::cancelInvoke(std::string_view method) { systems().scheduler->cancelInvokes(*this, method); }

SequenceRef Component::startCoroutine(Co body) {
    return systems().scheduler->startSequence(*this, std::move(body), {});
}

SequenceRef Component::startCoroutine(std::string_view name) {
    const auto* make = m_type ? m_type->findSequence(name) : nullptr;
    if (!make) {
        world().log().writef("{}: no sequence named '{}'", describe(), name);
        return {};
    }
    // Tested before the body is created, so nothing of the sequence runs on an inactive object,
    // and the caller gets an empty reference.
    if (!m_object->activeInHierarchy()) {
        world().log().writef("Coroutine '{}' couldn't be started because the game object '{}' is inactive!", name,
                             m_object->name());
        return {};
    }
    // The name goes along so that stopCoroutine(name) can find the sequence later.
    return systems().scheduler->startSequence(*this, (*make)(*this), std::string(name));
}

void Component::stopCoroutine(std::string_view name) { systems().scheduler->stopSequences(*this, name); }
void Component::stopCoroutine(SequenceRef seq) { systems().scheduler->stopSequence(*this, seq); }
void Component::stopAllCoroutines() { systems().scheduler->stopAllSequences(*this); }

std::string Component::typeName() const { return m_type ? m_type->name : std::string("Component"); }

std::string Component::describe() const {
    return typeName() + " on '" + (m_object ? m_object->path() : std::string("?")) + "'";
}

} // namespace eng

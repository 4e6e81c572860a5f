/*
 * Passes each enable and disable call on to the matching event list at once, and exposes both
 * lists to reflection for binding.
 */
#include "game/on_enable_disable_script.h"

#include "platform/reflection.h"

namespace chainrunner {

void OnEnableDisableScript::onEnable() { onEnableEvent.invoke(); }

void OnEnableDisableScript::onDisable() { onDisableEvent.invoke(); }

void OnEnableDisableScript::reflect(eng::TypeBuilder<OnEnableDisableScript>& t) {
    t.field("onEnableEvent", &OnEnableDisableScript::onEnableEvent);
    t.field("onDisableEvent", &OnEnableDisableScript::onDisableEvent);
}

} // namespace chainrunner

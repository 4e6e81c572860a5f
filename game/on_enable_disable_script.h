#pragma once
// Relays the enabling and disabling of its object to two editor-bound event lists: the enable
// list also when the scene loads with the object on, the disable list also when the object is
// destroyed while on (and at scene teardown). Main thread only.
#include "platform/component.h"
#include "platform/event_list.h"

namespace eng {
template <class T> class TypeBuilder;
}

namespace chainrunner {

class OnEnableDisableScript : public eng::Component {
public:
    eng::EventList onEnableEvent;  // raised when the object becomes enabled
    eng::EventList onDisableEvent; // raised when the object becomes disabled

    void onEnable() override;
    void onDisable() override;

    static void reflect(eng::TypeBuilder<OnEnableDisableScript>& t);
};

} // namespace chainrunner

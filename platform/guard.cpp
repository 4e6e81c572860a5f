/*
 * Turns a caught failure into one log line, naming "engine" when the component is null.
 */
#include "platform/guard.h"

#include "platform/component.h"
#include "platform/log.h"

namespace eng {

void reportFault(const Component* c, std::string_view step, std::string_view what) {
    log().writef("error in {} ({}): {}", c ? c->describe() : std::string("engine"), step, what);
}

} // namespace eng

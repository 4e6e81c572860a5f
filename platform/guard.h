#pragma once
// The callback boundary. Every call from the engine into game code (lifecycle steps, trigger
// contacts, delayed calls, sequence steps, event listeners, UI events) goes through guarded():
// an exception that escapes is written to the log as one line naming the component and the step,
// and dropped, so only that callback ends and the frame goes on.
#include <exception>
#include <string_view>

namespace eng {

class Component;

// "error in <component> (<step>): <what>"; c may be null for engine-side actions.
void reportFault(const Component* c, std::string_view step, std::string_view what);

template <class F> void guarded(const Component* c, std::string_view step, F&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        reportFault(c, step, e.what());
    } catch (...) {
        reportFault(c, step, "unknown exception");
    }
}

} // namespace eng

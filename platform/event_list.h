#pragma once
// Editor-bound event lists (a button's onClick, a slider's onValueChanged) and the argument an
// operation call carries. Light on purpose: widget headers include this, not the reflection
// registry; reading and writing them in scene files is in reflection.h.
#include "platform/handle.h"

#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace eng {

class Component;
using Json = nlohmann::json;

enum class ArgKind : std::uint8_t { None, Int, Float, String, Bool };
const char* argKindName(ArgKind k);

struct Arg {
    ArgKind kind = ArgKind::None;
    int i = 0;
    float f = 0;
    std::string s;
    bool b = false;
    // Parses text for the given kind ("12", "1.5", "true"); false when it does not fit.
    static bool parse(ArgKind kind, std::string_view text, Arg& out);
    static bool fromJson(ArgKind kind, const Json& j, Arg& out);
};

// An editor-bound event list: listeners called in binding order; a listener that fails is
// logged and the others still run. Code may add listeners too.
struct EventListener {
    Ref<Component> target;
    std::string op;
    Arg arg;
};
class EventList {
public:
    std::vector<EventListener> listeners;
    void addListener(std::function<void()> fn) { m_code.push_back(std::move(fn)); }
    void invoke() const;
    std::size_t size() const { return listeners.size() + m_code.size(); }

private:
    std::vector<std::function<void()>> m_code;
};

} // namespace eng

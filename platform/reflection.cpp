/*
 * Turns text and JSON into typed arguments, runs component operations by name and keeps the table
 * of registered types that those lookups use. An event list is read in two stages: the shape of
 * each entry is checked at once, but its target and argument are settled in a deferred callback,
 * because only the operation found on the target tells which kind of argument fits. Invoking the
 * list passes each such entry to callOperation, which compares the kind again before the guarded
 * call.
 */
#include "platform/reflection.h"

#include "platform/component.h"
#include "platform/guard.h"
#include "platform/log.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace eng {

const char* argKindName(ArgKind k) {
    switch (k) {
    case ArgKind::None:
        return "none";
    case ArgKind::Int:
        return "whole number";
    case ArgKind::Float:
        return "number";
    case ArgKind::String:
        return "text";
    case ArgKind::Bool:
        return "truth value";
    }
    return "?";
}

// `out` is overwritten even when the result is false ("12x" as Int leaves 12 in it), so callers
// must go by the return value.
bool Arg::parse(ArgKind kind, std::string_view text, Arg& out) {
    out = Arg{};
    out.kind = kind;
    switch (kind) {
    case ArgKind::None:
        return text.empty();
    case ArgKind::String:
        out.s = std::string(text);
        return true;
    case ArgKind::Bool:
        if (text == "true" || text == "1")
            out.b = true;
        else if (text == "false" || text == "0")
            out.b = false;
        else
            return false;
        return true;
    case ArgKind::Int: {
        auto r = std::from_chars(text.data(), text.data() + text.size(), out.i);
        // Both tests are needed: "12x" converts without an error but stops before the end, while
        // "99999999999" is consumed whole and reports a range error.
        return r.ec == std::errc{} && r.ptr == text.data() + text.size();
    }
    case ArgKind::Float: {
        std::string s(text);
        char* end = nullptr;
        // strtof sets errno on a range error but never clears it, so an older ERANGE would make a
        // good number fail.
        errno = 0;
        out.f = std::strtof(s.c_str(), &end);
        // NaN, infinities and values beyond a float's range are not numbers a caller can mean.
        return !s.empty() && end == s.c_str() + s.size() && std::isfinite(out.f) && errno != ERANGE;
    }
    }
    return false;
}

// Nothing is converted between kinds: 1 is no Bool and 1.0 no Int, though Float accepts whole
// numbers. None accepts only null.
bool Arg::fromJson(ArgKind kind, const Json& j, Arg& out) {
    out = Arg{};
    out.kind = kind;
    switch (kind) {
    case ArgKind::None:
        return j.is_null();
    case ArgKind::String:
        if (!j.is_string()) return false;
        out.s = j.get<std::string>();
        return true;
    case ArgKind::Bool:
        if (!j.is_boolean()) return false;
        out.b = j.get<bool>();
        return true;
    case ArgKind::Int:
        if (!j.is_number_integer()) return false;
        {
            const auto v = j.get<std::int64_t>();
            if (v < INT32_MIN || v > INT32_MAX) return false;
            out.i = static_cast<int>(v);
        }
        return true;
    case ArgKind::Float:
        if (!j.is_number()) return false;
        {
            const double d = j.get<double>();
            // Compared as a double, before narrowing: 1e39 is finite here but beyond a float's
            // largest value, about 3.4e38, and casting it would be undefined.
            if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
                return false;
            out.f = static_cast<float>(d);
        }
        return true;
    }
    return false;
}

// Walks from the component's own type up through its bases; a component without type information
// matches no name.
bool typeMatches(const Component& c, std::string_view typeName) {
    for (const TypeInfo* t = c.typeInfo(); t; t = t->base)
        if (t->name == typeName) return true;
    return false;
}

void EventList::invoke() const {
    // Copy first: a listener may change the list (or destroy its owner) while it runs.
    const std::vector<EventListener> ls = listeners;
    for (const auto& l : ls) {
        // Looked up at each listener's turn, so a target destroyed by an earlier listener is
        // skipped.
        Component* c = l.target.get();
        if (!c) {
            log().writef("event listener '{}' skipped: its target was destroyed", l.op);
            continue;
        }
        callOperation(*c, l.op, l.arg);
    }
    const auto code = m_code;
    for (const auto& fn : code)
        guarded(nullptr, "event listener", fn);
}

void Codec<EventList>::read(const Json& j, EventList& v, LoadContext& c) {
    if (!j.is_array()) c.fail("expected an event list: [{\"target\": \"@path:Type\", \"op\": \"Name\"}, ...]");
    v.listeners.clear();
    // Sized once, since the deferred callbacks keep references to the elements; resizing or moving
    // the list before they run would leave those dangling.
    v.listeners.resize(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) {
        const Json& e = j[i];
        if (!e.is_object() || !e.contains("target") || !e["target"].is_string() || !e.contains("op") ||
            !e["op"].is_string())
            c.fail("event listener " + std::to_string(i) + " needs \"target\" and \"op\" texts");
        for (auto it = e.begin(); it != e.end(); ++it)
            if (it.key() != "target" && it.key() != "op" && it.key() != "arg")
                c.fail("event listener " + std::to_string(i) + ": unknown key '" + it.key() + "'");
        EventListener& l = v.listeners[i];
        l.op = e["op"].get<std::string>();
        // A missing "arg" becomes null, which only an operation without an argument accepts; one
        // that takes a number then fails the load.
        const Json arg = e.contains("arg") ? e["arg"] : Json();
        const std::string ref = e["target"].get<std::string>();
        c.deferComponent(ref, [&l, &c, ref, arg](GameObject* o, const std::string& type) {
            // The listener's operation decides which component it means when no type is given.
            for (const auto& comp : o->components()) {
                // The first component that has the operation settles the matter: if the argument
                // does not fit there, the load fails, even if a later component would take it.
                if (!type.empty() && !typeMatches(*comp, type)) continue;
                const OpInfo* op = comp->typeInfo() ? comp->typeInfo()->findOp(l.op) : nullptr;
                if (!op) continue;
                if (!Arg::fromJson(op->arg, arg, l.arg))
                    c.fail("event listener " + ref + " '" + l.op + "' takes " + argKindName(op->arg));
                l.target = comp.get();
                return;
            }
            c.fail("event listener " + ref + ": no operation '" + l.op + "'");
        });
    }
}

// A destroyed target is written as empty text; listeners added from code do not appear.
Json Codec<EventList>::write(const EventList& v) {
    Json a = Json::array();
    for (const auto& l : v.listeners)
        a.push_back({{"target", l.target ? l.target->describe() : ""}, {"op", l.op}});
    return a;
}

// `f` must return a component when given one, as the cast is unchecked.
void Codec<EventList>::remap(EventList& v, const RemapFn& f) {
    for (auto& l : v.listeners)
        if (auto* t = l.target.get()) l.target = static_cast<Component*>(f(t));
}

const FieldInfo* TypeInfo::findField(std::string_view n) const {
    auto it = fields.find(n);
    return it == fields.end() ? nullptr : &it->second;
}
// A field hides a state entry of the same name. An empty optional means an unknown name, unlike a
// JSON null, which an empty reference yields. `c` must be of this type, since the accessors cast
// without checking.
std::optional<Json> TypeInfo::readValue(const Component& c, std::string_view n) const {
    if (const FieldInfo* f = findField(n)) return f->write(c);
    if (auto it = state.find(n); it != state.end()) return it->second(c);
    return std::nullopt;
}
// Walks the bases because TypeBuilder::base() does not copy statics, as it does fields,
// operations, sequences and state; the nearest type wins.
std::optional<Json> TypeInfo::readStatic(std::string_view n) const {
    for (const TypeInfo* t = this; t; t = t->base)
        if (auto it = t->statics.find(n); it != t->statics.end()) return it->second();
    return std::nullopt;
}
// The type's own operation wins over an inherited one in either registration order: op()
// overwrites, while base() only fills in names not yet present.
const OpInfo* TypeInfo::findOp(std::string_view n) const {
    auto it = ops.find(n);
    return it == ops.end() ? nullptr : &it->second;
}
const std::function<Co(Component&)>* TypeInfo::findSequence(std::string_view n) const {
    auto it = sequences.find(n);
    return it == sequences.end() ? nullptr : &it->second;
}

Registry& Registry::instance() {
    static Registry r;
    return r;
}

const TypeInfo* Registry::find(std::string_view name) const {
    auto it = m_byName.find(name);
    return it == m_byName.end() ? nullptr : it->second.get();
}

// Matches the exact type only; an unregistered subclass is not found through its base.
const TypeInfo* Registry::find(std::type_index t) const {
    auto it = m_byType.find(t);
    return it == m_byType.end() ? nullptr : it->second;
}

// Only the name is checked for duplicates; registerType looks up the type beforehand. The heap
// allocation keeps the returned reference valid as the map grows, which components and derived
// types rely on when they store its address.
TypeInfo& Registry::add(std::string name, std::type_index t) {
    if (m_byName.count(name)) throw std::logic_error("component type registered twice: " + name);
    auto info = std::make_unique<TypeInfo>();
    info->name = name;
    info->type = t;
    TypeInfo& ref = *info;
    m_byName.emplace(std::move(name), std::move(info));
    m_byType[t] = &ref;
    return ref;
}

std::vector<std::string> Registry::names() const {
    std::vector<std::string> out;
    for (auto& [n, t] : m_byName)
        out.push_back(n);
    return out;
}

// Needs `create` to be set, which registerType does after add().
std::unique_ptr<Component> Registry::create(std::string_view name) const {
    const TypeInfo* t = find(name);
    return t ? t->create() : nullptr;
}

// The kinds must be equal, so an Int is not widened for a Float operation. True means the call was
// made, even if it failed inside the guard.
bool callOperation(Component& c, std::string_view opName, const Arg& arg) {
    const OpInfo* op = c.typeInfo() ? c.typeInfo()->findOp(opName) : nullptr;
    if (!op) {
        log().writef("{}: no operation '{}'", c.describe(), opName);
        return false;
    }
    if (op->arg != arg.kind) {
        log().writef("{}: operation '{}' takes {}", c.describe(), opName, argKindName(op->arg));
        return false;
    }
    guarded(&c, opName, [&] { op->call(c, arg); });
    return true;
}

} // namespace eng

#pragma once
// Reflection of component types: their name, their editor fields (typed) and their operations
// callable by name (no argument, or one whole number, number, text or truth value), and their
// sequences startable by name. Scene files create components and set fields through it; event
// lists, delayed calls and sequences by name find their targets through it.
//
// Registration is one line per field or operation, inside the type's static `reflect`:
//
//     static void reflect(eng::TypeBuilder<GameManager>& t) {
//         t.field("coinsdisplay", &GameManager::coinsdisplay);
//         t.op("StartGame_M", &GameManager::StartGame_M);
//         t.seq("Money", &MoneyStacking::Money);
//     }
//     ... eng::registerType<GameManager>("GameManager");
#include "platform/component.h"
#include "platform/coroutine.h"
#include "platform/game_object.h"
#include "platform/handle.h"

#include <cmath>
#include <cstdint>
#include <fmt/format.h>
#include <functional>
#include <glm/glm.hpp>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace eng {

struct Systems;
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

struct OpInfo {
    ArgKind arg = ArgKind::None;
    std::function<void(Component&, const Arg&)> call;
};

// A scene file being read: reports errors and resolves references once every object exists.
class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class LoadContext {
public:
    virtual ~LoadContext() = default;
    [[noreturn]] virtual void fail(const std::string& message) = 0;
    // "@path" names an object of the same file by its path from the file's roots; "@path:Type"
    // a component on it. The assignment runs once all objects of the file exist.
    virtual void deferObject(const std::string& ref, std::function<void(GameObject*)> assign) = 0;
    // The assignment gets the object and the type name after ':' (empty when none was given).
    virtual void deferComponent(const std::string& ref,
                                std::function<void(GameObject*, const std::string&)> assign) = 0;
    // Runs after every reference has been resolved (for checks that need the targets).
    virtual void deferCheck(std::function<void()> check) = 0;
    virtual std::string pathOf(const Object* o) const = 0;
    // The services of the world the objects are built for (asset folder, sound clips).
    virtual const Systems& systems() const = 0;
};

using RemapFn = std::function<Object*(Object*)>;

// True when the component's registered type, or one of its bases, has this name.
bool typeMatches(const Component& c, std::string_view typeName);
// The first component on the object that is a T (and of the named type, when a name is given).
template <class T> T* pickComponent(const GameObject& o, const std::string& typeName) {
    for (const auto& c : o.components())
        if (typeName.empty() || typeMatches(*c, typeName))
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
}

// How a field type is read from a scene file, written for `dump field`, and remapped when an
// object tree is copied. Specialised below for every supported type.
template <class T, class = void> struct Codec;

template <> struct Codec<bool> {
    static void read(const Json& j, bool& v, LoadContext& c) {
        if (!j.is_boolean()) c.fail("expected true or false");
        v = j.get<bool>();
    }
    static Json write(const bool& v) { return v; }
};
template <> struct Codec<int> {
    static void read(const Json& j, int& v, LoadContext& c) {
        if (!j.is_number_integer()) c.fail("expected a whole number");
        // Unsigned JSON numbers above the signed 64-bit range would wrap if read as signed.
        const bool fits = j.is_number_unsigned()
                              ? j.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT32_MAX)
                              : j.get<std::int64_t>() >= INT32_MIN && j.get<std::int64_t>() <= INT32_MAX;
        if (!fits) c.fail("whole number " + j.dump() + " out of the 32-bit range");
        v = static_cast<int>(j.get<std::int64_t>());
    }
    static Json write(const int& v) { return v; }
};
template <> struct Codec<float> {
    static void read(const Json& j, float& v, LoadContext& c) {
        if (!j.is_number()) c.fail("expected a number");
        const double d = j.get<double>();
        if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
            c.fail("number " + j.dump() + " out of the range of a 32-bit float");
        v = static_cast<float>(d);
    }
    static Json write(const float& v) { return v; }
};
template <> struct Codec<std::string> {
    static void read(const Json& j, std::string& v, LoadContext& c) {
        if (!j.is_string()) c.fail("expected text");
        v = j.get<std::string>();
    }
    static Json write(const std::string& v) { return v; }
};
template <int N> struct Codec<glm::vec<N, float, glm::defaultp>> {
    using V = glm::vec<N, float, glm::defaultp>;
    static void read(const Json& j, V& v, LoadContext& c) {
        if (!j.is_array() || j.size() != N) c.fail("expected an array of " + std::to_string(N) + " numbers");
        for (int i = 0; i < N; ++i) {
            if (!j[i].is_number()) c.fail("expected an array of " + std::to_string(N) + " numbers");
            Codec<float>::read(j[i], v[i], c);
        }
    }
    static Json write(const V& v) {
        Json a = Json::array();
        for (int i = 0; i < N; ++i)
            a.push_back(v[i]);
        return a;
    }
};
template <> struct Codec<Ref<GameObject>> {
    static void read(const Json& j, Ref<GameObject>& v, LoadContext& c) {
        if (j.is_null()) return;
        if (!j.is_string()) c.fail("expected an object reference \"@path\"");
        c.deferObject(j.get<std::string>(), [&v](GameObject* o) { v = o; });
    }
    static Json write(const Ref<GameObject>& v) { return v ? Json(v->path()) : Json(); }
    static void remap(Ref<GameObject>& v, const RemapFn& f) {
        if (auto* o = v.get()) v = static_cast<GameObject*>(f(o));
    }
};
template <class T> struct Codec<Ref<T>, std::enable_if_t<std::is_base_of_v<Component, T>>> {
    static void read(const Json& j, Ref<T>& v, LoadContext& c) {
        if (j.is_null()) return;
        if (!j.is_string()) c.fail("expected a component reference \"@path:Type\"");
        const std::string ref = j.get<std::string>();
        c.deferComponent(ref, [&v, &c, ref](GameObject* o, const std::string& type) {
            T* t = pickComponent<T>(*o, type);
            if (!t) c.fail("reference " + ref + " names no component of the expected type");
            v = t;
        });
    }
    static Json write(const Ref<T>& v) { return v ? Json(v->describe()) : Json(); }
    static void remap(Ref<T>& v, const RemapFn& f) {
        if (auto* o = v.get()) v = static_cast<T*>(f(o));
    }
};
template <class T> struct Codec<std::vector<T>> {
    static void read(const Json& j, std::vector<T>& v, LoadContext& c) {
        if (!j.is_array()) c.fail("expected an array");
        v.clear();
        v.resize(j.size()); // sized once: deferred references point into the elements
        for (std::size_t i = 0; i < j.size(); ++i)
            Codec<T>::read(j[i], v[i], c);
    }
    static Json write(const std::vector<T>& v) {
        Json a = Json::array();
        for (const auto& x : v)
            a.push_back(Codec<T>::write(x));
        return a;
    }
    static void remap(std::vector<T>& v, const RemapFn& f) {
        if constexpr (requires(T & x) { Codec<T>::remap(x, f); })
            for (auto& x : v)
                Codec<T>::remap(x, f);
    }
};

// Plain records (no behaviour) with a static `reflectRecord(RecordBuilder<T>&)`.
template <class T> class RecordBuilder {
public:
    template <class V> RecordBuilder& field(std::string name, V T::*member) {
        Entry e;
        e.read = [member](const Json& j, T& obj, LoadContext& c) { Codec<V>::read(j, obj.*member, c); };
        e.write = [member](const T& obj) { return Codec<V>::write(obj.*member); };
        if constexpr (requires(V & x, const RemapFn& f) { Codec<V>::remap(x, f); })
            e.remap = [member](T& obj, const RemapFn& f) { Codec<V>::remap(obj.*member, f); };
        m_entries.emplace(std::move(name), std::move(e));
        return *this;
    }
    struct Entry {
        std::function<void(const Json&, T&, LoadContext&)> read;
        std::function<Json(const T&)> write;
        std::function<void(T&, const RemapFn&)> remap;
    };
    std::map<std::string, Entry, std::less<>> m_entries;
};
template <class T> const RecordBuilder<T>& recordInfo() {
    static const RecordBuilder<T> info = [] {
        RecordBuilder<T> b;
        T::reflectRecord(b);
        return b;
    }();
    return info;
}
template <class T> struct Codec<T, std::void_t<decltype(&T::reflectRecord)>> {
    static void read(const Json& j, T& v, LoadContext& c) {
        if (!j.is_object()) c.fail("expected an object");
        const auto& info = recordInfo<T>();
        for (auto it = j.begin(); it != j.end(); ++it) {
            auto e = info.m_entries.find(it.key());
            if (e == info.m_entries.end()) c.fail("unknown field '" + it.key() + "'");
            e->second.read(it.value(), v, c);
        }
    }
    static Json write(const T& v) {
        Json o = Json::object();
        for (const auto& [name, e] : recordInfo<T>().m_entries)
            o[name] = e.write(v);
        return o;
    }
    static void remap(T& v, const RemapFn& f) {
        for (const auto& [name, e] : recordInfo<T>().m_entries)
            if (e.remap) e.remap(v, f);
    }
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
template <> struct Codec<EventList> {
    static void read(const Json& j, EventList& v, LoadContext& c);
    static Json write(const EventList& v);
    static void remap(EventList& v, const RemapFn& f);
};

// The allowed values of a field that sizes something (a count, a font size): for numbers the
// value, for arrays the number of elements, both inclusive. Out of range fails the load.
struct Limit {
    double min;
    double max;
};

struct FieldInfo {
    std::function<void(Component&, const Json&, LoadContext&)> read;
    std::function<Json(const Component&)> write;
    std::function<void(const Component&, Component&)> copy;
    std::function<void(Component&, const RemapFn&)> remap;
};

// The per-frame steps a component type overrides, as bits of TypeInfo::frameSteps.
struct FrameSteps {
    static constexpr std::uint8_t Update = 1, LateUpdate = 2, FixedUpdate = 4, All = 7;
};

// Found from the declarations, not by calling: a step that T (or a base between T and Component)
// declares counts as overridden.
template <class T> constexpr std::uint8_t overriddenFrameSteps() {
    std::uint8_t steps = 0;
    if constexpr (!std::is_same_v<decltype(&T::update), void (Component::*)()>) steps |= FrameSteps::Update;
    if constexpr (!std::is_same_v<decltype(&T::lateUpdate), void (Component::*)()>) steps |= FrameSteps::LateUpdate;
    if constexpr (!std::is_same_v<decltype(&T::fixedUpdate), void (Component::*)()>) steps |= FrameSteps::FixedUpdate;
    return steps;
}

struct TypeInfo {
    std::string name;
    std::type_index type = typeid(void);
    std::function<std::unique_ptr<Component>()> create;
    std::map<std::string, FieldInfo, std::less<>> fields;
    // Run-time state and static fields, readable by name (`dump field`, `dump static`) and never
    // set from files.
    std::map<std::string, std::function<Json(const Component&)>, std::less<>> state;
    std::map<std::string, std::function<Json()>, std::less<>> statics;
    std::map<std::string, OpInfo, std::less<>> ops;
    std::map<std::string, std::function<Co(Component&)>, std::less<>> sequences;
    const TypeInfo* base = nullptr;
    // The world visits a component of this type only in these frame steps.
    std::uint8_t frameSteps = FrameSteps::All;

    const FieldInfo* findField(std::string_view n) const;
    // The value of a field or a state entry of the component; null when there is none.
    std::optional<Json> readValue(const Component& c, std::string_view n) const;
    std::optional<Json> readStatic(std::string_view n) const;
    const OpInfo* findOp(std::string_view n) const;
    const std::function<Co(Component&)>* findSequence(std::string_view n) const;
};

template <class T> class TypeBuilder {
public:
    explicit TypeBuilder(TypeInfo& info) : m_info(info) {}

    template <class V, class C> TypeBuilder& field(std::string name, V C::*member) {
        FieldInfo f;
        f.read = [member](Component& c, const Json& j, LoadContext& ctx) {
            Codec<V>::read(j, static_cast<T&>(c).*member, ctx);
        };
        f.write = [member](const Component& c) { return Codec<V>::write(static_cast<const T&>(c).*member); };
        f.copy = [member](const Component& s, Component& d) {
            static_cast<T&>(d).*member = static_cast<const T&>(s).*member;
        };
        if constexpr (requires(V & x, const RemapFn& fn) { Codec<V>::remap(x, fn); })
            f.remap = [member](Component& c, const RemapFn& fn) { Codec<V>::remap(static_cast<T&>(c).*member, fn); };
        m_info.fields[std::move(name)] = std::move(f);
        return *this;
    }
    // A field whose value (numbers) or element count (arrays) must lie within `limit`.
    template <class V, class C> TypeBuilder& field(std::string name, V C::*member, Limit limit) {
        field(name, member);
        FieldInfo& f = m_info.fields[name];
        f.read = [member, limit](Component& c, const Json& j, LoadContext& ctx) {
            V v{};
            Codec<V>::read(j, v, ctx);
            double x;
            if constexpr (std::is_arithmetic_v<V>)
                x = static_cast<double>(v);
            else
                x = static_cast<double>(v.size());
            if (!(x >= limit.min && x <= limit.max))
                ctx.fail(fmt::format("{} {} out of the allowed range {} to {}",
                                     std::is_arithmetic_v<V> ? "value" : "count", x, limit.min, limit.max));
            static_cast<T&>(c).*member = std::move(v);
        };
        return *this;
    }
    // As above, and `check` (the value read -> an empty string, or why the file cannot use it).
    template <class V, class C, class F>
    requires std::is_invocable_r_v<std::string, const F&, const V&> TypeBuilder& field(std::string name, V C::*member,
                                                                                       Limit limit, F check) {
        field(name, member, limit);
        FieldInfo& f = m_info.fields[name];
        f.read = [read = std::move(f.read), member, check](Component& c, const Json& j, LoadContext& ctx) {
            read(c, j, ctx);
            if (std::string why = check(static_cast<const T&>(c).*member); !why.empty()) ctx.fail(why);
        };
        return *this;
    }
    // Run-time state (private members too), readable by name but not settable from files.
    template <class V, class C> TypeBuilder& state(std::string name, V C::*member) {
        m_info.state[std::move(name)] = [member](const Component& c) {
            return Codec<V>::write(static_cast<const T&>(c).*member);
        };
        return *this;
    }
    // Run-time state with no codec of its own (an enum, a count, a handle), read through a getter.
    template <class F>
    requires(!std::is_member_object_pointer_v<F> &&
             std::is_invocable_r_v<Json, const F&, const T&>) TypeBuilder& state(std::string name, F getter) {
        m_info.state[std::move(name)] = [getter](const Component& c) -> Json {
            return getter(static_cast<const T&>(c));
        };
        return *this;
    }
    // A static field of the type, readable by name.
    template <class V> TypeBuilder& stat(std::string name, V* variable) {
        m_info.statics[std::move(name)] = [variable] { return Codec<V>::write(*variable); };
        return *this;
    }
    template <class C> TypeBuilder& op(std::string name, void (C::*fn)()) {
        m_info.ops[std::move(name)] =
            OpInfo{ArgKind::None, [fn](Component& c, const Arg&) { (static_cast<T&>(c).*fn)(); }};
        return *this;
    }
    template <class C> TypeBuilder& op(std::string name, void (C::*fn)(int)) {
        m_info.ops[std::move(name)] =
            OpInfo{ArgKind::Int, [fn](Component& c, const Arg& a) { (static_cast<T&>(c).*fn)(a.i); }};
        return *this;
    }
    template <class C> TypeBuilder& op(std::string name, void (C::*fn)(float)) {
        m_info.ops[std::move(name)] =
            OpInfo{ArgKind::Float, [fn](Component& c, const Arg& a) { (static_cast<T&>(c).*fn)(a.f); }};
        return *this;
    }
    template <class C> TypeBuilder& op(std::string name, void (C::*fn)(bool)) {
        m_info.ops[std::move(name)] =
            OpInfo{ArgKind::Bool, [fn](Component& c, const Arg& a) { (static_cast<T&>(c).*fn)(a.b); }};
        return *this;
    }
    template <class C> TypeBuilder& op(std::string name, void (C::*fn)(std::string)) {
        m_info.ops[std::move(name)] =
            OpInfo{ArgKind::String, [fn](Component& c, const Arg& a) { (static_cast<T&>(c).*fn)(a.s); }};
        return *this;
    }
    template <class C> TypeBuilder& seq(std::string name, Co (C::*fn)()) {
        m_info.sequences[std::move(name)] = [fn](Component& c) { return (static_cast<T&>(c).*fn)(); };
        return *this;
    }
    // Inherits fields, operations and sequences of a registered base type.
    template <class B> TypeBuilder& base();

private:
    TypeInfo& m_info;
};

class Registry {
public:
    static Registry& instance();
    const TypeInfo* find(std::string_view name) const;
    const TypeInfo* find(std::type_index t) const;
    TypeInfo& add(std::string name, std::type_index t);
    std::vector<std::string> names() const;
    // Creates a component by type name (nullptr for an unknown name).
    std::unique_ptr<Component> create(std::string_view name) const;
    static void setType(Component& c, const TypeInfo* t) { c.m_type = t; }

private:
    std::map<std::string, std::unique_ptr<TypeInfo>, std::less<>> m_byName;
    std::unordered_map<std::type_index, TypeInfo*> m_byType;
};

template <class T> const TypeInfo& registerType(std::string name) {
    Registry& r = Registry::instance();
    if (const TypeInfo* existing = r.find(std::type_index(typeid(T)))) return *existing;
    TypeInfo& info = r.add(std::move(name), std::type_index(typeid(T)));
    info.frameSteps = overriddenFrameSteps<T>();
    info.create = [&info]() -> std::unique_ptr<Component> {
        auto c = std::make_unique<T>();
        Registry::setType(*c, &info);
        return c;
    };
    TypeBuilder<T> b(info);
    if constexpr (requires(TypeBuilder<T> & x) { T::reflect(x); }) T::reflect(b);
    return info;
}

template <class T> template <class B> TypeBuilder<T>& TypeBuilder<T>::base() {
    const TypeInfo* b = Registry::instance().find(std::type_index(typeid(B)));
    if (!b) throw std::logic_error("base type must be registered first");
    for (auto& [n, f] : b->fields)
        m_info.fields.emplace(n, f);
    for (auto& [n, o] : b->ops)
        m_info.ops.emplace(n, o);
    for (auto& [n, s] : b->sequences)
        m_info.sequences.emplace(n, s);
    for (auto& [n, s] : b->state)
        m_info.state.emplace(n, s);
    m_info.base = b;
    return *this;
}

} // namespace eng

#include "platform/codecs.h"

namespace eng {

// Calls a registered operation on a component, at the callback boundary (faults are logged).
// False when the operation is unknown or the argument does not fit.
bool callOperation(Component& c, std::string_view op, const Arg& arg);

// Registers the engine's own component types (colliders, renderers, UI widgets, sound, paths).
void registerPlatformTypes();

} // namespace eng

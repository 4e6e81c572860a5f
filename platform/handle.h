#pragma once
// Handles to engine objects. Every scene object and component lives in a slot of one table; a
// handle stores the slot and the generation it saw. Destroying the target bumps the generation,
// so every handle to it tests empty from then on, also across scene loads. Using an empty or dead
// handle through -> raises MissingReference, which the engine catches at the callback boundary.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>
#include <version>

namespace eng {

class MissingReference : public std::runtime_error {
public:
    explicit MissingReference(const std::string& what) : std::runtime_error(what) {}
};

class Object;

namespace internal {
struct SlotTable {
    struct Slot {
        Object* ptr = nullptr;
        std::uint32_t gen = 1;
    };
    // Slot 0 is never handed out (index 0 means empty). The first add puts it in, so an empty
    // table is a constant and needs no start-up code; slot 0 holds no object, so a handle to it
    // finds nothing whatever its generation.
    std::vector<Slot> slots;
    std::vector<std::uint32_t> freeList;

    std::uint32_t add(Object* obj);
    void remove(std::uint32_t index);
    Object* get(std::uint32_t index, std::uint32_t gen) const {
        if (index >= slots.size()) return nullptr;
        const Slot& s = slots[index];
        return s.gen == gen ? s.ptr : nullptr;
    }
};
// One table for the process, built at compile time: every handle dereference reads it directly
// (no function call, no first-use guard), and it outlives every object with a dynamic start-up.
#if defined(__cpp_lib_constexpr_vector)
inline constinit SlotTable g_slotTable;
inline SlotTable& slotTable() { return g_slotTable; }
#else
// A standard library whose vectors cannot be built at compile time (the browser build's): the
// table is built on first use instead, behind a call.
SlotTable& slotTable();
#endif
} // namespace internal

// Base of everything a handle can point at.
class Object {
public:
    Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object();
    std::uint32_t slotIndex() const { return m_slot; }
    std::uint32_t slotGen() const { return m_gen; }

private:
    std::uint32_t m_slot = 0;
    std::uint32_t m_gen = 0;
};

template <class T> class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) {
        if (p) {
            m_index = p->slotIndex();
            m_gen = p->slotGen();
        }
    }
    template <class U, class = std::enable_if_t<std::is_base_of_v<T, U>>> Ref(const Ref<U>& o) : Ref(o.get()) {}

    // The target, or nullptr when empty or destroyed.
    T* get() const {
        Object* o = internal::slotTable().get(m_index, m_gen);
        return o ? static_cast<T*>(o) : nullptr;
    }
    T* operator->() const { return &deref(); }
    T& operator*() const { return deref(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const Ref& o) const { return get() == o.get(); }
    bool operator==(std::nullptr_t) const { return get() == nullptr; }
    bool operator==(const T* p) const { return get() == p; }
    void reset() { m_index = m_gen = 0; }
    // True when the handle was never set (as opposed to set and since destroyed).
    bool unset() const { return m_index == 0; }

private:
    T& deref() const {
        T* p = get();
        if (!p) throw MissingReference(m_index == 0 ? "use of an unset reference" : "use of a destroyed object");
        return *p;
    }
    std::uint32_t m_index = 0;
    std::uint32_t m_gen = 0;
};

} // namespace eng

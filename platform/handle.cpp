/*
 * Ties each Object's lifetime to a table slot: construction claims one and records its generation,
 * destruction retires it and queues the index for reuse.
 */
#include "platform/handle.h"

namespace eng {
namespace internal {

std::uint32_t SlotTable::add(Object* obj) {
    if (slots.empty()) slots.emplace_back(); // slot 0, never handed out
    std::uint32_t index;
    if (!freeList.empty()) {
        index = freeList.back();
        freeList.pop_back();
    } else {
        index = static_cast<std::uint32_t>(slots.size());
        slots.push_back(Slot{});
    }
    slots[index].ptr = obj;
    return index;
}

// An index must be removed once per add; a second removal would queue it twice and give two
// objects one slot.
void SlotTable::remove(std::uint32_t index) {
    Slot& s = slots[index];
    s.ptr = nullptr;
    // A slot freed at generation 1 is reused at 2.
    ++s.gen;
    if (s.gen == 0) s.gen = 1; // generation 0 would make a stale handle look valid; skip it
    freeList.push_back(index);
}

#if !defined(__cpp_lib_constexpr_vector)
SlotTable& slotTable() {
    static SlotTable table;
    return table;
}
#endif

} // namespace internal

Object::Object() {
    auto& t = internal::slotTable();
    m_slot = t.add(this);
    m_gen = t.slots[m_slot].gen;
}

Object::~Object() { internal::slotTable().remove(m_slot); }

} // namespace eng

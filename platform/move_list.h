#pragma once
// The shapes whose transforms moved since the physics step last looked. A transform that carries
// shapes pushes them here whenever its world pose goes stale; the step takes the list and touches
// those shapes only. The physics owns the list and the per-shape links; a transform holds only
// the list and its first shape.
#include <cstdint>
#include <vector>

namespace eng {

struct MoveList {
    static constexpr std::uint32_t kNone = ~0u;
    // Shape slots, in the order they were pushed: the first `count` entries. A slot is listed at
    // most once, so there is room for every slot.
    std::vector<std::uint32_t> moved;
    std::uint32_t count = 0;
    std::vector<std::uint32_t> next;  // per slot: the next shape of the same transform
    std::vector<std::uint8_t> listed; // per slot: already in `moved`

    // Pushes `first` and the shapes linked after it, each once until the list is taken.
    [[gnu::always_inline]] void push(std::uint32_t first) {
        pushOne(first);
        for (std::uint32_t s = next[first]; s != kNone; s = next[s]) // more than one shape: rare
            pushOne(s);
    }
    [[gnu::always_inline]] void pushOne(std::uint32_t slot) {
        if (listed[slot]) return;
        listed[slot] = 1;
        moved[count++] = slot;
    }
    // Room for one more slot.
    void grow() {
        next.push_back(kNone);
        listed.push_back(0);
        moved.push_back(0);
    }
    // Takes `slot` off the list.
    void drop(std::uint32_t slot) {
        if (!listed[slot]) return;
        listed[slot] = 0;
        std::uint32_t out = 0;
        for (std::uint32_t i = 0; i < count; ++i)
            if (moved[i] != slot) moved[out++] = moved[i];
        count = out;
    }
};

} // namespace eng

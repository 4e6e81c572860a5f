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
    std::vector<std::uint32_t> moved; // shape slots, in the order they were pushed
    std::vector<std::uint32_t> next;  // per slot: the next shape of the same transform
    std::vector<std::uint8_t> listed; // per slot: already in `moved`
    // Pushes `first` and the shapes linked after it, each once until the list is taken.
    void push(std::uint32_t first) {
        for (std::uint32_t s = first; s != kNone; s = next[s]) {
            if (listed[s]) continue;
            listed[s] = 1;
            moved.push_back(s);
        }
    }
    void pushOne(std::uint32_t slot) {
        if (listed[slot]) return;
        listed[slot] = 1;
        moved.push_back(slot);
    }
};

} // namespace eng

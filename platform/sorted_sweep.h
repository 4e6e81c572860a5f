#pragma once
// Candidate pairs for the collision step: boxes kept sorted along one world axis by their exact
// bounds, and swept in that order. A runner level's colliders move together, so the order
// barely changes from step to step: keeping it costs a pass over the boxes plus one shift per
// swapped neighbour, and the sweep meets only boxes that overlap along the sorted axis. The axis
// is the one along which the boxes' centres spread most, re-chosen every few steps.
//
// Boxes are closed: touching faces overlap. A box with a non-finite bound overlaps nothing.
#include <cstddef>
#include <cstdint>
#include <glm/glm.hpp>
#include <limits>
#include <vector>

namespace eng {

class SortedSweep {
public:
    using Slot = std::uint32_t;

    // A new box; the slot names it until remove(). `user` is handed back with its pairs.
    Slot add(glm::vec3 min, glm::vec3 max, void* user);
    void remove(Slot slot);
    void move(Slot slot, glm::vec3 min, glm::vec3 max) { write(m_entries[m_position[slot]], min, max, m_axes[0]); }
    std::size_t size() const { return m_entries.size() - m_dead; }
    int axis() const { return m_axes[0]; }

    // Calls f(userA, userB) once for every pair of boxes that overlap, in no particular order.
    template <class F> void forEachOverlap(F&& f) {
        prepare();
        const std::size_t n = m_entries.size();
        const Entry* e = m_entries.data();
        for (std::size_t i = 0; i < n; ++i) {
            const Entry& a = e[i];
            for (std::size_t j = i + 1; j < n && e[j].lo <= a.hi; ++j) {
                const Entry& b = e[j];
                if (b.lo1 <= a.hi1 && a.lo1 <= b.hi1 && b.lo2 <= a.hi2 && a.lo2 <= b.hi2) f(a.user, b.user);
            }
        }
    }

private:
    struct Entry;

public:
    // move() for many boxes in a row (the physics step writing the boxes of what moved), with the
    // sorted axis fixed: withMover(f) calls f(mover) once, and mover.move() is move(). Valid until
    // a box is added or removed or the sweep runs.
    template <int Axis> class AxisMover {
    public:
        explicit AxisMover(SortedSweep& s) : m_entries(s.m_entries.data()), m_position(s.m_position.data()) {}
        void move(Slot slot, glm::vec3 min, glm::vec3 max) const { write<Axis>(m_entries[m_position[slot]], min, max); }

    private:
        Entry* m_entries;
        const std::uint32_t* m_position;
    };
    template <class F> void withMover(F&& f) {
        // One loop for each axis: with the axis a variable, the compiler writes all three ways.
        switch (m_axes[0]) {
        case 0:
            f(AxisMover<0>(*this));
            break;
        case 1:
            f(AxisMover<1>(*this));
            break;
        default:
            f(AxisMover<2>(*this));
            break;
        }
    }

private:
    struct Entry {
        float lo, hi;   // along the sorted axis
        float lo1, hi1; // the next axis
        float lo2, hi2; // the one after
        void* user;
        Slot slot;
    };
    static constexpr std::uint32_t kNone = ~0u;
    // Steps between looks at which axis the boxes spread along.
    static constexpr unsigned kAxisCheckEvery = 32;

    // The box's bounds, stored along the sorted `axis` and the two after it.
    static void write(Entry& e, glm::vec3 min, glm::vec3 max, int axis) {
        switch (axis) {
        case 0:
            write<0>(e, min, max);
            break;
        case 1:
            write<1>(e, min, max);
            break;
        default:
            write<2>(e, min, max);
            break;
        }
    }
    template <int Axis> static void write(Entry& e, glm::vec3 min, glm::vec3 max) {
        constexpr int a1 = (Axis + 1) % 3, a2 = (Axis + 2) % 3;
        setBounds(e, min[Axis], max[Axis], min[a1], max[a1], min[a2], max[a2]);
        // A finite size along every axis needs both ends finite (an infinite or NaN end makes it
        // infinite or NaN): the usual box is let through by one compare of the sizes' sum, which
        // is +infinity or NaN exactly when one of them is (a size of -infinity lets it through,
        // as the compare of each size would). Read back from the entry, summed in its order: the
        // compiler then keeps one copy of each value, and the order may only send a box whose
        // sizes add up past the largest float the full way.
        constexpr float kMax = std::numeric_limits<float>::max();
        if ((e.hi - e.lo) + (e.hi1 - e.lo1) + (e.hi2 - e.lo2) <= kMax) return;
        // Otherwise the full look (ends far apart are finite all the same): x - x is 0 for every
        // finite x and NaN otherwise, so the sum is 0 exactly when all are finite.
        const glm::vec3 zero = (min - min) + (max - max);
        if (zero.x + zero.y + zero.z != 0.0f) unreachable(e);
    }
    static void setBounds(Entry& e, float lo, float hi, float lo1, float hi1, float lo2, float hi2) {
        e.lo = lo;
        e.hi = hi;
        e.lo1 = lo1;
        e.hi1 = hi1;
        e.lo2 = lo2;
        e.hi2 = hi2;
    }
    // Sorts last and overlaps nothing.
    static void unreachable(Entry& e);
    void prepare();
    void compact();
    void chooseAxis();
    void sortAll();
    bool insertionSort(std::size_t shiftBudget);
    void place(std::size_t index) { m_position[m_entries[index].slot] = static_cast<std::uint32_t>(index); }

    std::vector<Entry> m_entries;          // sorted by lo, once prepared
    std::vector<std::uint32_t> m_position; // slot -> index in m_entries, kNone while free
    std::vector<Slot> m_free;
    std::size_t m_dead = 0;  // removed entries not yet compacted out
    std::size_t m_added = 0; // entries appended since the last sort
    unsigned m_sinceAxisCheck = 0;
    int m_axes[3] = {2, 0, 1}; // the sorted axis, the next, the one after
};

} // namespace eng

#include "platform/sorted_sweep.h"

#include <algorithm>
#include <limits>

namespace eng {

SortedSweep::Slot SortedSweep::add(glm::vec3 min, glm::vec3 max, void* user) {
    Slot slot;
    if (!m_free.empty()) {
        slot = m_free.back();
        m_free.pop_back();
    } else {
        slot = static_cast<Slot>(m_position.size());
        m_position.push_back(kNone);
    }
    Entry e{};
    e.user = user;
    e.slot = slot;
    write(e, min, max, m_axes[0]);
    m_entries.push_back(e);
    place(m_entries.size() - 1);
    ++m_added;
    return slot;
}

void SortedSweep::remove(Slot slot) {
    Entry& e = m_entries[m_position[slot]];
    // Left in place until the next sweep compacts it out; until then it overlaps nothing.
    e.user = nullptr;
    unreachable(e);
    m_position[slot] = kNone;
    m_free.push_back(slot);
    ++m_dead;
}

void SortedSweep::unreachable(Entry& e) {
    e.lo = e.lo1 = e.lo2 = std::numeric_limits<float>::infinity();
    e.hi = e.hi1 = e.hi2 = -std::numeric_limits<float>::infinity();
}

void SortedSweep::prepare() {
    if (m_dead) compact();
    if (++m_sinceAxisCheck >= kAxisCheckEvery || m_added > m_entries.size() / 2) {
        m_sinceAxisCheck = 0;
        chooseAxis();
    }
    // Many newcomers (a scene's first step) are sorted at once; a few find their place by shifting,
    // as does everything that moved. Should the shifting run long (a whole scene jumped), sort.
    if (m_added > 16 || !insertionSort(8 * m_entries.size() + 64)) sortAll();
    m_added = 0;
}

void SortedSweep::compact() {
    std::size_t out = 0;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (!m_entries[i].user) continue;
        if (out != i) {
            m_entries[out] = m_entries[i];
            place(out);
        }
        ++out;
    }
    m_entries.resize(out);
    m_dead = 0;
}

void SortedSweep::chooseAxis() {
    // The spread of the centres along each axis (entries store them in m_axes order).
    double sum[3] = {0, 0, 0}, sq[3] = {0, 0, 0};
    std::size_t n = 0;
    for (const Entry& e : m_entries) {
        if (!(e.lo <= e.hi)) continue; // reaches nothing
        const float c[3] = {e.lo + e.hi, e.lo1 + e.hi1, e.lo2 + e.hi2};
        for (int k = 0; k < 3; ++k) {
            sum[k] += c[k];
            sq[k] += static_cast<double>(c[k]) * c[k];
        }
        ++n;
    }
    if (n < 2) return;
    double spread[3];
    for (int k = 0; k < 3; ++k)
        spread[k] =
            sq[k] / static_cast<double>(n) - (sum[k] / static_cast<double>(n)) * (sum[k] / static_cast<double>(n));
    int best = 0;
    for (int k = 1; k < 3; ++k)
        if (spread[k] > spread[best]) best = k;
    // Only a clearly better axis is worth a full re-sort.
    if (best == 0 || spread[best] < 1.5 * spread[0]) return;
    const int axis = m_axes[best];
    const int axes[3] = {axis, (axis + 1) % 3, (axis + 2) % 3};
    for (Entry& e : m_entries) {
        if (!(e.lo <= e.hi)) continue; // stays unreachable
        glm::vec3 min(0.0f), max(0.0f);
        const float lo[3] = {e.lo, e.lo1, e.lo2}, hi[3] = {e.hi, e.hi1, e.hi2};
        for (int k = 0; k < 3; ++k) {
            min[m_axes[k]] = lo[k];
            max[m_axes[k]] = hi[k];
        }
        e.lo = min[axes[0]];
        e.hi = max[axes[0]];
        e.lo1 = min[axes[1]];
        e.hi1 = max[axes[1]];
        e.lo2 = min[axes[2]];
        e.hi2 = max[axes[2]];
    }
    std::copy(std::begin(axes), std::end(axes), std::begin(m_axes));
    m_added = m_entries.size(); // forces a full sort
}

void SortedSweep::sortAll() {
    std::sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) { return a.lo < b.lo; });
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        place(i);
}

bool SortedSweep::insertionSort(std::size_t shiftBudget) {
    Entry* e = m_entries.data();
    const std::size_t n = m_entries.size();
    for (std::size_t i = 1; i < n; ++i) {
        if (!(e[i].lo < e[i - 1].lo)) continue;
        const Entry moving = e[i];
        std::size_t j = i;
        do {
            if (shiftBudget-- == 0) {
                // Out of budget: put it back where the shifting got to; sortAll() does the rest.
                e[j] = moving;
                place(j);
                return false;
            }
            e[j] = e[j - 1];
            place(j);
            --j;
        } while (j > 0 && moving.lo < e[j - 1].lo);
        e[j] = moving;
        place(j);
    }
    return true;
}

} // namespace eng

#pragma once
// The SDK's timeline: happenings due at a time of the real clock, kept in order of their due time
// and, for the same time, of scheduling. The runtime's pump takes them out as they fall due.
// Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace adsdk::internal {

class Timeline {
public:
    // On the main thread: the state change; returns what to raise on ads-callback (may be empty).
    using Apply = std::function<std::function<void()>()>;
    struct Entry {
        std::uint64_t owner = 0; // ad id, 0 for none
        Apply apply;
    };

    void schedule(double due, std::uint64_t owner, Apply apply) {
        m_entries.emplace(std::pair{due, ++m_seq}, Entry{owner, std::move(apply)});
    }
    // Takes out the earliest happening due by `now`; false when none is.
    bool takeDue(double now, Entry& out) {
        if (m_entries.empty()) return false;
        auto it = m_entries.begin();
        if (it->first.first > now) return false;
        out = std::move(it->second);
        m_entries.erase(it);
        return true;
    }
    void clear() { m_entries.clear(); }
    std::size_t size() const { return m_entries.size(); }

private:
    std::map<std::pair<double, std::uint64_t>, Entry> m_entries;
    std::uint64_t m_seq = 0;
};

} // namespace adsdk::internal

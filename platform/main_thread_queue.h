#pragma once
// Actions posted from other threads (the ads SDK's callbacks), run on the main thread in the
// frame-update phase in the order they were posted. post() may be called from any thread.
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace eng {

class MainThreadQueue {
public:
    void post(std::function<void()> fn);
    // Runs what was queued before the call began, in order; what the actions post waits for the
    // next drain.
    void drain(const std::function<void(const std::function<void()>&)>& run);
    [[nodiscard]] std::size_t pending() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::function<void()>> m_items;
};

} // namespace eng

/*
 * Collects functions under a mutex and hands them to the caller's runner in batches.
 */
#include "platform/main_thread_queue.h"

namespace eng {

void MainThreadQueue::post(std::function<void()> fn) {
    std::lock_guard lock(m_mutex);
    m_items.push_back(std::move(fn));
}

void MainThreadQueue::drain(const std::function<void(const std::function<void()>&)>& run) {
    std::vector<std::function<void()>> items;
    {
        std::lock_guard lock(m_mutex);
        // Swapping empties the queue and frees the lock before anything runs, so an action can
        // call post() without deadlock.
        items.swap(m_items);
    }
    for (auto& fn : items)
        run(fn);
}

std::size_t MainThreadQueue::pending() const {
    std::lock_guard lock(m_mutex);
    return m_items.size();
}

} // namespace eng

// The runtime's timeline, pump and main-thread executor.
#include "platform/ads/ads_runtime.h"
#include "platform/main_thread.h"

#include <cassert>
#include <exception>

namespace adsdk {

void Runtime::schedule(double due, std::uint64_t owner, std::function<std::function<void()>()> apply) {
    m_timeline.schedule(due, owner, std::move(apply));
}

void Runtime::raise(const std::function<void()>& fn) {
    // Runs on the callback thread, except in the browser build. Being static, it outlives each
    // run() that refers to it.
    static const std::function<void(const char*)> fault = [](const char* what) {
        Runtime::instance().log(std::string("error in an ads event handler: ") + what);
    };
    m_callback.run(fn, fault);
}

// The time is read once: with t = 5.0, a happening due at 5.1 waits for the next pump however long
// the handlers take. Each raise blocks the main thread, so a handler must not wait for main-thread
// work.
void Runtime::pump() {
    assert(eng::isMainThread() && "the ads pump runs on the main thread");
    const double t = now();
    internal::Timeline::Entry e;
    while (m_timeline.takeDue(t, e)) {
        std::function<void()> fn = e.apply ? e.apply() : nullptr;
        if (fn) raise(fn);
    }
}

void Runtime::post(std::function<void()> action) {
    // The generation is captured at posting and compared when the action runs: posted at 3, then
    // one reset() to 4, and the action is skipped.
    m_queue.load()->post([this, generation = m_generation.load(), action = std::move(action)] {
        if (generation != m_generation.load()) return; // queued before a reset
        try {
            action();
        } catch (const std::exception& e) {
            log(std::string("error in a main-thread action: ") + e.what());
        } catch (...) {
            log("error in a main-thread action: unknown exception");
        }
    });
}

std::size_t Runtime::executorPending() const { return m_queue.load()->pending(); }

// Affects later posts only; actions already queued stay in the queue they were posted to.
void Runtime::setMainThreadQueue(eng::MainThreadQueue* queue) { m_queue = queue ? queue : &m_ownQueue; }

void Runtime::drainExecutor() {
    m_queue.load()->drain([](const std::function<void()>& fn) { fn(); });
}

} // namespace adsdk

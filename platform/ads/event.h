#pragma once
// Events of the ads SDK. Handlers are attached with += on the main thread (there is no detach) and
// run in attach order on the SDK's callback thread, never on the main thread: a handler that
// touches game state must hand its work to MobileAdsEventExecutor::ExecuteInUpdate. Attaching
// while the event is being raised affects only later raises.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace adsdk {

struct EventArgs {};

template <class Sender, class Args = EventArgs> class Event {
public:
    using Handler = std::function<void(const std::shared_ptr<Sender>&, const Args&)>;

    Event& operator+=(Handler h) {
        std::lock_guard lock(m_mutex);
        m_handlers.push_back(std::move(h));
        return *this;
    }
    // SDK side: calls every handler attached so far, in order.
    void raise(const std::shared_ptr<Sender>& sender, const Args& args) const {
        std::vector<Handler> copy;
        {
            std::lock_guard lock(m_mutex);
            copy = m_handlers;
        }
        for (const auto& h : copy)
            h(sender, args);
    }
    std::size_t size() const {
        std::lock_guard lock(m_mutex);
        return m_handlers.size();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Handler> m_handlers;
};

} // namespace adsdk

#pragma once
// A signal: listeners subscribe with a callback and are called, in the order they subscribed,
// each time the owner emits. A subscription is a Connection; dropping it (or letting the
// subscriber that holds it go) unsubscribes, whether or not the signal still exists. A listener
// added or dropped while the signal emits takes effect from the next emit. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace eng {

class Connection {
public:
    Connection() = default;
    Connection(std::weak_ptr<void> state, std::function<void()> drop)
        : m_state(std::move(state)), m_drop(std::move(drop)) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&& o) noexcept { *this = std::move(o); }
    Connection& operator=(Connection&& o) noexcept {
        if (this != &o) {
            disconnect();
            m_state = std::move(o.m_state);
            m_drop = std::exchange(o.m_drop, nullptr);
        }
        return *this;
    }
    ~Connection() { disconnect(); }
    void disconnect() {
        if (m_drop && !m_state.expired()) m_drop();
        m_drop = nullptr;
        m_state.reset();
    }
    bool connected() const { return m_drop && !m_state.expired(); }

private:
    std::weak_ptr<void> m_state;
    std::function<void()> m_drop;
};

template <class... Args> class Signal {
public:
    [[nodiscard]] Connection connect(std::function<void(Args...)> fn) {
        const std::uint64_t id = ++m_state->next;
        m_state->slots.push_back({id, std::move(fn)});
        std::weak_ptr<State> w = m_state;
        return Connection(m_state, [w, id] {
            if (auto s = w.lock()) std::erase_if(s->slots, [id](const Slot& slot) { return slot.id == id; });
        });
    }
    void emit(Args... args) const {
        const std::vector<Slot> slots = m_state->slots; // a listener may change the list
        for (const Slot& s : slots)
            if (isLive(s.id)) s.fn(args...);
    }
    std::size_t listeners() const { return m_state->slots.size(); }

private:
    struct Slot {
        std::uint64_t id;
        std::function<void(Args...)> fn;
    };
    struct State {
        std::vector<Slot> slots;
        std::uint64_t next = 0;
    };
    bool isLive(std::uint64_t id) const {
        for (const Slot& s : m_state->slots)
            if (s.id == id) return true;
        return false;
    }
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace eng

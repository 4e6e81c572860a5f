#pragma once
// Timed sequences as C++20 coroutines. A component method returning `Co` is a sequence body:
//
//     eng::Co MoneyStacking::Money() {
//         co_await eng::seconds(2.5f);
//         AnimationMoney();
//     }
//
// Start it with Component::startCoroutine(Money()) (by handle) or startCoroutine("Money") (by
// name). The body runs at once up to its first wait. Waits: seconds of game time, one frame,
// the end of the frame, or another started sequence (`co_await startCoroutine(...)`).
// A sequence belongs to its component and ends, never to resume, when the component is destroyed
// or its object is deactivated. Main thread only.
#if __has_include(<coroutine>)
#include <coroutine>
#else
// The browser toolchain's libc++ 13 has only the Coroutines TS header. Its types are the C++20 ones
// under another namespace, so they are named into std for the code below.
#include <experimental/coroutine>
namespace std {
using std::experimental::coroutine_handle;
using std::experimental::noop_coroutine;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
} // namespace std
#endif
#include <cstdint>
#include <exception>
#include <utility>

namespace eng {

struct Sequence;
class Scheduler;

class Co {
public:
    struct promise_type {
        Sequence* seq = nullptr;
        std::exception_ptr error;
        Co get_return_object() { return Co(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { error = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Co() = default;
    explicit Co(Handle h) : m_h(h) {}
    Co(Co&& o) noexcept : m_h(std::exchange(o.m_h, {})) {}
    Co& operator=(Co&& o) noexcept {
        if (this != &o) {
            if (m_h) m_h.destroy();
            m_h = std::exchange(o.m_h, {});
        }
        return *this;
    }
    ~Co() {
        if (m_h) m_h.destroy();
    }
    Handle release() { return std::exchange(m_h, {}); }
    explicit operator bool() const { return static_cast<bool>(m_h); }

private:
    Handle m_h;
};

// A started sequence. Empty when the start failed. Awaiting it waits until it has ended.
struct SequenceRef {
    std::uint64_t id = 0;
    const Scheduler* scheduler = nullptr; // the scheduler it runs in
    explicit operator bool() const { return id != 0; }
    bool running() const;

    bool await_ready() const { return !running(); }
    void await_suspend(Co::Handle awaiting) const;
    void await_resume() const {}
};

struct WaitSeconds {
    float seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Co::Handle h) const;
    void await_resume() const noexcept {}
};
struct WaitNextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Co::Handle h) const;
    void await_resume() const noexcept {}
};
struct WaitEndOfFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Co::Handle h) const;
    void await_resume() const noexcept {}
};

inline WaitSeconds seconds(float s) { return WaitSeconds{s}; }
inline WaitNextFrame nextFrame() { return {}; }
inline WaitEndOfFrame endOfFrame() { return {}; }

} // namespace eng

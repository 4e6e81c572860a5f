#pragma once
// The SDK's own thread, "ads-callback": it raises every event, one job at a time. run() hands a
// job over and returns once the job has finished, so the pump stays in timeline order. The browser
// build has no threads; there the job runs on the caller's thread.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace adsdk::internal {

class CallbackThread {
public:
    CallbackThread() = default;
    ~CallbackThread();
    CallbackThread(const CallbackThread&) = delete;
    CallbackThread& operator=(const CallbackThread&) = delete;

    // Runs job on the thread (started on first use) and waits for it. An exception that escapes
    // the job is passed to onFault on the thread.
    void run(std::function<void()> job, const std::function<void(const char*)>& onFault);
    bool onThread() const { return std::this_thread::get_id() == m_id; }

private:
    void loop();
    std::thread m_thread;
    std::thread::id m_id;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::function<void()> m_job;
    bool m_hasJob = false;
    bool m_stop = false;
};

} // namespace adsdk::internal

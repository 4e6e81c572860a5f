/*
 * Runs jobs one at a time on a dedicated thread while the caller waits, so handlers leave the main
 * thread yet finish in order. The caller and the loop share one job slot, a flag, a mutex and a
 * condition variable. The thread starts with the first job and is joined on destruction.
 */
#include "platform/ads/internal/callback_thread.h"

#include <exception>
#include <pthread.h>

namespace adsdk::internal {

CallbackThread::~CallbackThread() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void CallbackThread::run(std::function<void()> job, const std::function<void(const char*)>& onFault) {
#ifdef __EMSCRIPTEN__
    // The browser build has no threads: the job runs here, still one at a time and in order.
    try {
        job();
    } catch (const std::exception& e) {
        onFault(e.what());
    } catch (...) {
        onFault("unknown exception");
    }
    return;
#endif
    std::unique_lock lock(m_mutex);
    if (!m_thread.joinable()) {
        m_thread = std::thread([this] { loop(); });
        m_id = m_thread.get_id();
    }
    // Holding onFault by reference works because run() does not return until the job has finished.
    m_job = [job = std::move(job), &onFault] {
        try {
            job();
        } catch (const std::exception& e) {
            onFault(e.what());
        } catch (...) {
            onFault("unknown exception");
        }
    };
    m_hasJob = true;
    m_cv.notify_all();
    m_cv.wait(lock, [this] { return !m_hasJob; });
}

void CallbackThread::loop() {
    pthread_setname_np(pthread_self(), "ads-callback");
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [this] { return m_hasJob || m_stop; });
        // Tested before m_stop, so a job already handed over still runs before the thread ends.
        if (m_hasJob) {
            auto job = std::move(m_job);
            lock.unlock();
            job();
            // Releases the job's captures before the flag is lowered, so they are gone when the
            // caller resumes.
            job = nullptr;
            lock.lock();
            m_hasJob = false;
            m_cv.notify_all();
            continue;
        }
        if (m_stop) return;
    }
}

} // namespace adsdk::internal

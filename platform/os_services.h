#pragma once
// What the game asks of the operating system: opening a web address in the desktop's browser,
// the UTC wall clock, and the screen's sleep time-out. Main thread only, except that the
// processes spawned by openURL are reaped by a thread of their own.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace eng {

class Log;

class OsServices {
public:
    explicit OsServices(Log& log);

    // Opens http/https addresses as one argument of a spawned opener program, never through a
    // shell; anything else (or an address with control characters or spaces) is refused with a
    // log line. Each spawned opener is waited for, so none is left behind as a zombie.
    void openURL(const std::string& url);
    // Replaces the spawn (tests, headless runs); gets the address once it has been checked.
    std::function<bool(const std::string&)> urlOpener;
    // The program spawned when no urlOpener is set; looked up on PATH.
    std::string openerProgram = "xdg-open";
    // Openers spawned and not yet reaped.
    [[nodiscard]] int openersRunning() const { return m_running->load(); }

    int sleepTimeout = 0; // -1: never sleep

    // The current UTC time; tests and the headless runner may replace the clock.
    std::function<std::chrono::system_clock::time_point()> utcClock = [] { return std::chrono::system_clock::now(); };
    [[nodiscard]] std::chrono::system_clock::time_point utcNow() const { return utcClock(); }

private:
    Log& m_log;
    // Shared with the reaper threads, which may outlive this object.
    std::shared_ptr<std::atomic<int>> m_running = std::make_shared<std::atomic<int>>(0);
};

} // namespace eng

#pragma once
// The engine log: plain text lines. The newest lines are kept in a bounded ring (for `dump log`
// and tests), echoed to stderr unless echo is switched off, and appended to a log file when one is
// set. Any thread may write (the ads SDK's completion callbacks write from its own thread); lines()
// is for the main thread while no other thread writes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fmt/format.h>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace eng {

class Log {
public:
    static constexpr std::size_t kDefaultCapacity = 10000;

    Log() = default;
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    void write(std::string_view line);
    template <class... Args> void writef(fmt::format_string<Args...> f, Args&&... args) {
        write(fmt::format(f, std::forward<Args>(args)...));
    }
    // The kept lines, oldest first (at most capacity() of them).
    const std::deque<std::string>& lines() const { return m_lines; }
    // Lines written since the previous call that are still kept.
    std::vector<std::string> takeNew();
    // Every line ever written is numbered; written() is the count so far, and since(n) gives the
    // kept lines numbered n and later.
    std::uint64_t written() const { return m_written; }
    std::vector<std::string> since(std::uint64_t n) const;
    bool contains(std::string_view fragment) const;
    void clear();
    void setEcho(bool echo) { m_echo = echo; }
    // Older lines are dropped once more than `lines` are kept (at least one line is kept).
    void setCapacity(std::size_t lines);
    std::size_t capacity() const { return m_capacity; }
    // Appends every later line to the file as well. False with a reason when it cannot be opened.
    bool setFile(const std::filesystem::path& path, std::string* error);

private:
    mutable std::recursive_mutex m_mutex;
    std::deque<std::string> m_lines;
    std::uint64_t m_written = 0; // number of the next line
    std::uint64_t m_taken = 0;   // first line number takeNew has not handed out
    std::size_t m_capacity = kDefaultCapacity;
    bool m_echo = true;
    std::FILE* m_file = nullptr;
};

// The process-wide log used by the engine and the game.
Log& log();

} // namespace eng

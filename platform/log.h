#pragma once
// The engine log: plain text lines. Lines are kept (for `dump log` and tests) and echoed to
// stderr unless echo is switched off. Main thread only.
#include <cstddef>
#include <fmt/format.h>
#include <string>
#include <string_view>
#include <vector>

namespace eng {

class Log {
public:
    void write(std::string_view line);
    template <class... Args> void writef(fmt::format_string<Args...> f, Args&&... args) {
        write(fmt::format(f, std::forward<Args>(args)...));
    }
    const std::vector<std::string>& lines() const { return m_lines; }
    // Lines written since the previous call.
    std::vector<std::string> takeNew();
    bool contains(std::string_view fragment) const;
    void clear();
    void setEcho(bool echo) { m_echo = echo; }

private:
    std::vector<std::string> m_lines;
    std::size_t m_taken = 0;
    bool m_echo = true;
};

// The process-wide log used by the engine and the game.
Log& log();

} // namespace eng

/*
 * Stores lines in a deque and copies them to stderr and a file, with a mutex around each operation
 * defined here. Lines are numbered by m_written, which dropping or clearing never lowers, so
 * since() and takeNew() can tell new lines from old.
 */
#include "platform/log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace eng {

Log::~Log() {
    if (m_file) std::fclose(m_file);
}

void Log::write(std::string_view line) {
    std::lock_guard lock(m_mutex);
    m_lines.emplace_back(line);
    ++m_written;
    while (m_lines.size() > m_capacity)
        m_lines.pop_front();
    if (m_echo) std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    if (m_file) {
        std::fprintf(m_file, "%.*s\n", static_cast<int>(line.size()), line.data());
        // Flushed per line so that a crash loses nothing already logged.
        std::fflush(m_file);
    }
}

std::vector<std::string> Log::since(std::uint64_t n) const {
    std::lock_guard lock(m_mutex);
    const std::uint64_t first = m_written - m_lines.size(); // number of the oldest kept line
    const std::uint64_t from = std::max(n, first);
    if (from >= m_written) return {};
    return {m_lines.begin() + static_cast<std::ptrdiff_t>(from - first), m_lines.end()};
}

std::vector<std::string> Log::takeNew() {
    // since() locks again, which the recursive mutex allows; holding it throughout keeps another
    // thread's line from slipping in before m_taken moves and being skipped.
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out = since(m_taken);
    m_taken = m_written;
    return out;
}

bool Log::contains(std::string_view fragment) const {
    std::lock_guard lock(m_mutex);
    return std::any_of(m_lines.begin(), m_lines.end(),
                       [&](const std::string& l) { return l.find(fragment) != std::string::npos; });
}

void Log::clear() {
    std::lock_guard lock(m_mutex);
    m_lines.clear();
    m_taken = m_written;
}

void Log::setCapacity(std::size_t lines) {
    std::lock_guard lock(m_mutex);
    m_capacity = std::max<std::size_t>(lines, 1);
    while (m_lines.size() > m_capacity)
        m_lines.pop_front();
}

bool Log::setFile(const std::filesystem::path& path, std::string* error) {
    // Opened before the old file is closed, so a failure leaves the current one in use.
    std::FILE* f = std::fopen(path.c_str(), "ae");
    if (!f) {
        if (error) *error = "cannot open log file " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    std::lock_guard lock(m_mutex);
    if (m_file) std::fclose(m_file);
    m_file = f;
    return true;
}

Log& log() {
    static Log instance;
    return instance;
}

} // namespace eng

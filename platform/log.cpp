#include "platform/log.h"

#include <cstdio>

namespace eng {

void Log::write(std::string_view line) {
    m_lines.emplace_back(line);
    if (m_echo) std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

std::vector<std::string> Log::takeNew() {
    std::vector<std::string> out(m_lines.begin() + static_cast<std::ptrdiff_t>(m_taken), m_lines.end());
    m_taken = m_lines.size();
    return out;
}

bool Log::contains(std::string_view fragment) const {
    for (const auto& l : m_lines)
        if (l.find(fragment) != std::string::npos) return true;
    return false;
}

void Log::clear() {
    m_lines.clear();
    m_taken = 0;
}

Log& log() {
    static Log instance;
    return instance;
}

} // namespace eng

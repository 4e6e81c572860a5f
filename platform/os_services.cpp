#include "platform/os_services.h"

#include "platform/log.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

extern char** environ;

namespace eng {

OsServices::OsServices(Log& log) : m_log(log) {}

void OsServices::openURL(const std::string& url) {
    std::string lower;
    for (char ch : url.substr(0, 8))
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const bool webAddress = lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
    const bool clean = std::none_of(url.begin(), url.end(), [](char ch) {
        const auto u = static_cast<unsigned char>(ch);
        return u < 0x20 || u == 0x7f || u == ' ';
    });
    if (!webAddress || !clean) {
        m_log.writef("openURL refused: only http and https addresses are opened ({})", url.substr(0, 200));
        return;
    }
    if (urlOpener) {
        urlOpener(url);
        return;
    }
#ifdef __EMSCRIPTEN__
    // In the browser a new tab opens it; the address goes over as a string, never as script.
    EM_ASM({ window.open(UTF8ToString($0), '_blank', 'noopener,noreferrer'); }, url.c_str());
    m_log.writef("openURL: {}", url);
#else
    pid_t pid = 0;
    std::string prog = openerProgram;
    char* argv[] = {prog.data(), const_cast<char*>(url.c_str()), nullptr};
    if (posix_spawnp(&pid, prog.c_str(), nullptr, nullptr, argv, environ) != 0) {
        m_log.writef("openURL: could not start {} for {}", openerProgram, url);
        return;
    }
    m_log.writef("openURL: {}", url);
    // The opener usually hands the address to a running browser and exits at once, but a slow
    // one must not hold up the frame, so a detached thread waits for it instead of this one.
    m_running->fetch_add(1);
    std::thread([pid, running = m_running] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        running->fetch_sub(1);
    }).detach();
#endif
}

} // namespace eng

/*
 * Reads one regular file whole into a string with POSIX calls, within a size limit. The path is
 * opened first and then examined through the descriptor, so the checks and the reads concern the
 * same file even if the path is changed meanwhile.
 */
#include "platform/data_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace eng {

namespace {

// Closes the descriptor on every return path; a negative one from a failed open is left alone.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

bool fail(std::string* error, const std::filesystem::path& path, const std::string& why) {
    if (error) *error = path.string() + ": " + why;
    return false;
}

} // namespace

bool readDataFile(const std::filesystem::path& path, std::string& out, std::string* error, std::uintmax_t maxBytes) {
    out.clear();
    // Non-blocking, so that opening a FIFO with no writer returns at once instead of waiting.
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (f.fd < 0) return fail(error, path, errno == ENOENT ? "file not found" : std::strerror(errno));
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) return fail(error, path, std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return fail(error, path, "is a folder, not a file");
    if (!S_ISREG(st.st_mode)) return fail(error, path, "is not a regular file");
    // A file of exactly maxBytes is accepted. The default limit, 64u << 20, is 67108864 bytes.
    if (static_cast<std::uintmax_t>(st.st_size) > maxBytes)
        return fail(error, path,
                    "file too large (" + std::to_string(st.st_size) + " bytes, at most " + std::to_string(maxBytes) +
                        ")");
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        // A read may return less than the buffer holds, so only a count of zero ends the loop.
        const ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(error, path, std::strerror(errno));
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        // With a limit of 100, a file of 90 bytes that grows to 120 passes the size check above
        // but is refused here.
        if (out.size() > maxBytes) // grew while we read it
            return fail(error, path, "file too large (more than " + std::to_string(maxBytes) + " bytes)");
    }
    return true;
}

} // namespace eng

#pragma once
// The stored-settings store: signed 32-bit integers under text keys, kept in an SQLite file.
// Every write is committed before setInt returns (unless saving fails, see open()). Main thread
// only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace eng {

class Log;

// a + b, clamped to the 32-bit range.
constexpr std::int32_t saturatingAdd(std::int32_t a, std::int32_t b) {
    const std::int64_t s = static_cast<std::int64_t>(a) + b;
    return s > INT32_MAX ? INT32_MAX : s < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(s);
}

class Prefs {
public:
    // How SQLite journals a commit. Wal where the file system has shared memory and real files (the
    // desktop); Rollback where the file system is copied out as a whole after each write (the
    // browser's persistent store), so no -wal file can be left out of, or replayed into, a copy.
    enum class Journal { Wal, Rollback };
#ifdef __EMSCRIPTEN__
    static constexpr Journal kDefaultJournal = Journal::Rollback;
#else
    static constexpr Journal kDefaultJournal = Journal::Wal;
#endif

    // Opens (or creates) the store at path. A file that is not a valid database is moved aside
    // (the new name is logged) and a fresh store started. When the folder cannot be created or
    // written, the store works in memory only and `error()` says why; nothing throws.
    // A write that fails later (the file locked by another process for longer than the lock wait,
    // disk full, folder removed) loses nothing: the unwritten values are kept, read back as
    // written, and retried (at most once per retry interval, on the next write or flush()) until
    // the file takes them; saving() is false meanwhile. A file another process holds locked at open
    // is treated alike: the store starts in memory and tries to open it again once per retry
    // interval (reopening() is true meanwhile); once open, the values set meanwhile are written, the
    // amounts added meanwhile (addInt) are added to the file's own values, and the values raised
    // meanwhile (raiseInt) are written where they are above the file's own. `log` is not owned and
    // must outlive the store; null means eng::log().
    static std::unique_ptr<Prefs> open(const std::filesystem::path& path, Log* log, Journal journal = kDefaultJournal);
    // An in-memory store, for tests.
    static std::unique_ptr<Prefs> inMemory();
    ~Prefs();

    std::int32_t getInt(const std::string& key, std::int32_t fallback = 0) const;
    void setInt(const std::string& key, std::int32_t value);
    // Adds to a stored value, saturating at the 32-bit limits instead of wrapping; returns the
    // value stored.
    std::int32_t addInt(const std::string& key, std::int32_t delta);
    // Stores the larger of the stored value and `atLeast` (a high-water mark, such as the highest
    // level unlocked); returns the value stored.
    std::int32_t raiseInt(const std::string& key, std::int32_t atLeast);
    void clear();
    // Every key and value, sorted by key.
    std::vector<std::pair<std::string, std::int32_t>> all() const;

    // Runs `writes` as one transaction: the setInt/clear/addInt calls it makes are read back at once
    // but reach the file together, so a crash leaves all of them or none. An exception out of
    // `writes` drops them. Transactions do not nest (an inner one joins the outer).
    void transaction(const std::function<void()>& writes);
    // Retries unwritten values now if the retry interval has passed; true when nothing is left
    // unwritten. Cheap to call every frame.
    bool flush();

    // The last try at what has not reached the file yet (values kept while writes failed, or set
    // while the file was locked at open), waiting the full lock time, then the file is closed.
    // Returns what was lost: the line logged about the values that could not be written even then
    // ("prefs: N ... could not be written to PATH before closing: WHY"), empty when nothing was.
    // The destructor does the same when close() was not called; after it, the store is only to be
    // destroyed (it no longer reads or writes the file, and a second close() returns empty).
    std::string close();

    // The path given to open(), also when the store fell back to memory; empty for inMemory().
    const std::filesystem::path& path() const;
    bool persistent() const;          // false when the store fell back to memory
    bool reopening() const;           // in memory for now: the file was locked at open, retried
    const std::string& error() const; // why it fell back or why saving fails, empty otherwise
    // False while values are not reaching the file: memory-only, or writes failing and waiting.
    // inMemory() stores count as saving.
    bool saving() const;
    std::size_t unsaved() const; // values (and a clear) waiting to be written

    // How long one write waits for another process's lock (default 3 s), and how often unwritten
    // values are retried while saving fails (default 1 s; a retry waits at most 20 ms).
    void setLockWait(int milliseconds);
    void setRetryInterval(double seconds);

    // Called after each write that changed the file (setInt of a new value, clear), once the
    // change is committed; not for writes kept in memory. The browser build copies its file
    // system out from here. Main thread; the listener must not write to this store.
    void setCommitListener(std::function<void()> listener);

    // $<overrideVariable> if set, else $XDG_DATA_HOME/<folder>/prefs.sqlite3, else
    // ~/.local/share/<folder>/prefs.sqlite3. Empty variables and a relative XDG_DATA_HOME are
    // ignored; without $HOME the home folder comes from the user database, and without any home
    // the file is <folder>-prefs.sqlite3 in the working folder.
    static std::filesystem::path defaultPath(const std::string& folder, const std::string& overrideVariable);

private:
    Prefs();
    void write(const std::string& key, std::int32_t value);
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace eng

#pragma once
// The stored-settings store: signed 32-bit integers under text keys, kept in an SQLite file.
// Every write is committed before setInt returns. Main thread only.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace eng {

class Log;

class Prefs {
public:
    // Opens (or creates) the store at path. A file that is not a valid database is moved aside
    // (the new name is logged) and a fresh store started. When the folder cannot be created or
    // written, the store works in memory only and `error()` says why; nothing throws. A write that
    // fails later (disk full, file locked elsewhere) switches to memory the same way, keeping what
    // was stored. `log` is not owned and must outlive the store; null means eng::log().
    static std::unique_ptr<Prefs> open(const std::filesystem::path& path, Log* log);
    // An in-memory store, for tests.
    static std::unique_ptr<Prefs> inMemory();
    ~Prefs();

    std::int32_t getInt(const std::string& key, std::int32_t fallback = 0) const;
    void setInt(const std::string& key, std::int32_t value);
    void clear();
    // Every key and value, sorted by key.
    std::vector<std::pair<std::string, std::int32_t>> all() const;

    // The path given to open(), also when the store fell back to memory; empty for inMemory().
    const std::filesystem::path& path() const;
    bool persistent() const;          // false when the store fell back to memory
    const std::string& error() const; // why it fell back, empty otherwise

    // $<overrideVariable> if set, else $XDG_DATA_HOME/<folder>/prefs.sqlite3, else
    // ~/.local/share/<folder>/prefs.sqlite3. Empty variables and a relative XDG_DATA_HOME are
    // ignored; without $HOME the home folder comes from the user database, and without any home
    // the file is <folder>-prefs.sqlite3 in the working folder.
    static std::filesystem::path defaultPath(const std::string& folder, const std::string& overrideVariable);

private:
    Prefs();
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace eng

#include "platform/prefs.h"

#include "platform/log.h"

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <pwd.h>
#include <sqlite3.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace eng {

namespace {

// Journal choice: WAL with synchronous=NORMAL. A commit is one append to the -wal file, handed to
// the kernel before sqlite3_step returns, so a killed process (kill -9, crash, OOM kill) loses
// nothing; only a power cut can drop the last few commits, which is fine for settings. The default
// rollback journal with synchronous=FULL would cost two fsyncs on every setInt, which is too slow
// for writes made from inside a level.
constexpr const char* kSetupSql = "PRAGMA synchronous=NORMAL;"
                                  "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY, value INTEGER NOT NULL);";
constexpr const char* kGetSql = "SELECT value FROM prefs WHERE key = ?1";
// The WHERE makes rewriting an unchanged value a no-op that touches no page and writes no frame.
constexpr const char* kSetSql =
    "INSERT INTO prefs(key, value) VALUES(?1, ?2) "
    "ON CONFLICT(key) DO UPDATE SET value = excluded.value WHERE value IS NOT excluded.value";
constexpr const char* kClearSql = "DELETE FROM prefs";
constexpr const char* kAllSql = "SELECT key, value FROM prefs ORDER BY key";
constexpr const char* kSidecars[] = {"-wal", "-shm", "-journal"};
constexpr int kBusyTimeoutMs = 100;

// Damage means the bytes on disk are not a database we can use; anything else (permissions, locks,
// I/O) is about the place, not the file, and must never get the file moved aside.
bool isDamage(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// Reads an INTEGER cell that fits in 32 bits. Anything else (text, a real, a 64-bit value put there
// by hand) reads as absent.
std::optional<std::int32_t> int32Column(sqlite3_stmt* s, int col) {
    if (sqlite3_column_type(s, col) != SQLITE_INTEGER) return std::nullopt;
    const sqlite3_int64 v = sqlite3_column_int64(s, col);
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(v);
}

void bindKey(sqlite3_stmt* s, const std::string& key) {
    sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
}

// Resets a kept statement when a call is done with it, so it never holds a read lock between calls.
struct ResetOnExit {
    sqlite3_stmt* s;
    ~ResetOnExit() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
};

enum class OpenResult { Ok, Damaged, Failed };

} // namespace

struct Prefs::Impl {
    sqlite3* db = nullptr;
    sqlite3_stmt* get = nullptr;
    sqlite3_stmt* set = nullptr;
    sqlite3_stmt* clear = nullptr;
    sqlite3_stmt* all = nullptr;
    fs::path path;
    bool persistent = false;
    std::string error;
    Log* log = nullptr;
    bool readErrorLogged = false;

    ~Impl() { close(); }

    void close() {
        for (sqlite3_stmt** s : {&get, &set, &clear, &all}) {
            sqlite3_finalize(*s);
            *s = nullptr;
        }
        sqlite3_close(db); // last connection: checkpoints and removes the -wal file
        db = nullptr;
    }

    std::string dbMessage() const { return db ? sqlite3_errmsg(db) : "out of memory"; }

    bool prepareAll() {
        return sqlite3_prepare_v3(db, kGetSql, -1, SQLITE_PREPARE_PERSISTENT, &get, nullptr) == SQLITE_OK &&
               sqlite3_prepare_v3(db, kSetSql, -1, SQLITE_PREPARE_PERSISTENT, &set, nullptr) == SQLITE_OK &&
               sqlite3_prepare_v3(db, kClearSql, -1, SQLITE_PREPARE_PERSISTENT, &clear, nullptr) == SQLITE_OK &&
               sqlite3_prepare_v3(db, kAllSql, -1, SQLITE_PREPARE_PERSISTENT, &all, nullptr) == SQLITE_OK;
    }

    // Runs one statement and keeps the first cell of its first row.
    int firstCell(const char* sql, std::string& out) {
        return sqlite3_exec(
            db, sql,
            [](void* o, int n, char** values, char**) {
                if (n > 0 && values[0] && static_cast<std::string*>(o)->empty())
                    *static_cast<std::string*>(o) = values[0];
                return 0;
            },
            &out, nullptr);
    }

    // A missing table is fine (we create it). An existing one must have exactly our two columns with
    // `key` as the whole primary key, or the upsert and the reads mean something else.
    bool schemaUsable() {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT name, pk FROM pragma_table_info('prefs')", -1, &s, nullptr) != SQLITE_OK)
            return false;
        int columns = 0;
        bool keyIsPk = false, hasValue = false, otherPk = false;
        while (sqlite3_step(s) == SQLITE_ROW) {
            ++columns;
            const auto* n = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            const std::string name = n ? n : "";
            const int pk = sqlite3_column_int(s, 1);
            if (name == "key")
                keyIsPk = pk == 1;
            else if (name == "value")
                hasValue = true;
            if (name != "key" && pk != 0) otherPk = true;
        }
        sqlite3_finalize(s);
        return columns == 0 || (columns == 2 && keyIsPk && hasValue && !otherPk);
    }

    // Opens the file at p and readies it for use. On Damaged/Failed `why` says what went wrong and
    // the connection is left open (a read-only file can still be copied from), or null.
    OpenResult tryOpen(const fs::path& p, std::string& why) {
        close();
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        int rc = sqlite3_open_v2(p.c_str(), &db, flags, nullptr);
        if (rc != SQLITE_OK) {
            why = dbMessage();
            close();
            return OpenResult::Failed;
        }
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        if (sqlite3_db_readonly(db, "main") == 1) {
            why = "the file is read-only";
            return OpenResult::Failed;
        }
        // Everything up to the schema check only reads, so a file we reject is moved aside exactly as
        // we found it. The first read of the header is where a file of garbage shows up.
        std::string check;
        rc = firstCell("PRAGMA quick_check(1)", check);
        if (rc != SQLITE_OK) {
            why = dbMessage();
            return isDamage(rc) ? OpenResult::Damaged : OpenResult::Failed;
        }
        if (check != "ok") {
            why = "integrity check failed: " + check;
            return OpenResult::Damaged;
        }
        if (!schemaUsable()) {
            why = "the prefs table has another layout";
            return OpenResult::Damaged;
        }
        // Where WAL is refused (no shared memory on the file system) SQLite keeps the rollback
        // journal; that is just as safe against a killed process, only slower.
        std::string mode;
        rc = firstCell("PRAGMA journal_mode=WAL", mode);
        if (rc == SQLITE_OK) rc = sqlite3_exec(db, kSetupSql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            why = dbMessage();
            // A plain SQL error here is a name clash (say a view called prefs): the file's fault.
            return isDamage(rc) || (rc & 0xff) == SQLITE_ERROR ? OpenResult::Damaged : OpenResult::Failed;
        }
        if (!prepareAll()) {
            why = dbMessage();
            const int code = sqlite3_extended_errcode(db);
            return isDamage(code) || (code & 0xff) == SQLITE_ERROR ? OpenResult::Damaged : OpenResult::Failed;
        }
        return OpenResult::Ok;
    }

    bool openMemory() {
        close();
        if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            return false;
        sqlite3_extended_result_codes(db, 1);
        return sqlite3_exec(db, kSetupSql, nullptr, nullptr, nullptr) == SQLITE_OK && prepareAll();
    }

    // Carries on in memory. Whatever the current connection can still read is copied over so the
    // player keeps their settings for the rest of the run.
    void switchToMemory(const std::string& why) {
        std::vector<std::pair<std::string, std::int32_t>> rows;
        if (db) {
            sqlite3_stmt* s = nullptr;
            if (sqlite3_prepare_v2(db, kAllSql, -1, &s, nullptr) == SQLITE_OK) {
                while (sqlite3_step(s) == SQLITE_ROW) {
                    const auto* k = static_cast<const char*>(sqlite3_column_blob(s, 0));
                    const int n = sqlite3_column_bytes(s, 0);
                    if (auto v = int32Column(s, 1)) rows.emplace_back(std::string(k ? k : "", k ? n : 0), *v);
                }
            }
            sqlite3_finalize(s);
        }
        persistent = false;
        error = why;
        log->writef("prefs: cannot keep settings in {} ({}); keeping them in memory for this run", path.string(), why);
        if (!openMemory()) return; // out of memory: every call below degrades to a no-op
        for (const auto& [k, v] : rows) {
            ResetOnExit reset{set};
            bindKey(set, k);
            sqlite3_bind_int(set, 2, v);
            sqlite3_step(set);
        }
    }

    // Renames a damaged file (and its journal files, which must not be replayed into the fresh store)
    // to <name>.corrupt-<unix time>.
    bool moveAside(const fs::path& p, const std::string& why) {
        close();
        const std::string stem = p.string() + ".corrupt-" + std::to_string(static_cast<long long>(std::time(nullptr)));
        fs::path aside = stem;
        std::error_code ec;
        for (int n = 2; fs::exists(aside, ec) || fs::exists(aside.string() + "-wal", ec); ++n)
            aside = stem + "." + std::to_string(n);
        fs::rename(p, aside, ec);
        if (ec) {
            switchToMemory(fmt::format("{}, and it could not be moved aside: {}", why, ec.message()));
            return false;
        }
        for (const char* suffix : kSidecars) {
            const fs::path side = p.string() + suffix;
            if (!fs::exists(side, ec)) continue;
            fs::rename(side, aside.string() + suffix, ec);
            if (ec) fs::remove(side, ec);
        }
        log->writef("prefs: {} is not a usable settings store ({}); moved it to {} and started a fresh one", p.string(),
                    why, aside.string());
        return true;
    }
};

Prefs::Prefs() : m_impl(std::make_unique<Impl>()) {}
Prefs::~Prefs() = default;

std::unique_ptr<Prefs> Prefs::open(const fs::path& path, Log* log) {
    std::unique_ptr<Prefs> prefs(new Prefs);
    Impl& im = *prefs->m_impl;
    im.path = path;
    im.log = log ? log : &eng::log();

    // Absolute paths keep SQLite from reading "file:..." or ":memory:" as anything but a file name.
    std::error_code ec;
    fs::path abs = fs::absolute(path, ec);
    if (ec) abs = path;
    if (abs.has_parent_path()) {
        fs::create_directories(abs.parent_path(), ec);
        if (ec) {
            im.switchToMemory(fmt::format("cannot create folder {}: {}", abs.parent_path().string(), ec.message()));
            return prefs;
        }
    }

    std::string why;
    OpenResult r = im.tryOpen(abs, why);
    if (r == OpenResult::Damaged) {
        if (!im.moveAside(abs, why)) return prefs;
        r = im.tryOpen(abs, why);
    }
    if (r != OpenResult::Ok) {
        im.switchToMemory(why);
        return prefs;
    }
    im.persistent = true;
    return prefs;
}

std::unique_ptr<Prefs> Prefs::inMemory() {
    std::unique_ptr<Prefs> prefs(new Prefs);
    prefs->m_impl->log = &eng::log();
    prefs->m_impl->openMemory();
    return prefs;
}

std::int32_t Prefs::getInt(const std::string& key, std::int32_t fallback) const {
    Impl& im = *m_impl;
    if (!im.get) return fallback;
    ResetOnExit reset{im.get};
    bindKey(im.get, key);
    const int rc = sqlite3_step(im.get);
    if (rc == SQLITE_ROW) return int32Column(im.get, 0).value_or(fallback);
    if (rc != SQLITE_DONE && !im.readErrorLogged) {
        // Reads happen often; say it once rather than every frame.
        im.readErrorLogged = true;
        im.log->writef("prefs: reading {} failed: {}", key, im.dbMessage());
    }
    return fallback;
}

void Prefs::setInt(const std::string& key, std::int32_t value) {
    Impl& im = *m_impl;
    for (int attempt = 0; attempt < 2 && im.set; ++attempt) {
        int rc;
        {
            ResetOnExit reset{im.set};
            bindKey(im.set, key);
            sqlite3_bind_int(im.set, 2, value);
            rc = sqlite3_step(im.set); // autocommit: on SQLITE_DONE the row is in the file
        }
        if (rc == SQLITE_DONE || !im.persistent) return;
        // Disk full, folder removed, file locked by someone else: keep the game going in memory
        // (this write included) and say so once.
        im.switchToMemory(fmt::format("writing {} failed: {}", key, im.dbMessage()));
    }
}

void Prefs::clear() {
    Impl& im = *m_impl;
    for (int attempt = 0; attempt < 2 && im.clear; ++attempt) {
        int rc;
        {
            ResetOnExit reset{im.clear};
            rc = sqlite3_step(im.clear);
        }
        if (rc == SQLITE_DONE || !im.persistent) return;
        im.switchToMemory(fmt::format("clearing failed: {}", im.dbMessage()));
    }
}

std::vector<std::pair<std::string, std::int32_t>> Prefs::all() const {
    std::vector<std::pair<std::string, std::int32_t>> out;
    Impl& im = *m_impl;
    if (!im.all) return out;
    ResetOnExit reset{im.all};
    while (sqlite3_step(im.all) == SQLITE_ROW) {
        const auto* k = static_cast<const char*>(sqlite3_column_blob(im.all, 0));
        const int n = sqlite3_column_bytes(im.all, 0);
        if (auto v = int32Column(im.all, 1)) out.emplace_back(std::string(k ? k : "", k ? n : 0), *v);
    }
    return out;
}

const fs::path& Prefs::path() const { return m_impl->path; }
bool Prefs::persistent() const { return m_impl->persistent; }
const std::string& Prefs::error() const { return m_impl->error; }

fs::path Prefs::defaultPath(const std::string& folder, const std::string& overrideVariable) {
    const char* explicitPath = std::getenv(overrideVariable.c_str());
    if (explicitPath && *explicitPath) return explicitPath;
    const fs::path tail = fs::path(folder) / "prefs.sqlite3";
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg && fs::path(xdg).is_absolute()) return xdg / tail;
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* pw = getpwuid(getuid());
        home = pw && pw->pw_dir && *pw->pw_dir ? pw->pw_dir : nullptr;
    }
    if (!home) return folder + "-prefs.sqlite3"; // no home at all: next to wherever we were started
    return fs::path(home) / ".local" / "share" / tail;
}

} // namespace eng

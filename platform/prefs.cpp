#include "platform/prefs.h"

#include "platform/log.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>
#include <optional>
#include <pwd.h>
#include <set>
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
// Another process (a second copy of the game, a backup tool) may hold the file's lock for a while;
// a write waits this long before it counts as failed.
constexpr int kLockWaitMs = 3000;
// While saving fails, retries are made at most once per interval and wait only briefly, so a
// locked file never stalls the frame loop for long.
constexpr double kRetrySeconds = 1.0;
constexpr int kRetryLockWaitMs = 20;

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

// Another connection's lock: it goes away by itself, so an open it stopped is worth trying again.
bool isLock(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// A write made while the file could not be opened, to be replayed onto the file's own values.
struct EarlyWrite {
    enum class Kind { Set, Add, Raise, Clear } kind;
    std::string key;
    std::int32_t value = 0;
};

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
    Prefs::Journal journal = Prefs::kDefaultJournal;
    std::function<void()> onCommit;

    bool readErrorLogged = false;
    // What each key read as in the file (nullopt: absent) when it was last read or written there,
    // for a read the file refuses (another process's lock keeps readers out where the journal is
    // a rollback journal): an add made then adds to this, never to the fallback, which would put
    // the bare amount over the stored balance once the file takes it.
    std::map<std::string, std::optional<std::int32_t>, std::less<>> known;
    bool memoryByDesign = false; // inMemory(): nothing to save to, so nothing fails
    // Keys written while the store kept its values in memory because the file could not be used
    // (not for inMemory() stores): what closing loses, unless the file is opened meanwhile.
    std::set<std::string, std::less<>> memoryOnly;

    // Writes not yet in the file, newest value per key; `pendingClear` means a clear comes first.
    // They are read back as if written and go to the file together, in one transaction.
    using Values = std::map<std::string, std::int32_t, std::less<>>;
    Values pending;
    bool pendingClear = false;
    bool failing = false;
    int lockWaitMs = kLockWaitMs;
    double retrySeconds = kRetrySeconds;
    std::chrono::steady_clock::time_point lastAttempt{};
    // The open transaction() call's writes.
    bool inTransaction = false;
    Values txValues;
    bool txClear = false;

    // The file was locked at open: the store runs in memory and tries to open it again once per
    // retry interval. Every write meanwhile is recorded, since what it wrote was read from memory
    // and not from the file: once open, sets are written as they were, adds are added to the
    // file's values (an award made meanwhile is not lost, nor are the coins stored before), and a
    // raise keeps the file's value when that is higher (a level unlocked meanwhile is not
    // unlocked once more on top of what the file had).
    bool reopening = false;
    fs::path openPath;
    std::vector<EarlyWrite> early, txEarly;
    int lastOpenCode = SQLITE_OK;

    void record(EarlyWrite w) {
        if (reopening) (inTransaction ? txEarly : early).push_back(std::move(w));
    }

    ~Impl() { finish(); }

    // The last try at what has not reached the file, waiting the full lock time, then the file
    // closes. Returns the line it logged about what could not be written, empty when nothing was
    // lost; once finished, later calls do nothing and return empty.
    std::string finish() {
        if (finished) return {};
        finished = true;
        std::string lost;
        // Still locked out of the file: one last try.
        if (reopening && !early.empty() && !reopen(lockWaitMs))
            lost = fmt::format("prefs: {} values set in memory could not be written to {} before closing: {}",
                               early.size(), path.string(), error);
        else if (!reopening && !persistent && !memoryByDesign && !memoryOnly.empty())
            // The file could not be used this run: what was set lived in memory alone.
            lost = fmt::format("prefs: {} values set in memory could not be written to {} before closing: {}",
                               memoryOnly.size(), path.string(), error);
        // Last chance before the process goes on without us.
        if (db && hasPending() && !commit(lockWaitMs))
            lost = fmt::format("prefs: {} unsaved values could not be written to {} before closing: {}", pending.size(),
                               path.string(), dbMessage());
        if (!lost.empty()) log->write(lost);
        close();
        reopening = false; // nothing is tried again
        persistent = false;
        return lost;
    }
    bool finished = false;

    bool hasPending() const { return !pending.empty() || pendingClear; }

    // Writes the pending values (after a clear, if one is pending) in one transaction. False and
    // nothing written when any step fails.
    bool commit(int lockWait) {
        if (!db || !set || !clear) return false;
        sqlite3_busy_timeout(db, lockWait);
        const int changesBefore = sqlite3_total_changes(db);
        int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK && pendingClear) {
            ResetOnExit reset{clear};
            if (sqlite3_step(clear) != SQLITE_DONE) rc = sqlite3_extended_errcode(db);
        }
        for (auto it = pending.begin(); rc == SQLITE_OK && it != pending.end(); ++it) {
            ResetOnExit reset{set};
            bindKey(set, it->first);
            sqlite3_bind_int(set, 2, it->second);
            if (sqlite3_step(set) != SQLITE_DONE) rc = sqlite3_extended_errcode(db);
        }
        if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            const std::string why = dbMessage(); // ROLLBACK would replace the message
            if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            lastError = why;
            return false;
        }
        if (pendingClear) known.clear();
        for (const auto& [k, v] : pending)
            known[k] = v;
        if (!persistent && !memoryByDesign)
            for (const auto& [k, v] : pending)
                memoryOnly.insert(k);
        pending.clear();
        pendingClear = false;
        // Rewriting unchanged values changes no row and leaves the file as it was.
        if (persistent && onCommit && sqlite3_total_changes(db) != changesBefore) onCommit();
        return true;
    }
    std::string lastError;

    // Tries to write what is pending; while saving fails, at most once per retry interval.
    bool flushPending(bool force) {
        bool reopened = false;
        if (reopening) {
            const auto now = std::chrono::steady_clock::now();
            if (std::chrono::duration<double>(now - lastAttempt).count() >= retrySeconds) {
                lastAttempt = now;
                reopened = reopen(kRetryLockWaitMs);
            }
        }
        if (!hasPending()) return !reopening;
        const auto now = std::chrono::steady_clock::now();
        if (failing && !force && !reopened && std::chrono::duration<double>(now - lastAttempt).count() < retrySeconds)
            return false;
        lastAttempt = now;
        if (commit(failing ? kRetryLockWaitMs : lockWaitMs)) {
            if (failing) {
                failing = false;
                error.clear();
                log->writef("prefs: saving to {} works again; the unsaved values are written", path.string());
            }
            return !reopening; // while reopening they went to the memory copy only
        }
        if (!failing) {
            failing = true;
            error = "saving failed: " + lastError;
            // Said once per failing spell; the values stay readable and are retried.
            log->writef("prefs: saving to {} failed ({}); keeping the unsaved values and retrying", path.string(),
                        lastError);
        }
        return false;
    }

    // One more try at the file that was locked at open (briefly: a frame must not stall). True when
    // it is open now; the writes made meanwhile are then pending on it, and written as any pending
    // value is (failing stays set until they are in, so a refusal now is retried as usual).
    bool reopen(int lockWait) {
        sqlite3* memory[] = {db, nullptr};
        sqlite3_stmt* statements[] = {get, set, clear, all};
        db = nullptr;
        get = set = clear = all = nullptr;
        auto restoreMemory = [&] {
            close();
            db = memory[0];
            get = statements[0];
            set = statements[1];
            clear = statements[2];
            all = statements[3];
        };
        std::string why;
        OpenResult r = tryOpen(openPath, why, lockWait);
        if (r == OpenResult::Damaged) {
            std::string failure;
            if (!renameAside(openPath, why, failure)) {
                restoreMemory();
                reopening = false; // the file stays where it is: memory for the rest of the run
                error = failure;
                log->writef("prefs: {}; keeping settings in memory for this run", failure);
                return false;
            }
            r = tryOpen(openPath, why, lockWait);
        }
        if (r != OpenResult::Ok) {
            if (!isLock(lastOpenCode)) {
                reopening = false;
                error = why;
                log->writef("prefs: cannot open {} ({}); keeping settings in memory for this run", path.string(), why);
            }
            restoreMemory();
            return false;
        }
        // Open: the memory copy goes, the writes made meanwhile are replayed onto the file's values.
        known.clear();
        for (sqlite3_stmt* st : statements)
            sqlite3_finalize(st);
        sqlite3_close(memory[0]);
        reopening = false;
        persistent = true;
        Values merged;
        bool cleared = false;
        auto current = [&](const std::string& key) -> std::int32_t {
            if (auto it = merged.find(key); it != merged.end()) return it->second;
            if (cleared) return 0;
            ResetOnExit reset{get};
            bindKey(get, key);
            return sqlite3_step(get) == SQLITE_ROW ? int32Column(get, 0).value_or(0) : 0;
        };
        for (const EarlyWrite& w : early) {
            switch (w.kind) {
            case EarlyWrite::Kind::Set:
                merged[w.key] = w.value;
                break;
            case EarlyWrite::Kind::Add:
                merged[w.key] = saturatingAdd(current(w.key), w.value);
                break;
            case EarlyWrite::Kind::Raise:
                merged[w.key] = std::max(current(w.key), w.value);
                break;
            case EarlyWrite::Kind::Clear:
                merged.clear();
                cleared = true;
                break;
            }
        }
        early.clear();
        memoryOnly.clear(); // they are pending on the file now
        pending = std::move(merged);
        pendingClear = cleared;
        failing = true; // until the replayed writes are in; flushPending says when they are
        log->writef("prefs: {} can be opened now; writing what was kept meanwhile", path.string());
        return true;
    }

    // The value a key reads as when a write is waiting: set, cleared (nullopt) or not waiting.
    std::optional<std::optional<std::int32_t>> waiting(const std::string& key) const {
        if (inTransaction) {
            if (auto it = txValues.find(key); it != txValues.end()) return std::optional<std::int32_t>(it->second);
            if (txClear) return std::optional<std::int32_t>();
        }
        if (auto it = pending.find(key); it != pending.end()) return std::optional<std::int32_t>(it->second);
        if (pendingClear) return std::optional<std::int32_t>();
        return std::nullopt;
    }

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
    OpenResult tryOpen(const fs::path& p, std::string& why) { return tryOpen(p, why, lockWaitMs); }
    OpenResult tryOpen(const fs::path& p, std::string& why, int lockWait) {
        close();
        lastOpenCode = SQLITE_OK;
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        int rc = sqlite3_open_v2(p.c_str(), &db, flags, nullptr);
        if (rc != SQLITE_OK) {
            lastOpenCode = rc;
            why = dbMessage();
            close();
            return OpenResult::Failed;
        }
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, lockWait);
        if (sqlite3_db_readonly(db, "main") == 1) {
            why = "the file is read-only";
            return OpenResult::Failed;
        }
        // Everything up to the schema check only reads, so a file we reject is moved aside exactly as
        // we found it. The first read of the header is where a file of garbage shows up.
        std::string check;
        rc = firstCell("PRAGMA quick_check(1)", check);
        if (rc != SQLITE_OK) {
            lastOpenCode = sqlite3_extended_errcode(db);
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
        rc = firstCell(journal == Journal::Wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE", mode);
        if (rc == SQLITE_OK) rc = sqlite3_exec(db, kSetupSql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            lastOpenCode = sqlite3_extended_errcode(db);
            why = dbMessage();
            // A plain SQL error here is a name clash (say a view called prefs): the file's fault.
            return isDamage(rc) || (rc & 0xff) == SQLITE_ERROR ? OpenResult::Damaged : OpenResult::Failed;
        }
        if (!prepareAll()) {
            why = dbMessage();
            const int code = sqlite3_extended_errcode(db);
            lastOpenCode = code;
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
    void switchToMemory(const std::string& why, bool retrying = false) {
        std::vector<std::pair<std::string, std::int32_t>> rows;
        if (db && retrying) sqlite3_busy_timeout(db, kRetryLockWaitMs); // the open waited for the lock already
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
        if (retrying)
            log->writef("prefs: cannot open {} ({}); keeping settings in memory and trying again", path.string(), why);
        else
            log->writef("prefs: cannot keep settings in {} ({}); keeping them in memory for this run", path.string(),
                        why);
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
        std::string failure;
        if (renameAside(p, why, failure)) return true;
        switchToMemory(failure);
        return false;
    }
    bool renameAside(const fs::path& p, const std::string& why, std::string& failure) {
        close();
        const std::string stem = p.string() + ".corrupt-" + std::to_string(static_cast<long long>(std::time(nullptr)));
        fs::path aside = stem;
        std::error_code ec;
        for (int n = 2; fs::exists(aside, ec) || fs::exists(aside.string() + "-wal", ec); ++n)
            aside = stem + "." + std::to_string(n);
        fs::rename(p, aside, ec);
        if (ec) {
            failure = fmt::format("{}, and it could not be moved aside: {}", why, ec.message());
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

std::string Prefs::close() { return m_impl->finish(); }

std::unique_ptr<Prefs> Prefs::open(const fs::path& path, Log* log, Journal journal) {
    std::unique_ptr<Prefs> prefs(new Prefs);
    Impl& im = *prefs->m_impl;
    im.path = path;
    im.log = log ? log : &eng::log();
    im.journal = journal;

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
        const bool locked = isLock(im.lastOpenCode);
        im.switchToMemory(why, locked);
        if (locked) {
            im.reopening = true;
            im.openPath = abs;
            im.lastAttempt = std::chrono::steady_clock::now();
        }
        return prefs;
    }
    im.persistent = true;
    return prefs;
}

std::unique_ptr<Prefs> Prefs::inMemory() {
    std::unique_ptr<Prefs> prefs(new Prefs);
    prefs->m_impl->log = &eng::log();
    prefs->m_impl->memoryByDesign = true;
    prefs->m_impl->openMemory();
    return prefs;
}

std::int32_t Prefs::getInt(const std::string& key, std::int32_t fallback) const {
    Impl& im = *m_impl;
    if (auto w = im.waiting(key)) return w->value_or(fallback);
    if (!im.get) return fallback;
    ResetOnExit reset{im.get};
    bindKey(im.get, key);
    const int rc = sqlite3_step(im.get);
    if (rc == SQLITE_ROW) {
        const std::optional<std::int32_t> v = int32Column(im.get, 0);
        im.known[key] = v;
        return v.value_or(fallback);
    }
    if (rc == SQLITE_DONE) {
        im.known[key] = std::nullopt;
        return fallback;
    }
    if (!im.readErrorLogged) {
        // Reads happen often; say it once rather than every frame.
        im.readErrorLogged = true;
        im.log->writef("prefs: reading {} failed: {}", key, im.dbMessage());
    }
    if (auto it = im.known.find(key); it != im.known.end()) return it->second.value_or(fallback);
    return fallback;
}

void Prefs::setInt(const std::string& key, std::int32_t value) {
    m_impl->record({EarlyWrite::Kind::Set, key, value});
    write(key, value);
}

void Prefs::write(const std::string& key, std::int32_t value) {
    Impl& im = *m_impl;
    if (im.inTransaction) {
        im.txValues[key] = value;
        return;
    }
    im.pending[key] = value;
    im.flushPending(false);
}

std::int32_t Prefs::addInt(const std::string& key, std::int32_t delta) {
    const std::int32_t v = saturatingAdd(getInt(key), delta);
    m_impl->record({EarlyWrite::Kind::Add, key, delta});
    write(key, v);
    return v;
}

std::int32_t Prefs::raiseInt(const std::string& key, std::int32_t atLeast) {
    const std::int32_t v = std::max(getInt(key), atLeast);
    m_impl->record({EarlyWrite::Kind::Raise, key, atLeast});
    write(key, v);
    return v;
}

void Prefs::clear() {
    Impl& im = *m_impl;
    im.record({EarlyWrite::Kind::Clear, {}, 0});
    if (im.inTransaction) {
        im.txValues.clear();
        im.txClear = true;
        return;
    }
    im.pending.clear();
    im.pendingClear = true;
    im.flushPending(false);
}

void Prefs::transaction(const std::function<void()>& writes) {
    Impl& im = *m_impl;
    if (im.inTransaction) {
        writes();
        return;
    }
    im.inTransaction = true;
    try {
        writes();
    } catch (...) {
        im.inTransaction = false;
        im.txValues.clear();
        im.txClear = false;
        im.txEarly.clear();
        throw;
    }
    im.inTransaction = false;
    for (EarlyWrite& w : im.txEarly)
        im.early.push_back(std::move(w));
    im.txEarly.clear();
    if (im.txClear) {
        im.pending.clear();
        im.pendingClear = true;
    }
    for (auto& [k, v] : im.txValues)
        im.pending[k] = v;
    im.txValues.clear();
    im.txClear = false;
    im.flushPending(false);
}

bool Prefs::flush() { return m_impl->flushPending(false); }

std::vector<std::pair<std::string, std::int32_t>> Prefs::all() const {
    Impl& im = *m_impl;
    Impl::Values merged;
    const bool cleared = im.pendingClear || (im.inTransaction && im.txClear);
    if (im.all && !cleared) {
        ResetOnExit reset{im.all};
        while (sqlite3_step(im.all) == SQLITE_ROW) {
            const auto* k = static_cast<const char*>(sqlite3_column_blob(im.all, 0));
            const int n = sqlite3_column_bytes(im.all, 0);
            if (auto v = int32Column(im.all, 1)) merged[std::string(k ? k : "", k ? n : 0)] = *v;
        }
    }
    if (!(im.inTransaction && im.txClear))
        for (auto& [k, v] : im.pending)
            merged[k] = v;
    if (im.inTransaction)
        for (auto& [k, v] : im.txValues)
            merged[k] = v;
    return {merged.begin(), merged.end()};
}

void Prefs::setCommitListener(std::function<void()> listener) { m_impl->onCommit = std::move(listener); }

const fs::path& Prefs::path() const { return m_impl->path; }
bool Prefs::persistent() const { return m_impl->persistent; }
bool Prefs::reopening() const { return m_impl->reopening; }
bool Prefs::saving() const { return m_impl->memoryByDesign || (m_impl->persistent && !m_impl->failing); }
std::size_t Prefs::unsaved() const { return m_impl->pending.size() + (m_impl->pendingClear ? 1 : 0); }
void Prefs::setLockWait(int milliseconds) { m_impl->lockWaitMs = milliseconds < 0 ? 0 : milliseconds; }
void Prefs::setRetryInterval(double seconds) { m_impl->retrySeconds = seconds < 0 ? 0 : seconds; }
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

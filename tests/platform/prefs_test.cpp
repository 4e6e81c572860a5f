/*
 * Drives an integer key-value store kept in an SQLite file and checks it from outside: through its
 * getters, its log lines and the bytes on disk. The PrefsTest fixture gives a test its own folder
 * and log, and the two parameterised suites build on it to feed damaged files and unusable places
 * to the same open call. Lock tests hold the file with a second SQLite connection, kill tests fork
 * a child that dies in mid-work, and both then open another store to see what reached the file.
 * Order matters throughout: a store is usually closed by the end of an inner block before the file
 * is edited, locked, forked over or opened again.
 */
#include "platform/log.h"
#include "platform/prefs.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using eng::Prefs;

namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// A file that cannot be opened yields an empty string, because the iterator over the failed stream
// is at its end from the start.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
// The temporary stream is destroyed at the end of the statement, so the bytes are flushed and the
// file is closed before the caller goes on. Former content is truncated.
void writeAll(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
// Runs statements over a raw connection, which lets a test put rows and tables in place that the
// store itself would not write. SQLite creates the file if it is missing, so the bad-file cases
// can start from nothing. It returns void because ASSERT macros need that; a failed one leaves
// this helper only, and the calling test carries on.
void execSql(const fs::path& p, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// Stores take a pointer to m_log, so the log must outlive them. Being a member it does: stores are
// locals of the test body and are gone before the fixture is destroyed.
class PrefsTest : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        // Parameterised tests have slashes in their suite and test names. Left in, they would turn
        // the one folder name into nested folders, and TearDown would remove the innermost one
        // only.
        for (char& c : name)
            if (c == '/') c = '-';
        // The process id keeps two runs of the same test at the same time out of each other's
        // folder.
        m_dir = fs::path(testing::TempDir()) / ("prefs-" + std::to_string(getpid()) + "-" + name);
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_log.setEcho(false);
    }
    void TearDown() override {
        // With an error code the filesystem calls report instead of throwing, so failed cleanup
        // cannot end the test run. Owner rights are added back first because removing entries
        // needs write permission on the folder.
        std::error_code ec;
        fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_dir, ec);
    }

    fs::path file() const { return m_dir / "prefs.sqlite3"; }
    // Files in the test folder whose name contains `.corrupt-`.
    std::vector<fs::path> asideFiles() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(m_dir))
            if (e.path().filename().string().find(".corrupt-") != std::string::npos) out.push_back(e.path());
        return out;
    }

    fs::path m_dir;
    eng::Log m_log;
};

TEST_F(PrefsTest, RoundTripFallbackClearAndOrder) {
    // The same steps run against both kinds of store, so the in-memory one is held to the
    // behaviour of the file.
    for (bool onDisk : {false, true}) {
        SCOPED_TRACE(onDisk ? "file" : "memory");
        auto p = onDisk ? Prefs::open(file(), &m_log) : Prefs::inMemory();
        ASSERT_TRUE(p);
        EXPECT_EQ(p->persistent(), onDisk);
        EXPECT_EQ(p->error(), "");

        EXPECT_EQ(p->getInt("never.written"), 0);
        EXPECT_EQ(p->getInt("never.written", -7), -7);

        // Keys that would break SQL built by pasting strings together.
        const std::string nasty = "it's'); DROP TABLE prefs; --";
        p->setInt("zeta", 3);
        p->setInt("alpha", 1);
        p->setInt(nasty, 42);
        p->setInt("alpha", 2); // overwrite
        p->setInt("alpha", 2); // unchanged value
        EXPECT_EQ(p->getInt("alpha", 99), 2);
        EXPECT_EQ(p->getInt(nasty), 42);
        EXPECT_EQ(p->getInt("zeta", 99), 3);
        // Listed in key order, not in the order of writing: "zeta" was set first and comes last,
        // and the quoted key sorts between the two by its first letter. The overwritten "alpha"
        // appears once.
        const std::vector<std::pair<std::string, std::int32_t>> expected = {{"alpha", 2}, {nasty, 42}, {"zeta", 3}};
        EXPECT_EQ(p->all(), expected);

        p->clear();
        EXPECT_TRUE(p->all().empty());
        EXPECT_EQ(p->getInt("alpha", 99), 99);
        p->setInt("after.clear", 5);
        EXPECT_EQ(p->getInt("after.clear"), 5);
    }
    EXPECT_TRUE(m_log.lines().empty());
}

TEST_F(PrefsTest, ValuesAndExtremesSurviveReopenInNewFolders) {
    // Neither "a" nor "b" exists yet, so opening has to create the folders on the way to the file.
    const fs::path nested = m_dir / "a" / "b" / "prefs.sqlite3";
    // Must stay sorted by key, since the whole list is compared with all() below. "min" comes
    // before "minus.one" because it is a prefix of it.
    const std::vector<std::pair<std::string, std::int32_t>> values = {
        {"coins", 1234}, {"max", kMax}, {"min", kMin}, {"minus.one", -1}, {"zero", 0}};
    {
        auto p = Prefs::open(nested, &m_log);
        ASSERT_TRUE(p->persistent()) << p->error();
        EXPECT_EQ(p->path(), nested);
        for (const auto& [k, v] : values)
            p->setInt(k, v);
    }
    auto p = Prefs::open(nested, &m_log);
    ASSERT_TRUE(p->persistent()) << p->error();
    EXPECT_EQ(p->all(), values);
    // The fallback of 5 differs from the stored values, so a lost row would show up instead of
    // passing by luck.
    EXPECT_EQ(p->getInt("min", 5), kMin);
    EXPECT_EQ(p->getInt("max", 5), kMax);
    // A zero that was written is not confused with "never written".
    EXPECT_EQ(p->getInt("zero", 5), 0);
    EXPECT_TRUE(asideFiles().empty());
}

TEST_F(PrefsTest, ValuesThatDoNotFitReadAsFallback) {
    {
        auto p = Prefs::open(file(), &m_log);
        p->setInt("ok", 1);
    }
    // SQLite lets a row hold a value of another type than its column names, so these rows go in.
    // 4294967296 is 2 to the 32nd: cut down to 32 bits it would read as 0, and the expected -3
    // proves that the value is refused rather than truncated.
    execSql(file(), "INSERT INTO prefs VALUES('big', 4294967296), ('text', 'abc'), ('real', 1.5)");
    auto p = Prefs::open(file(), &m_log);
    ASSERT_TRUE(p->persistent()) << p->error();
    EXPECT_EQ(p->getInt("big", -3), -3);
    EXPECT_EQ(p->getInt("text", -3), -3);
    EXPECT_EQ(p->getInt("real", -3), -3);
    // The three rows that do not fit are left out of the listing as well, not reported with a
    // made-up value.
    const std::vector<std::pair<std::string, std::int32_t>> expected = {{"ok", 1}};
    EXPECT_EQ(p->all(), expected);
}

// One way to prepare the file before the store opens it. The name becomes part of the test's name,
// so it has to be unique and made of letters and digits. movedAside says whether opening should
// set the file aside or use it in place.
struct BadFileCase {
    const char* name;
    std::function<void(const fs::path&)> make;
    bool movedAside;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of the type. Without
// it a parameter is printed as raw bytes.
void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.name; }

class PrefsBadFileTest : public PrefsTest, public testing::WithParamInterface<BadFileCase> {};

TEST_P(PrefsBadFileTest, UnusableFileIsMovedAsideAndAFreshStoreWorks) {
    GetParam().make(file());
    // Taken before the store touches the file, to compare with the copy that was set aside.
    const std::string before = readAll(file());
    {
        auto p = Prefs::open(file(), &m_log);
        ASSERT_TRUE(p->persistent()) << p->error();
        EXPECT_EQ(p->error(), "");
        const auto aside = asideFiles();
        // A usable file must stay where it is and cause no log line. The return ends the test
        // here, so everything below applies to the moved files alone.
        if (!GetParam().movedAside) {
            EXPECT_TRUE(aside.empty());
            EXPECT_TRUE(m_log.lines().empty());
            return;
        }
        ASSERT_EQ(aside.size(), 1u);
        const std::string asideName = aside[0].filename().string();
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix check.
        EXPECT_EQ(asideName.rfind("prefs.sqlite3.corrupt-", 0), 0u) << asideName;
        // Comparing inside EXPECT_TRUE keeps a failure from printing two whole binary files.
        EXPECT_TRUE(readAll(aside[0]) == before) << "the file was changed before it was moved aside";
        // One line naming both the old and the new name.
        ASSERT_EQ(m_log.lines().size(), 1u);
        EXPECT_NE(m_log.lines()[0].find(file().string()), std::string::npos) << m_log.lines()[0];
        EXPECT_NE(m_log.lines()[0].find(aside[0].string()), std::string::npos) << m_log.lines()[0];
        EXPECT_TRUE(p->all().empty());
        p->setInt("fresh", 9);
    }
    // The second open must accept the replacement store: the value is still there and the count of
    // files set aside stays at one.
    auto p = Prefs::open(file(), &m_log);
    EXPECT_EQ(p->getInt("fresh"), 9);
    EXPECT_EQ(asideFiles().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Prefs, PrefsBadFileTest,
    testing::Values(
        BadFileCase{"Garbage", [](const fs::path& p) { writeAll(p, std::string(3000, '\x5a') + "junk"); }, true},
        BadFileCase{"WrongHeader",
                    [](const fs::path& p) {
                        execSql(p, "CREATE TABLE t(x); INSERT INTO t VALUES(1);");
                        std::string bytes = readAll(p);
                        // An SQLite database begins with the text "SQLite format 3". Only the
                        // sixth byte really changes here, so the rest of the file is an intact
                        // database behind a broken signature.
                        bytes.replace(0, 6, "SQLitX");
                        writeAll(p, bytes);
                    },
                    true},
        BadFileCase{"WrongSchema",
                    [](const fs::path& p) {
                        // A sound database whose prefs table has other columns: the file opens,
                        // but the store cannot work with this table.
                        execSql(p, "CREATE TABLE prefs(name TEXT, amount REAL); INSERT INTO prefs VALUES('a', 1);");
                    },
                    true},
        BadFileCase{"KeyNotPrimary",
                    [](const fs::path& p) { execSql(p, "CREATE TABLE prefs(key TEXT, value INTEGER NOT NULL);"); },
                    true},
        // Valid databases we can use as they are.
        BadFileCase{"EmptyFile", [](const fs::path& p) { writeAll(p, ""); }, false},
        BadFileCase{"OtherTablesOnly", [](const fs::path& p) { execSql(p, "CREATE TABLE other(x);"); }, false}),
    [](const testing::TestParamInfo<BadFileCase>& i) { return std::string(i.param.name); });

struct UnwritableCase {
    const char* name;
    // Builds the unusable place under the test folder and returns the path to open.
    std::function<fs::path(const fs::path&)> make;
};

void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.name; }

class PrefsUnwritableTest : public PrefsTest, public testing::WithParamInterface<UnwritableCase> {};

TEST_P(PrefsUnwritableTest, FallsBackToMemoryWithError) {
    const fs::path target = GetParam().make(m_dir);
    auto p = Prefs::open(target, &m_log);
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->persistent());
    EXPECT_NE(p->error(), "");
    // The store still reports the path it was asked for, although nothing is kept there.
    EXPECT_EQ(p->path(), target);
    ASSERT_EQ(m_log.lines().size(), 1u);
    EXPECT_NE(m_log.lines()[0].find(target.string()), std::string::npos) << m_log.lines()[0];
    EXPECT_NE(m_log.lines()[0].find("memory"), std::string::npos) << m_log.lines()[0];
    // Nothing is moved aside just because we could not use the place.
    EXPECT_TRUE(asideFiles().empty());

    p->setInt("k", 11);
    EXPECT_EQ(p->getInt("k"), 11);
    const std::vector<std::pair<std::string, std::int32_t>> expected = {{"k", 11}};
    EXPECT_EQ(p->all(), expected);
    // What was set lived in memory alone: closing says it is lost, as for a file locked to the end.
    p->setInt("k", 12);
    // "k" was set twice, to 11 and then to 12, yet the message counts 1: lost values are counted
    // by key, not by write.
    const std::string lost = p->close();
    EXPECT_NE(lost.find("1 values set in memory could not be written to " + target.string()), std::string::npos)
        << lost;
    EXPECT_EQ(m_log.lines().back(), lost);
}

INSTANTIATE_TEST_SUITE_P(Prefs, PrefsUnwritableTest,
                         testing::Values(UnwritableCase{"FolderUnderAFile",
                                                        [](const fs::path& dir) {
                                                            // "plain" is a regular file, so no folder can be
                                                            // created beneath it.
                                                            writeAll(dir / "plain", "x");
                                                            return dir / "plain" / "sub" / "prefs.sqlite3";
                                                        }},
                                         UnwritableCase{"PathIsAFolder",
                                                        [](const fs::path& dir) {
                                                            fs::create_directories(dir / "prefs.sqlite3");
                                                            return dir / "prefs.sqlite3";
                                                        }}),
                         [](const testing::TestParamInfo<UnwritableCase>& i) { return std::string(i.param.name); });

TEST_F(PrefsTest, ReadOnlyFileKeepsItsValuesInMemory) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes through file permissions";
    {
        auto p = Prefs::open(file(), &m_log);
        p->setInt("volume", 70);
    }
    // This replaces the whole mode, leaving read permission for the owner and nothing else. The
    // store can then load the 70 but not save to the file.
    fs::permissions(file(), fs::perms::owner_read);
    auto p = Prefs::open(file(), &m_log);
    EXPECT_FALSE(p->persistent());
    EXPECT_NE(p->error(), "");
    EXPECT_EQ(p->getInt("volume"), 70);
    p->setInt("volume", 20);
    EXPECT_EQ(p->getInt("volume"), 20);
    EXPECT_TRUE(asideFiles().empty());
}

TEST_F(PrefsTest, WritesSurviveTheProcessBeingKilled) {
    constexpr int kKeys = 50;
    // No store is open in the parent at this point, which matters because an SQLite connection
    // must not be carried across a fork.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // No destructors, no close: the connection dies with the process.
        eng::Log quiet;
        quiet.setEcho(false);
        auto p = Prefs::open(file(), &quiet);
        // _exit skips destructors and exit handlers, so the child never runs the parent's test
        // cleanup. Code 3 means the store was not on disk, code 4 below that the kill did not take
        // effect; the parent prints the code if no signal ended the child.
        if (!p->persistent()) _exit(3);
        for (int i = 0; i < kKeys; ++i)
            p->setInt("k" + std::to_string(i), i * 1000 - 7);
        // Overwrites the -7 that the loop stored for i = 0, so the number of keys stays at 50. The
        // parent checks k0 separately and starts its loop at 1, where k1 should be 993.
        p->setInt("k0", kMin); // the very last write before the kill
        raise(SIGKILL);
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
    ASSERT_EQ(WTERMSIG(status), SIGKILL);

    auto p = Prefs::open(file(), &m_log);
    ASSERT_TRUE(p->persistent()) << p->error();
    ASSERT_EQ(p->all().size(), static_cast<std::size_t>(kKeys));
    EXPECT_EQ(p->getInt("k0", 1), kMin);
    for (int i = 1; i < kKeys; ++i)
        EXPECT_EQ(p->getInt("k" + std::to_string(i), 1), i * 1000 - 7);
    EXPECT_TRUE(m_log.lines().empty());
}

// Another connection to the same file holding its write lock, as a second process would.
class LockHolder {
public:
    // BEGIN EXCLUSIVE takes the lock at once instead of at the first write, so it is held when the
    // constructor returns. The busy timeout lets it wait for a store that is just finishing.
    // Failure is only recorded, so a test has to check ok() before relying on the lock.
    explicit LockHolder(const fs::path& file) {
        sqlite3_open(file.c_str(), &m_db);
        sqlite3_busy_timeout(m_db, 5000);
        m_ok = sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~LockHolder() {
        release();
        sqlite3_close(m_db);
    }
    bool ok() const { return m_ok; }
    // Can be called more than once: the flag is cleared after the first COMMIT, so the
    // destructor's call does nothing if a test has already released the lock. The transaction
    // wrote nothing, so ending it leaves the file's content alone.
    void release() {
        if (m_ok) sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        m_ok = false;
    }

private:
    sqlite3* m_db = nullptr;
    bool m_ok = false;
};

// Reads the file through a second store with a log of its own, so the line counts checked on m_log
// are not disturbed. Indexing the returned map with an absent key gives 0.
std::map<std::string, std::int32_t> onDisk(const fs::path& file) {
    eng::Log quiet;
    quiet.setEcho(false);
    auto p = Prefs::open(file, &quiet);
    auto all = p->all();
    return {all.begin(), all.end()};
}

TEST_F(PrefsTest, AWriteWaitsForALockHeldForAWhile) {
    auto p = Prefs::open(file(), &m_log);
    ASSERT_TRUE(p->persistent());
    p->setInt("coins", 1);
    LockHolder lock(file());
    ASSERT_TRUE(lock.ok());
    // Frees the lock from another thread while setInt below blocks on this one. The default lock
    // wait therefore has to be longer than the 400 milliseconds slept here.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        lock.release();
    });
    p->setInt("coins", 2); // waits for the lock instead of giving up
    // Joining comes before the end of the scope because the lock's destructor uses the same flag
    // as release(), and destroying a thread that has not been joined ends the program.
    releaser.join();
    EXPECT_TRUE(p->saving()) << p->error();
    EXPECT_EQ(onDisk(file())["coins"], 2);
    EXPECT_TRUE(m_log.lines().empty());
}

TEST_F(PrefsTest, WritesWhileTheFileStaysLockedAreKeptAndReachItLater) {
    auto p = Prefs::open(file(), &m_log);
    ASSERT_TRUE(p->persistent());
    // A short wait makes a refused write return quickly, and with a retry interval of 0 the store
    // need not pause between tries.
    p->setLockWait(30);
    p->setRetryInterval(0);
    p->setInt("coins", 10);
    p->setInt("gone", 1);
    {
        LockHolder lock(file());
        ASSERT_TRUE(lock.ok());
        p->setInt("coins", 20);
        EXPECT_FALSE(p->saving());
        EXPECT_NE(p->error(), "");
        for (int i = 0; i < 50; ++i)
            p->setInt("k" + std::to_string(i), i);
        // The clear wipes the fifty keys set just before as well as the kept coins, so the add
        // starts from 0 and gives 5, not 25. What is left to save is the clear plus coins and
        // LevelNo, hence 3 and not more than fifty.
        p->transaction([&] {
            p->clear();
            p->addInt("coins", 5);
            p->setInt("LevelNo", 3);
        });
        EXPECT_EQ(p->getInt("coins"), 5) << "unsaved values read back as written";
        EXPECT_EQ(p->getInt("gone", -1), -1);
        EXPECT_EQ(p->getInt("k3", -1), -1);
        EXPECT_EQ(p->all().size(), 2u);
        EXPECT_EQ(p->unsaved(), 3u); // the clear and two values
        EXPECT_FALSE(p->flush());
        ASSERT_EQ(m_log.lines().size(), 1u) << "the failure is told once";
        EXPECT_NE(m_log.lines()[0].find("retrying"), std::string::npos) << m_log.lines()[0];
        // The lock keeps writers out but not this reader, which sees the last value saved before
        // the lock.
        EXPECT_EQ(onDisk(file())["coins"], 10);
    }
    EXPECT_TRUE(p->flush());
    EXPECT_TRUE(p->saving());
    EXPECT_EQ(p->error(), "");
    // The whole map is compared, so the pending clear must have reached the file too: "gone" and
    // the k keys are absent.
    EXPECT_EQ(onDisk(file()), (std::map<std::string, std::int32_t>{{"LevelNo", 3}, {"coins", 5}}));
    p->setInt("coins", 6);
    EXPECT_EQ(onDisk(file())["coins"], 6);
    EXPECT_EQ(m_log.lines().size(), 2u); // and once that it works again
}

// With a rollback journal another process's write lock keeps readers out too. An add made then
// adds to the value last read from (or written to) the file, not to the fallback: the stored
// balance is not replaced by the bare amount once the file takes it.
TEST_F(PrefsTest, AnAddWhileReadsAreLockedOutAddsToTheStoredValue) {
    {
        auto p = Prefs::open(file(), &m_log, Prefs::Journal::Rollback);
        p->setInt("coins", 500);
        p->setInt("LevelNo", 4);
    }
    auto p = Prefs::open(file(), &m_log, Prefs::Journal::Rollback);
    ASSERT_TRUE(p->persistent());
    p->setLockWait(30);
    p->setRetryInterval(0);
    // These reads are part of the setup: they give the store the values it falls back on once the
    // lock refuses further reads.
    EXPECT_EQ(p->getInt("coins"), 500);
    EXPECT_EQ(p->getInt("LevelNo"), 4);
    {
        LockHolder lock(file());
        ASSERT_TRUE(lock.ok());
        p->setInt("sound", 1); // cannot be written: saving stops
        EXPECT_FALSE(p->saving());
        EXPECT_EQ(p->getInt("LevelNo"), 4) << "a refused read reads as the file last did";
        // 500 was the last value read, so the sum is 505. Starting from the fallback would give 5
        // and overwrite the balance at the next flush.
        EXPECT_EQ(p->addInt("coins", 5), 505);
        EXPECT_EQ(p->getInt("coins"), 505);
        EXPECT_EQ(p->getInt("never", -1), -1);
    }
    EXPECT_TRUE(p->flush());
    EXPECT_EQ(onDisk(file()), (std::map<std::string, std::int32_t>{{"LevelNo", 4}, {"coins", 505}, {"sound", 1}}));
}

// A file another process holds locked when the store opens: the store starts in memory and keeps
// trying; once the lock goes, what was set is written and what was added lands on the file's values.
TEST_F(PrefsTest, AFileLockedAtOpenIsOpenedLaterAndGetsWhatWasKept) {
    {
        auto p = Prefs::open(file(), &m_log, Prefs::Journal::Rollback); // readers wait for a writer
        p->setInt("coins", 500);
        p->setInt("LevelNo", 3);
        p->setInt("UnlockedLevel", 5);
        p->setInt("best", 2);
        p->setInt("gone", 1);
    }
    // Drops what the setup logged, so that the first line checked at the end comes from the open
    // under the lock.
    m_log.clear();
    auto lock = std::make_unique<LockHolder>(file());
    ASSERT_TRUE(lock->ok());
    auto p = Prefs::open(file(), &m_log, Prefs::Journal::Rollback);
    EXPECT_FALSE(p->persistent());
    EXPECT_TRUE(p->reopening());
    EXPECT_FALSE(p->saving());
    EXPECT_NE(p->error().find("locked"), std::string::npos) << p->error();
    p->setRetryInterval(0);
    p->addInt("coins", 100); // an award made while the file is out of reach
    p->transaction([&] {
        p->addInt("coins", 20);
        p->setInt("LevelNo", 7);
    });
    p->setInt("sound", 1);
    // High-water marks: the file's higher one stays, a higher one set meanwhile wins.
    EXPECT_EQ(p->raiseInt("UnlockedLevel", 1), 1);
    EXPECT_EQ(p->raiseInt("UnlockedLevel", 0), 1);
    EXPECT_EQ(p->raiseInt("best", 4), 4);
    EXPECT_FALSE(p->flush());
    EXPECT_TRUE(p->reopening());
    lock.reset();
    EXPECT_TRUE(p->flush());
    EXPECT_TRUE(p->persistent());
    EXPECT_FALSE(p->reopening());
    EXPECT_TRUE(p->saving());
    EXPECT_EQ(p->error(), "");
    // Coins are the stored 500 plus the adds of 100 and 20. LevelNo was set, so 7 replaces the 3,
    // while "gone" was never touched and keeps its value.
    const std::map<std::string, std::int32_t> expected = {{"LevelNo", 7}, {"UnlockedLevel", 5}, {"best", 4},
                                                          {"coins", 620}, {"gone", 1},          {"sound", 1}};
    EXPECT_EQ(onDisk(file()), expected);
    EXPECT_EQ(p->getInt("coins"), 620);
    p->setInt("coins", 621);
    EXPECT_EQ(onDisk(file())["coins"], 621);
    EXPECT_TRUE(asideFiles().empty());
    ASSERT_GE(m_log.lines().size(), 1u);
    EXPECT_NE(m_log.lines()[0].find("trying again"), std::string::npos) << m_log.lines()[0];
}

// Still locked when the store closes: the writes wait out one full lock wait, then are told lost.
TEST_F(PrefsTest, AFileLockedAtOpenGetsOneLastTryAtClose) {
    { Prefs::open(file(), &m_log, Prefs::Journal::Rollback)->setInt("coins", 5); }
    LockHolder lock(file());
    ASSERT_TRUE(lock.ok());
    {
        auto p = Prefs::open(file(), &m_log, Prefs::Journal::Rollback);
        ASSERT_TRUE(p->reopening());
        p->setLockWait(50);
        p->addInt("coins", 1);
        // Cleared inside the block, so the single line expected afterwards can only come from the
        // destructor's last try.
        m_log.clear();
    }
    ASSERT_EQ(m_log.lines().size(), 1u);
    EXPECT_NE(m_log.lines()[0].find("could not be written"), std::string::npos) << m_log.lines()[0];
    // With a rollback journal the lock keeps readers out too, so it has to go before the file can
    // be checked. The value is still 5 because the add of 1 was lost.
    lock.release();
    EXPECT_EQ(onDisk(file())["coins"], 5);
}

// close() makes that last try itself and says what it lost, so a caller need not read the log.
TEST_F(PrefsTest, CloseReturnsWhatTheLastTryCouldNotWrite) {
    {
        auto memory = Prefs::inMemory(); // nothing to save to, so nothing is lost
        memory->setInt("coins", 1);
        EXPECT_EQ(memory->close(), "");
    }
    { Prefs::open(file(), &m_log, Prefs::Journal::Rollback)->setInt("coins", 5); }
    // The two flags place the lock before or after opening. The two loss texts differ accordingly:
    // "unsaved values" for a store that opened and then could not write, "values set in memory"
    // for one that never got hold of the file.
    struct Case {
        const char* name;
        bool lockedAtOpen, lockedAtClose;
        const char* lost; // empty: nothing lost
        int coinsOnDisk;
    };
    for (const Case& c : {Case{"open and free", false, false, "", 9},
                          Case{"writes failing until the end", false, true, "1 unsaved values", 5},
                          Case{"locked at open, freed before close", true, false, "", 9},
                          Case{"locked from open to close", true, true, "1 values set in memory", 5}}) {
        SCOPED_TRACE(c.name);
        // Undoes the 9 an earlier round may have written. It works because each round drops its
        // lock before ending.
        execSql(file(), "UPDATE prefs SET value = 5 WHERE key = 'coins'");
        std::optional<LockHolder> lock;
        if (c.lockedAtOpen) lock.emplace(file());
        auto p = Prefs::open(file(), &m_log, Prefs::Journal::Rollback);
        p->setLockWait(50);
        p->setRetryInterval(1000); // only the last try reaches the file
        // Taken after opening, so the store starts out on the file and only its writes fail. If
        // the lock is held since before the open, nothing more is needed.
        if (!c.lockedAtOpen && c.lockedAtClose) lock.emplace(file());
        if (lock) {
            ASSERT_TRUE(lock->ok());
        }
        p->setInt("coins", 9);
        if (!c.lockedAtClose) lock.reset();
        m_log.clear();
        const std::string lost = p->close();
        if (*c.lost) {
            EXPECT_NE(lost.find(c.lost), std::string::npos) << lost;
            EXPECT_NE(lost.find("could not be written"), std::string::npos) << lost;
            ASSERT_EQ(m_log.lines().size(), 1u);
            EXPECT_EQ(m_log.lines()[0], lost) << "the same line is logged, once";
        } else {
            EXPECT_EQ(lost, "");
            // A store that gets the file back at the last moment may log something about it, so
            // only a loss message is ruled out here, not every line.
            for (const std::string& line : m_log.lines())
                EXPECT_EQ(line.find("could not be written"), std::string::npos) << line;
        }
        EXPECT_EQ(p->close(), "") << "a second close tries nothing";
        EXPECT_FALSE(p->reopening());
        const std::size_t logged = m_log.lines().size();
        p.reset();
        EXPECT_EQ(m_log.lines().size(), logged) << "the destructor does not try again";
        // The check below opens the file again and would be locked out while this is held.
        lock.reset();
        EXPECT_EQ(onDisk(file())["coins"], c.coinsOnDisk);
    }
}

TEST_F(PrefsTest, ATransactionReachesTheFileWhollyOrNotAtAll) {
    {
        auto p = Prefs::open(file(), &m_log);
        p->setInt("coins", 100);
        p->setInt("LevelNo", 1);
    }
    // Killed in the middle of a level result: none of it is kept.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        eng::Log quiet;
        quiet.setEcho(false);
        auto p = Prefs::open(file(), &quiet);
        // The kill comes from inside the callback, after three writes and before the transaction
        // can finish. The parent then expects coins at 100, LevelNo at 1 and no UnlockedLevel.
        p->transaction([&] {
            p->addInt("coins", 200);
            p->setInt("UnlockedLevel", 2);
            p->setInt("LevelNo", 2);
            raise(SIGKILL);
        });
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(onDisk(file()), (std::map<std::string, std::int32_t>{{"LevelNo", 1}, {"coins", 100}}));

    // An exception out of the writes drops them; a finished transaction is in the file.
    auto p = Prefs::open(file(), &m_log);
    // The exception has to pass through to the caller as well as undo the write, so coins still
    // reads 100.
    EXPECT_THROW(p->transaction([&] {
        p->setInt("coins", 1);
        throw std::runtime_error("no");
    }),
                 std::runtime_error);
    EXPECT_EQ(p->getInt("coins"), 100);
    p->transaction([&] {
        p->addInt("coins", 200);
        p->transaction([&] { p->setInt("LevelNo", 2); }); // joins the outer one
        // Checked after the inner transaction has returned but inside the outer one: the file
        // still shows 1, so the inner end did not commit by itself.
        EXPECT_EQ(onDisk(file())["LevelNo"], 1);
    });
    EXPECT_EQ(onDisk(file()), (std::map<std::string, std::int32_t>{{"LevelNo", 2}, {"coins", 300}}));
}

TEST(PrefsAdd, SaturatesAtTheThirtyTwoBitLimits) {
    auto p = Prefs::inMemory();
    // Two cases go past the upper limit and one past the lower, and each stops at the limit. kMax
    // plus kMin is exactly -1 and must not be clamped, although both operands are extremes.
    struct Case {
        std::int32_t start, delta, expect;
    } cases[] = {
        {kMax - 10, 100, kMax}, {kMax, kMax, kMax}, {kMin + 5, -10, kMin}, {kMax, kMin, -1}, {100, 250, 350},
    };
    for (const auto& c : cases) {
        p->setInt("coins", c.start);
        EXPECT_EQ(p->addInt("coins", c.delta), c.expect) << c.start << " + " << c.delta;
        EXPECT_EQ(p->getInt("coins"), c.expect);
    }
}

// Sets or unsets environment variables for one scope and puts the old values back.
class EnvGuard {
public:
    void set(const char* name, const char* value) {
        // Only the first change of a name records the old value. A later one would save the test's
        // own setting and restore that instead. The value is copied into a string because setenv
        // may invalidate the pointer from getenv.
        if (!m_saved.count(name)) {
            const char* old = std::getenv(name);
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvGuard() {
        // A name without a saved value did not exist before, so it is removed again rather than
        // set to something.
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

TEST(PrefsDefaultPath, FollowsTheEnvironment) {
    struct Case {
        const char* prefs;
        const char* xdg;
        const char* expected;
    };
    // The dedicated variable wins over XDG_DATA_HOME and is used as written, even when relative. A
    // relative XDG_DATA_HOME is passed over, and the path falls back to .local/share under HOME.
    const Case cases[] = {
        {"/custom/p.db", "/xdg", "/custom/p.db"},
        {"relative.db", nullptr, "relative.db"},
        {"", "/xdg", "/xdg/chainrunner/prefs.sqlite3"},
        {nullptr, "/xdg", "/xdg/chainrunner/prefs.sqlite3"},
        {nullptr, "relative/xdg", "/home/tester/.local/share/chainrunner/prefs.sqlite3"},
        {nullptr, "", "/home/tester/.local/share/chainrunner/prefs.sqlite3"},
        {nullptr, nullptr, "/home/tester/.local/share/chainrunner/prefs.sqlite3"},
    };
    EnvGuard env;
    // Fixed so that the fallback paths expected above do not depend on who runs the test.
    env.set("HOME", "/home/tester");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "CHAINRUNNER_PREFS=" << (c.prefs ? c.prefs : "(unset)")
                                        << " XDG_DATA_HOME=" << (c.xdg ? c.xdg : "(unset)"));
        env.set("CHAINRUNNER_PREFS", c.prefs);
        env.set("XDG_DATA_HOME", c.xdg);
        EXPECT_EQ(Prefs::defaultPath("chainrunner", "CHAINRUNNER_PREFS"), fs::path(c.expected));
    }
}

} // namespace

// The store's journal choice and its commit listener, which the browser build relies on: there the
// whole file system is copied out to the browser's storage after each committed write, so the
// database file alone must hold every commit.
#include "platform/log.h"
#include "platform/prefs.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using eng::Prefs;

namespace {

class PrefsJournalTest : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        m_dir = fs::path(testing::TempDir()) / ("prefs-journal-" + std::to_string(getpid()) + "-" + info->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "copy");
        m_log.setEcho(false);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    fs::path file() const { return m_dir / "prefs.sqlite3"; }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(m_dir))
            if (e.is_regular_file()) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Copies the database file alone, as a copy of the file system taken between writes would.
    std::int32_t valueInCopyOfTheFileAlone(const std::string& key) {
        const fs::path copy = m_dir / "copy" / "prefs.sqlite3";
        fs::copy_file(file(), copy, fs::copy_options::overwrite_existing);
        auto p = Prefs::open(copy, &m_log, Prefs::Journal::Rollback);
        return p->getInt(key, -1);
    }

    fs::path m_dir;
    eng::Log m_log;
};

TEST_F(PrefsJournalTest, RollbackJournalKeepsEveryCommitInTheDatabaseFileItself) {
    auto p = Prefs::open(file(), &m_log, Prefs::Journal::Rollback);
    ASSERT_TRUE(p->persistent()) << p->error();
    p->setInt("coins", 250);
    p->setInt("coins", 310);
    // Nothing beside the database while the store is open and between writes.
    EXPECT_EQ(names(), std::vector<std::string>{"prefs.sqlite3"});
    EXPECT_EQ(valueInCopyOfTheFileAlone("coins"), 310);
    p->clear();
    EXPECT_EQ(valueInCopyOfTheFileAlone("coins"), -1);
    EXPECT_TRUE(m_log.lines().empty());
}

TEST_F(PrefsJournalTest, WalJournalKeepsRecentCommitsBesideTheFile) {
    // Why the browser does not use WAL: a copy of the database file alone misses recent commits.
    auto p = Prefs::open(file(), &m_log, Prefs::Journal::Wal);
    ASSERT_TRUE(p->persistent()) << p->error();
    p->setInt("coins", 310);
    EXPECT_TRUE(fs::exists(file().string() + "-wal"));
    EXPECT_EQ(valueInCopyOfTheFileAlone("coins"), -1);
}

TEST_F(PrefsJournalTest, RollbackJournalWritesSurviveTheProcessBeingKilled) {
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        eng::Log quiet;
        quiet.setEcho(false);
        auto p = Prefs::open(file(), &quiet, Prefs::Journal::Rollback);
        if (!p->persistent()) _exit(3);
        for (int i = 0; i < 20; ++i)
            p->setInt("k" + std::to_string(i), i + 1);
        raise(SIGKILL);
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
    auto p = Prefs::open(file(), &m_log, Prefs::Journal::Rollback);
    ASSERT_EQ(p->all().size(), 20u);
    EXPECT_EQ(p->getInt("k19"), 20);
}

TEST_F(PrefsJournalTest, CommitListenerHearsEachWriteThatChangedTheFile) {
    for (auto journal : {Prefs::Journal::Wal, Prefs::Journal::Rollback}) {
        SCOPED_TRACE(journal == Prefs::Journal::Wal ? "wal" : "rollback");
        fs::remove(file());
        fs::remove(file().string() + "-wal");
        fs::remove(file().string() + "-shm");
        auto p = Prefs::open(file(), &m_log, journal);
        int commits = 0;
        std::int32_t seen = -1;
        // The listener runs after the commit: the new value is readable from inside it.
        p->setCommitListener([&] {
            ++commits;
            seen = p->getInt("coins", -1);
        });
        p->setInt("coins", 10);
        EXPECT_EQ(commits, 1);
        EXPECT_EQ(seen, 10);
        p->setInt("coins", 10); // unchanged: nothing written, nothing to copy out
        EXPECT_EQ(commits, 1);
        p->setInt("level", 2);
        p->clear();
        EXPECT_EQ(commits, 3);
        EXPECT_EQ(seen, -1);
        p->clear(); // already empty
        EXPECT_EQ(commits, 3);
    }
}

TEST_F(PrefsJournalTest, CommitListenerIsQuietWhenTheStoreKeepsToMemory) {
    std::ofstream(m_dir / "plain") << "x"; // a folder cannot be made under a file, even by root
    auto p = Prefs::open(m_dir / "plain" / "prefs.sqlite3", &m_log, Prefs::Journal::Rollback);
    ASSERT_FALSE(p->persistent());
    int commits = 0;
    p->setCommitListener([&] { ++commits; });
    p->setInt("coins", 10);
    EXPECT_EQ(p->getInt("coins"), 10);
    EXPECT_EQ(commits, 0);
}

} // namespace

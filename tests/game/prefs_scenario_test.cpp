// The settings store through the real executable when another process holds the file's lock at
// start-up: the run plays on in memory and what it earned reaches the file once the lock is gone.
#include "tests/script_test.h"

#include <chrono>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <thread>

namespace {

class PrefsScenario : public chainrunner::test::ScriptTest {};

TEST_F(PrefsScenario, AStoreLockedAtStartUpGetsTheRunsAwardsOnceTheLockIsGone) {
    const std::string file = (dir / "prefs.sqlite3").string();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // A rollback journal, as the browser keeps it: a writer's lock keeps readers out too.
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA journal_mode=DELETE;"
                           "CREATE TABLE prefs(key TEXT PRIMARY KEY, value INTEGER NOT NULL);"
                           "INSERT INTO prefs VALUES('coins', 500), ('GDPRShown', 1), ('consent', 1);"
                           "BEGIN EXCLUSIVE;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    // Nothing can be read, so the run starts as a first start (the consent question) with 0 coins.
    // Held past the start-up's 3 s wait; the run's end waits for it once more.
    std::thread holder([db] {
        std::this_thread::sleep_for(std::chrono::milliseconds(4000));
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    });
    const auto r = runScript("dump prefs\npress AdsManager/ConsentDialog/Card/Accept\nseconds 2\npress "
                             "Canvas/Mainmanu/FreeCoins\nframes 3\nads reward\nads "
                             "close\nframes 3\ndump prefs\ndump text Canvas/Mainmanu/Coins/Value\ndump log\n");
    holder.join();
    ASSERT_EQ(r.status, 0) << r.err;
    const auto& first = r.results.at(0);
    EXPECT_EQ(first["saving"], false);
    EXPECT_NE(first["error"].get<std::string>().find("locked"), std::string::npos) << first;
    // The run could read nothing, so it showed the +100 on 0 coins; the file adds it to its 500.
    EXPECT_EQ(r.last("dump", "prefs")["prefs"]["coins"], 100);
    EXPECT_EQ(r.last("dump", "text")["text"], "100");
    bool told = false;
    for (const auto& line : r.last("dump", "log")["lines"])
        told |= line.get<std::string>().find("kept in memory until the file can be opened") != std::string::npos;
    EXPECT_TRUE(told);

    int coins = -1;
    ASSERT_EQ(sqlite3_exec(
                  db, "SELECT value FROM prefs WHERE key = 'coins'",
                  [](void* out, int, char** v, char**) { return *static_cast<int*>(out) = std::stoi(v[0]), 0; }, &coins,
                  nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(coins, 600) << "the run's award was not written to the file";
}

} // namespace

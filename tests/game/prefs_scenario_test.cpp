// The settings store through the real executable when another process holds the file's lock at
// start-up: the run plays on in memory and what it earned reaches the file once the lock is gone,
// each write with its meaning (an amount added to the file's, a place set, an unlock kept at the
// higher of the two).
#include "tests/script_test.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sqlite3.h>
#include <string>
#include <thread>

namespace {

struct LockedCase {
    const char* name;
    const char* before;              // the file's values, written before it is locked
    const char* meanwhile;           // what the holder writes inside its lock (another copy of the game)
    const char* script;              // the run; "DONE" in it becomes the path whose appearance ends the lock
    int holdMs;                      // the lock is held this long, or until DONE appears, whichever is later
    const char* coinsShown;          // the run's own label at the end, empty to skip
    std::map<std::string, int> file; // what the file holds afterwards (coins: at least / at most)
    int coinsLo, coinsHi;
};

class PrefsScenario : public chainrunner::test::ScriptTest, public ::testing::WithParamInterface<LockedCase> {};

// Nothing can be read through the lock, so each run starts as a first start (the consent question)
// on an empty store.
const LockedCase kCases[] = {
    // The +100 of the menu's rewarded video, shown on 0 coins, is added to the file's 500. The
    // lock outlasts the start-up's 3 s wait and is gone before the run ends.
    {"RewardedCoinsAreAddedToTheFilesBalance",
     "INSERT INTO prefs VALUES('coins', 500), ('GDPRShown', 1), ('consent', 1);",
     "",
     "dump prefs\npress AdsManager/ConsentDialog/Card/Accept\nseconds 2\npress Canvas/Mainmanu/FreeCoins\nframes "
     "3\nads reward\nads close\nframes 3\ndump prefs\ndump text Canvas/Mainmanu/Coins/Value\ndump log\n",
     4000,
     "100",
     {{"coins", 600}},
     600,
     600},
    // A returning player at "LevelNo" 3 with levels up to 5 open plays level 1 in the locked run
    // (which read "LevelNo" and "UnlockedLevel" as 0, so its completion unlocks level 1 in memory).
    // The file keeps its five open levels, not six, and the place is after the level played.
    {"ALevelCompletedInMemoryUnlocksNothingTheFileHadNot",
     "INSERT INTO prefs VALUES('coins', 500), ('GDPRShown', 1), ('consent', 1), ('LevelNo', 3), "
     "('UnlockedLevel', 5);",
     "",
     "dump prefs\npress AdsManager/ConsentDialog/Card/Accept\nframes 2\nads fill * off\nload 1\nautoplay on\nseconds "
     "70\ndump prefs\nscreenshot DONE\n",
     4000,
     "",
     {{"UnlockedLevel", 5}, {"LevelNo", 1}},
     650,
     749},
    // Another copy of the game completes level 1 while it holds the lock (and unlocks level 2);
    // this run completes level 1 too. Level 2 is open once, not level 3 as well.
    {"ALevelCompletedTwiceMeanwhileUnlocksTheNextLevelOnce",
     "INSERT INTO prefs VALUES('GDPRShown', 1), ('consent', 1);",
     "INSERT INTO prefs VALUES('coins', 200), ('LevelNo', 1), ('UnlockedLevel', 1);",
     "dump prefs\npress AdsManager/ConsentDialog/Card/Accept\nframes 2\nads fill * off\nload 1\nautoplay on\nseconds "
     "70\ndump prefs\nscreenshot DONE\n",
     4000,
     "",
     {{"UnlockedLevel", 1}, {"LevelNo", 1}},
     350,
     449},
};

std::map<std::string, int> onDisk(sqlite3* db) {
    std::map<std::string, int> out;
    sqlite3_exec(
        db, "SELECT key, value FROM prefs",
        [](void* o, int, char** v, char**) {
            (*static_cast<std::map<std::string, int>*>(o))[v[0]] = std::stoi(v[1]);
            return 0;
        },
        &out, nullptr);
    return out;
}

TEST_P(PrefsScenario, AStoreLockedAtStartUpGetsTheRunsWritesOnceTheLockIsGone) {
    const LockedCase& c = GetParam();
    const std::string file = (dir / "prefs.sqlite3").string();
    const std::filesystem::path done = dir / "done.png";
    std::string script = c.script;
    if (const auto at = script.find("DONE"); at != std::string::npos) script.replace(at, 4, done.string());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // A rollback journal, as the browser keeps it: a writer's lock keeps readers out too.
    const std::string setup = std::string("PRAGMA journal_mode=DELETE;"
                                          "CREATE TABLE prefs(key TEXT PRIMARY KEY, value INTEGER NOT NULL);") +
                              c.before + "BEGIN EXCLUSIVE;" + c.meanwhile;
    ASSERT_EQ(sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    // Held past the start-up's 3 s wait (and, where the script says when it is done, until then:
    // its writes are then still in memory); the run's end waits for it once more.
    const bool waitForDone = script.find(done.string()) != std::string::npos;
    std::thread holder([db, &c, done, waitForDone] {
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(c.holdMs) ||
               (waitForDone && !std::filesystem::exists(done) &&
                std::chrono::steady_clock::now() - start < std::chrono::seconds(120)))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    });
    // The screenshot draws, and the GL driver keeps allocations of its own to the end (as in every
    // run of the executable that draws).
    const auto r = runScript(script, {}, waitForDone ? "ASAN_OPTIONS=detect_leaks=0 LP_NUM_THREADS=0" : "");
    holder.join();
    ASSERT_EQ(r.status, 0) << r.err;
    const auto& first = r.results.at(0);
    EXPECT_EQ(first["saving"], false);
    EXPECT_NE(first["error"].get<std::string>().find("locked"), std::string::npos) << first;
    if (*c.coinsShown) {
        EXPECT_EQ(r.last("dump", "text")["text"], c.coinsShown);
        bool told = false;
        for (const auto& line : r.last("dump", "log")["lines"])
            told |= line.get<std::string>().find("kept in memory until the file can be opened") != std::string::npos;
        EXPECT_TRUE(told);
    }
    if (waitForDone) {
        // The level was played out in memory: its writes were all still waiting for the file.
        ASSERT_TRUE(std::filesystem::exists(done));
        EXPECT_EQ(r.last("dump", "prefs")["saving"], false) << r.last("dump", "prefs");
        EXPECT_EQ(r.last("dump", "prefs")["prefs"]["UnlockedLevel"], 1) << r.last("dump", "prefs");
    }

    const auto stored = onDisk(db);
    sqlite3_close(db);
    for (const auto& [key, value] : c.file) {
        ASSERT_TRUE(stored.count(key)) << key;
        EXPECT_EQ(stored.at(key), value) << key;
    }
    ASSERT_TRUE(stored.count("coins"));
    EXPECT_GE(stored.at("coins"), c.coinsLo) << "the run's award was not added to the file";
    EXPECT_LE(stored.at("coins"), c.coinsHi);
}

INSTANTIATE_TEST_SUITE_P(Locked, PrefsScenario, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

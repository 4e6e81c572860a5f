/*
 * Exercises Log as a bounded store of numbered lines and as a writer to a file. takeNew hands out
 * the lines added since its previous call, while since(n) returns those after the nth even if they
 * were already taken. Both can return only what the ring still holds.
 */
#include "platform/log.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using eng::Log;

namespace {

TEST(Log, KeepsABoundedRingAndNumbersEveryLine) {
    Log log;
    log.setEcho(false);
    log.setCapacity(3);
    for (int i = 1; i <= 2; ++i)
        log.write("line " + std::to_string(i));
    EXPECT_EQ(log.takeNew(), (std::vector<std::string>{"line 1", "line 2"}));
    for (int i = 3; i <= 7; ++i)
        log.write("line " + std::to_string(i));
    EXPECT_EQ(log.written(), 7u);
    ASSERT_EQ(log.lines().size(), 3u);
    EXPECT_EQ(log.lines().front(), "line 5");
    EXPECT_FALSE(log.contains("line 4"));
    // Lines 3 and 4 fell out of the ring before anyone took them.
    EXPECT_EQ(log.takeNew(), (std::vector<std::string>{"line 5", "line 6", "line 7"}));
    EXPECT_TRUE(log.takeNew().empty());
    EXPECT_EQ(log.since(6), (std::vector<std::string>{"line 7"}));
    EXPECT_TRUE(log.since(7).empty());
    // Shrinking drops the surplus lines at once, without waiting for the next write.
    log.setCapacity(1);
    EXPECT_EQ(log.lines().size(), 1u);

    // An error logged every frame for a long session keeps the memory of one ring.
    Log busy;
    busy.setEcho(false);
    for (int i = 0; i < 3 * static_cast<int>(Log::kDefaultCapacity); ++i)
        busy.write("error in update: something");
    EXPECT_EQ(busy.lines().size(), Log::kDefaultCapacity);
}

TEST(Log, AppendsToALogFile) {
    const auto path = std::filesystem::path(::testing::TempDir()) / ("log-" + std::to_string(::getpid()) + ".txt");
    std::filesystem::remove(path);
    {
        // The inner scope destroys the log before the file is read back, so no output can still be
        // waiting in it.
        Log log;
        log.setEcho(false);
        // Lines written before setFile stay out of the file, whose expected text starts at "one".
        log.write("before the file");
        std::string error;
        ASSERT_TRUE(log.setFile(path, &error)) << error;
        log.write("one");
        log.write("two");
    }
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "one\ntwo\n");
    std::filesystem::remove(path);
    Log log;
    std::string error;
    EXPECT_FALSE(log.setFile("/nonexistent-folder/x.log", &error));
    EXPECT_NE(error.find("/nonexistent-folder/x.log"), std::string::npos);
}

} // namespace

/*
 * Checks how OsServices opens links, starts and reaps opener processes, and reads the time. Each
 * test swaps in its own opener or clock before the call, then judges by captured URLs, remaining
 * children, the returned time or the shared log. The fixture empties that log first, so a message
 * found there belongs to the current test.
 */
#include "platform/log.h"
#include "platform/os_services.h"

#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>

using namespace eng;

namespace {

struct OsServicesTest : ::testing::Test {
    void SetUp() override {
        eng::log().setEcho(false);
        eng::log().clear();
    }
    OsServices os{eng::log()};
};

TEST_F(OsServicesTest, OpenUrlRefusesAnythingButWebAddresses) {
    std::vector<std::string> opened;
    os.urlOpener = [&](const std::string& u) {
        opened.push_back(u);
        return true;
    };
    os.openURL("https://example.org/privacy");
    os.openURL("HTTP://example.org/upper");
    os.openURL("file:///etc/passwd");
    os.openURL("https://x.org/a b;rm -rf ~");
    os.openURL("https://x.org/\nnext");
    os.openURL("javascript:alert(1)");
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/privacy", "HTTP://example.org/upper"}));
    EXPECT_TRUE(eng::log().contains("openURL refused"));
}

TEST_F(OsServicesTest, SpawnedOpenersAreReapedAndLeaveNoZombie) {
    os.openerProgram = "true";
    for (int i = 0; i < 3; ++i)
        os.openURL("https://example.org/" + std::to_string(i));
    // Children exit in their own time, so poll for up to 500 x 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && os.openersRunning() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(os.openersRunning(), 0);
    // Every child of this process has been waited for: nothing is left to collect.
    errno = 0;
    // With WNOHANG a running child would give 0 and a zombie its pid; -1 with ECHILD means no
    // children remain.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(OsServicesTest, AnOpenerThatCannotStartIsReported) {
    os.openerProgram = "chainrunner-no-such-opener";
    os.openURL("https://example.org/");
    EXPECT_TRUE(eng::log().contains("openURL: could not start chainrunner-no-such-opener"));
    EXPECT_EQ(os.openersRunning(), 0);
}

TEST_F(OsServicesTest, UtcTimeComesFromAnInjectableClock) {
    const auto fixed = std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 50));
    os.utcClock = [fixed] { return fixed; };
    EXPECT_EQ(os.utcNow(), fixed);
}

} // namespace

/*
 * Checks that eng::readDataFile returns a regular file's text, and that a device, a named pipe, a
 * folder, a missing path and an oversized file each fail within two seconds with an error naming
 * the path and the reason.
 */
#include "platform/data_file.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(DataFile, ReadsRegularFilesAndRefusesEverythingElseAtOnce) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("datafile-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "scene.json") << R"({"objects": []})";
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

    // Both strings are shared by the later calls, so the first refused case starts with the scene
    // still in text and passes only if readDataFile empties it.
    std::string text, error;
    EXPECT_TRUE(eng::readDataFile(dir / "scene.json", text, &error)) << error;
    EXPECT_EQ(text, R"({"objects": []})");

    struct Case {
        fs::path path;
        // Limit in bytes; the 15-byte scene fails against a limit of 4 in the last case.
        std::uintmax_t max;
        const char* expect;
    } cases[] = {
        {"/dev/zero", eng::kMaxDataFileBytes, "not a regular file"},  // would read for ever
        {dir / "fifo", eng::kMaxDataFileBytes, "not a regular file"}, // would block on open
        {dir, eng::kMaxDataFileBytes, "is a folder"},
        {dir / "absent.json", eng::kMaxDataFileBytes, "file not found"},
        {dir / "scene.json", 4, "file too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(eng::readDataFile(c.path, text, &error, c.max));
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
        EXPECT_NE(error.find(c.path.string()), std::string::npos) << error;
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
        EXPECT_TRUE(text.empty());
    }
    fs::remove_all(dir);
}

} // namespace

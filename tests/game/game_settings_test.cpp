/*
 * Checks loadGameSettings from both sides: the shipped game.json must yield the exact values the
 * game relies on, and broken files must be refused. The refusal cases go through one temporary
 * file, rewritten for each case, and the settings object passed in must come back unchanged. A
 * well-formed file is loaded last.
 */
#include "game/game_settings.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace chainrunner {
namespace {

TEST(GameSettings, TheGameFileNamesTheSettingsFolderCanvasAndSteeringKeys) {
    GameSettings s;
    std::string error;
    ASSERT_TRUE(loadGameSettings(std::filesystem::path(CHAINRUNNER_ASSET_DIR) / "game.json", s, &error)) << error;
    EXPECT_EQ(s.title, "chainrunner");
    EXPECT_EQ(s.settingsFolder, "chainrunner");
    EXPECT_EQ(s.settingsVariable, "CHAINRUNNER_PREFS");
    EXPECT_EQ(s.canvas, glm::vec2(1080, 1920));
    EXPECT_EQ(s.steerLeft, (std::vector<eng::Key>{eng::Key::Left, eng::Key::A}));
    EXPECT_EQ(s.steerRight, (std::vector<eng::Key>{eng::Key::Right, eng::Key::D}));
}

TEST(GameSettings, AMalformedFileIsRefusedWithTheFieldNamed) {
    // The process id keeps test processes running at the same time from overwriting each other's
    // file.
    const auto file =
        std::filesystem::temp_directory_path() / ("game_settings_" + std::to_string(::getpid()) + ".json");
    // Holds the fields after title and settingsFolder, without braces, so a case can put its own
    // start before it.
    const std::string good = R"("settingsVariable": "V", "canvas": [10, 20], "steerLeft": ["A"], "steerRight": ["D"])";
    // Each object here has one fault, so the error must name that field: canvas [0, 20] has a zero
    // width, [10] lacks a height.
    const std::pair<std::string, const char*> cases[] = {
        {"[]", "expected a JSON object"},
        {R"({"settingsFolder": "g", )" + good + "}", "title"},
        {R"({"title": "t", "settingsFolder": "../x", )" + good + "}", "settingsFolder"},
        {R"({"title": "t", "settingsFolder": "", )" + good + "}", "settingsFolder"},
        {R"({"title": "t", "settingsFolder": "g", "settingsVariable": "V", "canvas": [0, 20], "steerLeft": ["A"], "steerRight": ["D"]})",
         "canvas"},
        {R"({"title": "t", "settingsFolder": "g", "settingsVariable": "V", "canvas": [10], "steerLeft": ["A"], "steerRight": ["D"]})",
         "canvas"},
        {R"({"title": "t", "settingsFolder": "g", "settingsVariable": "V", "canvas": [10, 20], "steerLeft": ["Q"], "steerRight": ["D"]})",
         "steerLeft"},
        {R"({"title": "t", "settingsFolder": "g", "settingsVariable": "V", "canvas": [10, 20], "steerLeft": ["A"]})",
         "steerRight"},
    };
    for (const auto& [text, field] : cases) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the load reads it.
        std::ofstream(file) << text;
        GameSettings s;
        s.settingsFolder = "kept";
        std::string error;
        EXPECT_FALSE(loadGameSettings(file, s, &error)) << text;
        EXPECT_NE(error.find(field), std::string::npos) << text << ": " << error;
        EXPECT_EQ(s.settingsFolder, "kept") << "nothing is taken from a bad file";
    }
    // Proves the shared tail is valid, so the refusals above came from the faulty field.
    std::ofstream(file) << R"({"title": "t", "settingsFolder": "g", )" + good + "}";
    GameSettings s;
    std::string error;
    EXPECT_TRUE(loadGameSettings(file, s, &error)) << error;
    EXPECT_EQ(s.canvas, glm::vec2(10, 20));
    std::filesystem::remove(file);
}

} // namespace
} // namespace chainrunner

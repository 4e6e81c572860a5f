#pragma once
// What makes the engine this game: the window title, the folder of the stored settings, the UI
// canvas and the keys that steer. Read from assets/game.json at start-up.
#include "platform/window.h"

#include <filesystem>
#include <glm/glm.hpp>
#include <string>
#include <vector>

namespace chainrunner {

struct GameSettings {
    std::string title;            // of the window
    std::string settingsFolder;   // under the user's data folder
    std::string settingsVariable; // environment variable that names the settings file instead
    glm::vec2 canvas{0.0f};       // UI canvas in canvas pixels
    std::vector<eng::Key> steerLeft, steerRight;
};

// False (and error says which field and why) for a missing or malformed file; every field is
// required.
[[nodiscard]] bool loadGameSettings(const std::filesystem::path& file, GameSettings& out, std::string* error);

} // namespace chainrunner

/*
 * Loads the start-up settings from one JSON file in a single pass, checking the fields in a fixed
 * order and stopping at the first one that fails. The values collect in a local GameSettings that
 * reaches the caller after the last check, so a failed load leaves the caller's object as it was.
 */
#include "game/game_settings.h"

#include <fstream>
#include <nlohmann/json.hpp>

namespace chainrunner {

namespace {

// Returns false in every case, so a check can report and leave in one statement. A null error
// drops the message.
bool fail(std::string* error, const std::filesystem::path& file, const std::string& why) {
    if (error) *error = file.string() + ": " + why;
    return false;
}

// An unknown key name fails the whole list, and out may then hold the names before it; the caller
// passes fields of its local settings, so that partial list is dropped.
bool readKeys(const nlohmann::json& j, const char* field, std::vector<eng::Key>& out) {
    if (!j.contains(field) || !j[field].is_array() || j[field].empty()) return false;
    out.clear();
    for (const auto& k : j[field]) {
        const auto key = k.is_string() ? eng::keyFromName(k.get<std::string>()) : std::nullopt;
        if (!key) return false;
        out.push_back(*key);
    }
    return true;
}

} // namespace

bool loadGameSettings(const std::filesystem::path& file, GameSettings& out, std::string* error) {
    std::ifstream in(file);
    if (!in) return fail(error, file, "cannot be read");
    // With exceptions switched off, a syntax error gives a discarded value, tested on the next
    // line.
    const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return fail(error, file, "expected a JSON object");
    GameSettings s;
    const auto text = [&](const char* field, std::string& v) {
        if (!j.contains(field) || !j[field].is_string() || j[field].get<std::string>().empty()) return false;
        v = j[field].get<std::string>();
        return true;
    };
    if (!text("title", s.title)) return fail(error, file, "\"title\" must be text");
    if (!text("settingsFolder", s.settingsFolder) || s.settingsFolder.find('/') != std::string::npos ||
        s.settingsFolder == "." || s.settingsFolder == "..")
        return fail(error, file, "\"settingsFolder\" must be one folder name");
    if (!text("settingsVariable", s.settingsVariable)) return fail(error, file, "\"settingsVariable\" must be text");
    // A missing "canvas" becomes a null value, which the array test below rejects.
    const auto& c = j.contains("canvas") ? j["canvas"] : nlohmann::json();
    if (!c.is_array() || c.size() != 2 || !c[0].is_number() || !c[1].is_number() || c[0].get<double>() < 1 ||
        c[1].get<double>() < 1 || c[0].get<double>() > 16384 || c[1].get<double>() > 16384)
        return fail(error, file, "\"canvas\" must be [width, height], each 1 to 16384");
    s.canvas = {c[0].get<float>(), c[1].get<float>()};
    if (!readKeys(j, "steerLeft", s.steerLeft) || !readKeys(j, "steerRight", s.steerRight))
        return fail(error, file, "\"steerLeft\" and \"steerRight\" must list key names");
    out = std::move(s);
    return true;
}

} // namespace chainrunner

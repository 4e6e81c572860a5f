#pragma once
// Script commands of the simulated ads SDK (`ads ...`), the virtual UTC clock (`clock jump`) and
// `dump ads`. Used by the headless script runner.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace eng {
class World;
}

namespace chainrunner {

class GameApp;

// Runs `ads fill|fail|showfail|close|click|reward ...` or `clock jump DURATION`; fills `out` with
// the command's JSON line. False with *error on a bad line or when there is nothing to act on.
bool runAdsCommand(GameApp& app, const std::vector<std::string>& words, nlohmann::json& out, std::string* error);

// The SDK's state and the wrapper's fields: {"sdk": {...}, "wrapper": {Admob's fields, "facade",
// "NativeAdsScript": [each live panel]}}.
nlohmann::json dumpAdsState(GameApp& app);

// "3h59m", "90s", "1h30m15s", "2d", "0.5h": seconds, or a negative number when malformed.
double parseDuration(const std::string& text);

} // namespace chainrunner

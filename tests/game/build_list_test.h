#pragma once
// Base of the tests that play the real scene files: a quiet log, the game's types registered, the
// real build list loaded, and the helpers every such test wants. Unlike GameTest it does not fail
// on a logged fault by itself; tests check faults() where a fault matters to them.
#include "game/game_types.h"
#include "platform/audio_system.h"
#include "platform/game_object.h"
#include "platform/log.h"
#include "platform/world.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace chainrunner::test {

class BuildListTest : public ::testing::Test {
protected:
    void SetUp() override {
        eng::log().setEcho(false);
        eng::log().clear();
        registerGameTypes();
        w.audio().sfxDir = CHAINRUNNER_SFX_DIR;
        std::string error;
        ASSERT_TRUE(w.scenes().loadBuildList(std::filesystem::path(CHAINRUNNER_ASSET_DIR) / "build.json", &error))
            << error;
    }

    // Loads a scene of the build list right now; false when it is missing or fails.
    bool load(const std::string& name) {
        for (const auto& s : w.scenes().buildList())
            if (s.name == name) return w.loadSceneNow(s);
        return false;
    }

    // Lines of the log that report a failed load or a fault inside a component.
    static std::vector<std::string> faults() {
        std::vector<std::string> out;
        for (const auto& line : eng::log().lines())
            if (line.find("scene load failed") != std::string::npos || line.rfind("error in", 0) == 0)
                out.push_back(line);
        return out;
    }

    std::vector<eng::GameObject*> tagged(const std::string& tag) const {
        std::vector<eng::GameObject*> out;
        for (eng::GameObject* o : w.objects())
            if (o->compareTag(tag)) out.push_back(o);
        return out;
    }

    eng::World w{CHAINRUNNER_ASSET_DIR};
};

} // namespace chainrunner::test

// libFuzzer target: no input may crash the scene loader, leak or leave staged objects behind.
// Every component type the game registers is available, so the game's own fields and checks are
// exercised too, and a loaded scene is brought to life for a few frames before it is torn down.
#include "game/game_types.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/scene_loader.h"
#include "platform/world.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::unique_ptr<eng::Prefs> prefs;
    static eng::World* world = [] {
        eng::log().setEcho(false);
        chainrunner::registerGameTypes();
        prefs = eng::Prefs::inMemory();
        auto* w = new eng::World(CHAINRUNNER_ASSETS);
        w->setPrefs(prefs.get());
        return w;
    }();
    eng::StagedScene staged;
    std::string error;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (eng::SceneLoader::loadText(*world, text, "fuzz.json", staged, &error)) {
        // Bring the scene to life and tear it down again, as a real load would.
        world->adopt(std::move(staged));
        for (int i = 0; i < 3; ++i)
            world->frame(1.0 / 60.0);
        for (eng::GameObject* o : world->roots())
            world->destroy(o);
        world->frame(1.0 / 60.0);
    }
    eng::log().clear();
    return 0;
}

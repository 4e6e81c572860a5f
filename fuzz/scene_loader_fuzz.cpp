// libFuzzer target: no input may crash the scene loader, leak or leave staged objects behind.
#include "platform/log.h"
#include "platform/scene_loader.h"
#include "platform/world.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static eng::World* world = [] {
        eng::log().setEcho(false);
        return new eng::World(CHAINRUNNER_TEST_DATA);
    }();
    eng::StagedScene staged;
    std::string error;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (eng::SceneLoader::loadText(*world, text, "fuzz.json", staged, &error)) {
        // Bring the scene to life and tear it down again, as a real load would.
        world->adopt(std::move(staged));
        for (eng::GameObject* o : world->roots())
            world->destroy(o);
        world->frame(1.0 / 60.0);
    }
    eng::log().clear();
    return 0;
}

// libFuzzer target: no script may crash the runner or let an exception out. Each input runs
// against a small fixture track (loaded afresh, with an empty in-memory store) under a frame
// budget. Screenshots are left out: they would write files where the input says.
#include "app/game_app.h"
#include "app/script_runner.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/world.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

namespace {

chainrunner::GameApp& app() {
    static chainrunner::GameApp* instance = [] {
        eng::log().setEcho(false);
        eng::log().setCapacity(1000);
        chainrunner::AppOptions o;
        o.headless = true;
        o.memoryPrefs = true;
        o.seed = 1;
        o.seedGiven = true;
        o.script = "fuzz"; // the runner loads what it needs
        auto* a = new chainrunner::GameApp(o);
        std::string error;
        if (!a->init(&error)) std::abort();
        return a;
    }();
    return *instance;
}

bool mentionsScreenshot(const std::string& text) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "screenshot") return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    chainrunner::GameApp& a = app();
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (mentionsScreenshot(text)) return -1; // not added to the corpus
    eng::World& w = a.world();
    a.setAutoplay(false);
    w.setTimeScale(1);
    a.prefs().clear();
    w.scenes().requestFile(CHAINRUNNER_FIXTURE);
    a.step();
    std::ostringstream out;
    chainrunner::ScriptRunner runner(a, out);
    runner.setFrameBudget(300);
    std::istringstream in(text);
    std::string error;
    runner.run(in, "fuzz.script", &error);
    eng::log().takeNew();
    return 0;
}

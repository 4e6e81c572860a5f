// chainrunner: the game. With no options it opens a window; --headless runs on a virtual clock
// without window or sound; --script runs a scenario; --demo plays every level with the autoplayer.
#include "app/game_app.h"
#include "app/script_runner.h"
#include "app/stress_bench.h"
#include "platform/log.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <exception>
#include <iostream>

namespace {

// Every numeric option goes through a validator: text that is not a number of the option's type,
// out of range, NaN or infinite is an error, never a crash or a silent default.
const CLI::Validator kFinite(
    [](std::string& s) {
        char* end = nullptr;
        const double v = std::strtod(s.c_str(), &end);
        return end == s.c_str() + s.size() && std::isfinite(v) ? std::string() : "not a finite number: " + s;
    },
    "FINITE");

int runGame(int argc, char** argv) {
    CLI::App cli{"chainrunner: steer your runner, collect cups, reach the finish"};
    chainrunner::AppOptions o;
    std::vector<int> stress;
    std::vector<int> size;
    std::string logFile;
    bool scriptHelp = false;
    cli.add_flag("--headless", o.headless, "run without window or sound, on a virtual clock");
    cli.add_option("--script", o.script, "run a scenario script (implies --headless)");
    cli.add_flag("--script-help", scriptHelp, "list the scenario script commands and exit");
    cli.add_option("--prefs", o.prefsPath, "stored settings file (default: the user's data folder)");
    cli.add_option("--seed", o.seed, "random seed")
        ->check(CLI::Range(0.0, 4294967295.0))
        ->each([&](const std::string&) { o.seedGiven = true; });
    cli.add_option("--frames", o.frames, "stop after this many frames (0 to 100000000)")
        ->check(CLI::Range(0L, 100'000'000L));
    cli.add_option("--frame-dt", o.frameDt, "virtual frame delta in seconds (headless), 0.0001 to 1")
        ->check(kFinite & CLI::Range(1e-4, 1.0));
    cli.add_option("--screenshot", o.screenshot, "write a PNG of the frame after --frames");
    cli.add_option("--screenshot-dir", o.screenshotDir, "demo: folder for one PNG per level (created if missing)");
    cli.add_option("--scene", o.scene, "start scene (default: build index 0, the entry scene)");
    cli.add_flag("--autoplay", o.autoplay, "steer the runner automatically");
    cli.add_option("--utc", o.utc, "headless: start of the virtual UTC clock (default 2025-01-01T00:00:00Z)");
    cli.add_flag("--demo", o.demo, "play every level headless with the autoplayer and report each");
    cli.add_option("--levels", o.demoLevels, "demo: play only levels FIRST to LAST")
        ->expected(2)
        ->check(CLI::Range(1, 1'000'000));
    cli.add_option("--noise", o.noise, "the autoplayer's steering error in slider units, 0 to 5 (seeded by --seed)")
        ->check(kFinite & CLI::Range(0.0, 5.0));
    cli.add_option("--size", size, "window size W H, each 16 to 16384")->expected(2)->check(CLI::Range(16, 16384));
    cli.add_option("--log", logFile, "also append every log line to this file");
    cli.add_option("--bench-stress", stress, "frame-cost stress run: N cups, M gates, F frames")
        ->expected(3)
        ->check(CLI::Range(0, 1'000'000));
    std::string benchLevel;
    cli.add_option("--bench-level", benchLevel, "frame logic and drawing cost of a real level");
    CLI11_PARSE(cli, argc, argv);

    if (scriptHelp) {
        chainrunner::ScriptRunner::printHelp(std::cout);
        return 0;
    }
    if (size.size() == 2) {
        o.width = size[0];
        o.height = size[1];
    }
    if (!logFile.empty()) {
        std::string error;
        if (!eng::log().setFile(logFile, &error)) {
            std::cerr << "chainrunner: " << error << "\n";
            return 1;
        }
    }
    if (!stress.empty()) return chainrunner::runStressBench(stress[0], stress[1], stress[2]);
    if (!benchLevel.empty()) return chainrunner::runLevelBench(benchLevel);
    if (!o.script.empty()) o.headless = true;
    if (o.demo) o.headless = true;
    // Scripts print JSON and the demo one line per level; a plain headless run shows the log.
    if (o.headless) eng::log().setEcho(o.script.empty() && !o.demo);
    if (o.screenshot.size() && o.frames < 0) o.frames = 60;
    if (!o.seedGiven && o.headless) {
        o.seed = 1; // headless runs are deterministic unless told otherwise
        o.seedGiven = true;
    }
    chainrunner::GameApp app(o);
    std::string error;
    if (!app.init(&error)) {
        std::cerr << "chainrunner: " << error << "\n";
        return 1;
    }
    return app.run();
}

} // namespace

int main(int argc, char** argv) {
    // Nothing may escape as an abort: a fault that reaches here ends the game with one line.
    try {
        return runGame(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "chainrunner: internal error: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "chainrunner: internal error\n";
    }
    return 1;
}

// chainrunner: the game. With no options it opens a window; --headless runs on a virtual clock
// without window or sound; --script runs a scenario; --demo plays every level with the autoplayer.
#include "app/game_app.h"
#include "app/stress_bench.h"
#include "platform/log.h"

#include <CLI/CLI.hpp>
#include <iostream>

int main(int argc, char** argv) {
    CLI::App cli{"chainrunner: steer your runner, collect cups, reach the finish"};
    chainrunner::AppOptions o;
    std::vector<int> stress;
    cli.add_flag("--headless", o.headless, "run without window or sound, on a virtual clock");
    cli.add_option("--script", o.script, "run a scenario script (implies --headless)");
    cli.add_option("--prefs", o.prefsPath, "stored settings file (default: the user's data folder)");
    cli.add_option("--seed", o.seed, "random seed")->each([&](const std::string&) { o.seedGiven = true; });
    cli.add_option("--frames", o.frames, "stop after this many frames");
    cli.add_option("--frame-dt", o.frameDt, "virtual frame delta in seconds (headless)")->check(CLI::Range(1e-4, 1.0));
    cli.add_option("--screenshot", o.screenshot, "write a PNG of the frame after --frames");
    cli.add_option("--screenshot-dir", o.screenshotDir, "demo: folder for one PNG per level");
    cli.add_option("--scene", o.scene, "start scene (default: build index 0, the entry scene)");
    cli.add_flag("--autoplay", o.autoplay, "steer the runner automatically");
    cli.add_flag("--demo", o.demo, "play every level headless with the autoplayer and report each");
    cli.add_option(
           "--size",
           [&](const std::vector<std::string>& v) {
               o.width = std::stoi(v.at(0));
               o.height = std::stoi(v.at(1));
               return true;
           },
           "window size W H")
        ->expected(2);
    cli.add_option("--bench-stress", stress, "frame-cost stress run: N cups, M gates, F frames")->expected(3);
    std::string benchLevel;
    cli.add_option("--bench-level", benchLevel, "frame logic and drawing cost of a real level");
    CLI11_PARSE(cli, argc, argv);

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

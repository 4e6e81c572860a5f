// chainrunner: the game. With no options it opens a window; --headless runs on a virtual clock
// without window or sound; --script runs a scenario; --demo plays every level with the autoplayer.
#include "app/game_app.h"
#include "app/script_runner.h"
#include "app/stress_bench.h"
#include "platform/log.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Option values are checked as text before CLI11 converts them, so every refusal says what is
// wrong in words: not a number, not a whole number, or out of range. The checks carry no
// description of their own; --help shows each value as its option_text.
std::string inQuotes(const std::string& s) { return "'" + s + "'"; }

// Builds a check that takes the text apart in two steps. from_chars must use up the whole text; if
// it does not, strtod only chooses the wording, so "1.5" is called not a whole number and "abc"
// not a number. Both bounds are allowed values.
CLI::Validator wholeNumber(long long lo, long long hi) {
    return CLI::Validator(
        [lo, hi](std::string& s) -> std::string {
            long long v = 0;
            const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
            // from_chars stops at the first character it cannot use, so "12x" ends at the x and is
            // refused here. A number with too many digits is still read to its end and passes on
            // to the range test.
            if (s.empty() || r.ptr != s.data() + s.size()) {
                char* end = nullptr;
                std::strtod(s.c_str(), &end);
                const bool number = !s.empty() && end == s.c_str() + s.size();
                return inQuotes(s) + (number ? " is not a whole number" : " is not a number");
            }
            // On overflow from_chars leaves v at 0, which lies inside ranges such as that of
            // --seed. The error code therefore has to be tested along with the bounds.
            if (r.ec != std::errc{} || v < lo || v > hi)
                return inQuotes(s) + " is not between " + std::to_string(lo) + " and " + std::to_string(hi);
            // CLI11 takes an empty string from a check as acceptance and any other text as the
            // reason for refusal.
            return {};
        },
        "");
}

// The bounds come a second time as text because std::to_string would print 1e-4 as 0.000100. Keep
// each text equal to its number, as the refusal quotes the text while the test uses the number.
CLI::Validator decimalNumber(double lo, double hi, const std::string& loText, const std::string& hiText) {
    return CLI::Validator(
        [=](std::string& s) -> std::string {
            char* end = nullptr;
            const double v = std::strtod(s.c_str(), &end);
            // For empty text strtod leaves end at the start, which is also the end of the text, so
            // without the separate test it would count as 0.
            if (s.empty() || end != s.c_str() + s.size()) return inQuotes(s) + " is not a number";
            // This has to come before the range test: strtod reads "nan", and both comparisons
            // below are false for it, so it would be accepted.
            if (!std::isfinite(v)) return inQuotes(s) + " is not a finite number";
            if (v < lo || v > hi) return inQuotes(s) + " is not between " + loText + " and " + hiText;
            return {};
        },
        "");
}

// A path or name given as empty text would otherwise read as the option left out, and a run
// given `--prefs ""` would write to the player's own store.
CLI::Validator nonEmpty() {
    return CLI::Validator(
        [](std::string& s) -> std::string {
            return s.empty() ? "'' is empty (leave the option out for its default)" : std::string();
        },
        "");
}

// The one line a refused command line prints, naming the option where CLI11 did not.
std::string usageLine(const CLI::ParseError& e) { return std::string("chainrunner: ") + e.what() + " (see --help)"; }

// Parses the options, refuses combinations that make no sense, applies the defaults that depend on
// the kind of run, and then starts a benchmark or the app. A refused command line returns 2 and a
// failed start 1; otherwise the code comes from the run itself.
int runGame(int argc, char** argv) {
    CLI::App cli{"chainrunner: steer your runner, collect cups, reach the finish"};
    chainrunner::AppOptions o;
    // Empty means that the option was not given; the code below tests these vectors for that
    // instead of keeping separate flags.
    std::vector<int> stress;
    std::vector<int> size;
    std::string logFile;
    bool scriptHelp = false;
    cli.add_flag("--headless", o.headless, "run without window or sound, on a virtual clock");
    cli.add_option("--script", o.script, "run a scenario script (implies --headless); a regular file of at most 16 MiB")
        ->check(nonEmpty())
        ->option_text("FILE")
        ->type_name("FILE");
    cli.add_flag("--script-help", scriptHelp, "list the scenario script commands and exit");
    cli.add_option("--prefs", o.prefsPath, "stored settings file (default: the user's data folder)")
        ->check(nonEmpty())
        ->option_text("PATH")
        ->type_name("PATH");
    // Each seed in the range is valid, 0 included, so no number could mean "not given". The
    // callback records that in seedGiven, which later decides whether a headless run falls back to
    // 1.
    cli.add_option("--seed", o.seed, "random seed, 0 to 4294967295 (headless runs default to 1)")
        ->check(wholeNumber(0, 4294967295LL))
        ->option_text("N")
        ->type_name("N")
        ->each([&](const std::string&) { o.seedGiven = true; });
    // A negative count stands for the option left out, and later tests rely on that. The check
    // refuses negative input, so --frames 0 remains a real request.
    cli.add_option("--frames", o.frames, "stop after N frames, 0 to 100000000")
        ->check(wholeNumber(0, 100'000'000))
        ->option_text("N")
        ->type_name("N");
    // The lower bound is above zero because the delta is used as a divisor, for example when a
    // script's drag turns seconds into frames.
    cli.add_option("--frame-dt", o.frameDt,
                   "virtual frame delta in seconds, 0.0001 to 1 (default 1/60); in the window it replaces the clock")
        ->check(decimalNumber(1e-4, 1.0, "0.0001", "1"))
        ->option_text("SECONDS")
        ->type_name("SECONDS")
        ->each([&](const std::string&) { o.frameDtGiven = true; });
    cli.add_option("--screenshot", o.screenshot, "write a PNG of the frame after --frames (default 60)")
        ->check(nonEmpty())
        ->option_text("PATH")
        ->type_name("PATH");
    cli.add_option("--screenshot-dir", o.screenshotDir,
                   "demo: a PNG of each level's moments (start, first gate on cup levels, mid-chain, finish, "
                   "panel), in a folder made when missing")
        ->check(nonEmpty())
        ->option_text("DIR")
        ->type_name("DIR");
    cli.add_option("--scene", o.scene, "start scene by name (default: build index 0, the entry scene)")
        ->check(nonEmpty())
        ->option_text("NAME")
        ->type_name("NAME");
    cli.add_flag("--autoplay", o.autoplay, "steer the runner automatically");
    cli.add_option("--utc", o.utc,
                   "headless: start of the virtual UTC clock, such as 2025-01-01T00:00:00Z (the default), years " +
                       std::to_string(chainrunner::kUtcFirstYear) + " to " + std::to_string(chainrunner::kUtcLastYear))
        ->check(nonEmpty())
        ->option_text("TIME")
        ->type_name("TIME");
    cli.add_flag("--demo", o.demo, "play every level headless with the autoplayer, one line per level");
    cli.add_option("--levels", o.demoLevels, "demo: play only levels FIRST to LAST, each 1 to 1000000")
        ->expected(2)
        ->check(wholeNumber(1, 1'000'000))
        ->option_text("FIRST LAST")
        ->type_name("FIRST LAST");
    cli.add_option("--noise", o.noise, "the autoplayer's steering error in slider units, 0 to 5 (seeded by --seed)")
        ->check(decimalNumber(0.0, 5.0, "0", "5"))
        ->option_text("S")
        ->type_name("S");
    cli.add_option("--size", size, "window size in pixels, each 16 to 16384")
        ->expected(2)
        ->check(wholeNumber(16, 16384))
        ->option_text("W H")
        ->type_name("W H");
    std::vector<int> safeArea;
    cli.add_option("--safe-area", safeArea,
                   "screen pixels of a notch (top) and a home bar (bottom) kept clear, each 0 to 4096")
        ->expected(2)
        ->check(wholeNumber(0, 4096))
        ->option_text("TOP BOTTOM")
        ->type_name("TOP BOTTOM");
    cli.add_option("--log", logFile, "also append every log line to this file")
        ->check(nonEmpty())
        ->option_text("PATH")
        ->type_name("PATH");
    cli.add_option("--bench-stress", stress, "frame-cost stress run: N cups, M gates, F frames, each 0 to 1000000")
        ->expected(3)
        ->check(wholeNumber(0, 1'000'000))
        ->option_text("N M F")
        ->type_name("N M F");
    std::string benchLevel;
    cli.add_option("--bench-level", benchLevel,
                   "frame logic and drawing cost of a real level (with --size: drawn at that size only)")
        ->check(nonEmpty())
        ->option_text("NAME")
        ->type_name("NAME");
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports --help by throwing as well, with exit code 0. That case must not be
        // printed as a refusal or end with 2.
        if (e.get_exit_code() == 0) return cli.exit(e); // --help prints the options
        std::cerr << usageLine(e) << "\n";
        return 2;
    }
    // Prints the refusal and hands back 2, so a check can end the run with a single return
    // statement.
    auto usage = [](const std::string& option, const std::string& why) {
        std::cerr << "chainrunner: " << option << ": " << why << " (see --help)\n";
        return 2;
    };
    // The time is parsed here only to refuse bad text early with its reason. The result is
    // dropped, and the app receives the text in o.utc.
    if (!o.utc.empty()) {
        std::chrono::system_clock::time_point start;
        std::string why;
        if (!chainrunner::GameApp::parseUtc(o.utc, start, &why)) return usage("--utc", why);
    }

    // Answered before the combinations are checked, so --script-help prints its list even beside
    // options that could not run together.
    if (scriptHelp) {
        chainrunner::ScriptRunner::printHelp(std::cout);
        return 0;
    }
    // One run does one thing: an option that the chosen run would pass over is refused rather
    // than left without effect (a script given --screenshot would end well with no picture).
    {
        // The fixed order of these tests decides the message, not the order typed: "--demo
        // --script a" is refused as --demo, which cannot be combined with --script.
        std::vector<std::string> modes;
        if (!stress.empty()) modes.emplace_back("--bench-stress");
        if (!benchLevel.empty()) modes.emplace_back("--bench-level");
        if (!o.script.empty()) modes.emplace_back("--script");
        if (o.demo) modes.emplace_back("--demo");
        if (modes.size() > 1) return usage(modes[1], "cannot be combined with " + modes[0] + "; give one of them");
        // An empty mode is a plain run, either in the window or headless.
        const std::string mode = modes.empty() ? std::string() : modes[0];
        if (mode != "--demo") {
            if (!o.demoLevels.empty()) return usage("--levels", "only the demo plays a range of levels (add --demo)");
            if (!o.screenshotDir.empty())
                return usage("--screenshot-dir", "only the demo takes pictures into a folder (add --demo)");
        }
        // Script and demo runs have their headless flag set only further down, so the mode has to
        // be tested beside the flag or they would be refused here.
        if (!o.utc.empty() && !o.headless && mode.empty())
            return usage("--utc", "only a headless run has a virtual clock to start (add --headless)");
        if (mode == "--demo" && !o.scene.empty())
            return usage("--scene", "the demo plays the levels of the build list (--levels picks some)");
        const bool playRun = mode == "--script" || mode == "--demo";
        // Compares with 0 and not with 1, so that an explicit --frames 0 is refused too.
        if (playRun && o.frames >= 0)
            return usage("--frames", mode == "--script"
                                         ? "a script counts its own frames (its frames and seconds commands)"
                                         : "the demo plays each level to its end");
        if (playRun && !o.screenshot.empty())
            return usage("--screenshot", mode == "--script" ? "a script takes its pictures with its screenshot command"
                                                            : "the demo takes its pictures with --screenshot-dir");
    }
    if (size.size() == 2) {
        o.width = size[0];
        o.height = size[1];
    }
    if (safeArea.size() == 2) {
        o.safeTop = safeArea[0];
        o.safeBottom = safeArea[1];
    }
    // Done before the benchmarks and the app start, so that the lines they log can reach the file.
    // A file that cannot be set counts as a usage error.
    if (!logFile.empty()) {
        std::string error;
        if (!eng::log().setFile(logFile, &error)) return usage("--log", error);
    }
    if (!stress.empty()) return chainrunner::runStressBench(stress[0], stress[1], stress[2]);
    // Passing 0 by 0 says that no size was given. It cannot clash with a real size, since --size
    // starts at 16.
    if (!benchLevel.empty())
        return chainrunner::runLevelBench(benchLevel, size.size() == 2 ? size[0] : 0, size.size() == 2 ? size[1] : 0);
    // These two lines must precede the echo and seed steps below, which go by o.headless.
    if (!o.script.empty()) o.headless = true;
    if (o.demo) o.headless = true;
    // Scripts print JSON and the demo one line per level; a plain headless run shows the log.
    if (o.headless) eng::log().setEcho(o.script.empty() && !o.demo);
    // A picture needs a frame to be taken after. Only a missing count is filled in, so
    // "--screenshot a.png --frames 5" keeps its 5.
    if (o.screenshot.size() && o.frames < 0) o.frames = 60;
    if (!o.seedGiven && o.headless) {
        o.seed = 1; // headless runs are deterministic unless told otherwise
        // Marks the default as given, so the app treats it just like a typed --seed 1. A window
        // run without a seed keeps the flag as it was.
        o.seedGiven = true;
    }
    chainrunner::GameApp app(o);
    std::string error;
    // The app tells bad options apart from other failures: the first return 2 and point to the
    // help, the second return 1.
    if (!app.init(&error)) {
        std::cerr << "chainrunner: " << error << (app.usageError() ? " (see --help)" : "") << "\n";
        return app.usageError() ? 2 : 1;
    }
    return app.run();
}

} // namespace

// Both handlers fall through to the final return, so an exception ends with 1 and never with the 2
// of a refused command line.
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

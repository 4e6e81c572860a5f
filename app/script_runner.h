#pragma once
// The scenario language of the headless runner: one command per line; a comment starts with '#'
// at the start of a line or with a '#' word standing alone; results are JSON objects on standard
// output, one per line. A bad line stops the run.
//
// Every command is one row of a table: its name, its usage, its help text and the function that
// carries it out (`--script-help` prints the table).
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace eng {
class World;
class GameObject;
} // namespace eng

namespace chainrunner {

class GameApp;

// Bounds of the waiting commands: `frames` counts at most this many frames, `seconds` waits at
// most this many seconds of game time.
constexpr std::int64_t kScriptMaxFrames = 1'000'000;
constexpr double kScriptMaxSeconds = 10'000;
// A `seconds` wait fails when game time has not moved for this many seconds of real time (the
// time scale is 0, so the wait could never end).
constexpr double kScriptStallSeconds = 10;

class ScriptRunner {
public:
    // One script line split into words; paths may hold spaces, so commands also take the rest of
    // the line after some words.
    struct Line {
        std::string text;
        std::vector<std::string> words;
        // The text after the first n words, trimmed; empty when there is none.
        std::string rest(std::size_t n) const;
        // rest(n) without its last word (the form "PATH VALUE" where the path may hold spaces).
        std::string restBeforeLast(std::size_t n) const;
    };
    using Handler = bool (ScriptRunner::*)(const Line&, std::string* error);
    struct Command {
        std::string_view name; // the first word, or "dump WHAT"
        std::string_view usage;
        std::string_view help;
        Handler run;
    };

    ScriptRunner(GameApp& app, std::ostream& out) : m_app(app), m_out(out) {}
    // Runs every line; false (with `error` naming the line) at the first bad line.
    bool run(std::istream& in, const std::string& name, std::string* error);
    // One command (comment already removed); false with `error` when the line is bad.
    bool execute(const std::string& line, std::string* error);

    // At most this many frames in all (the fuzzer bounds its runs); a command that would go past
    // it fails. Unlimited by default.
    void setFrameBudget(std::int64_t frames) { m_budget = frames; }

    static std::span<const Command> commands();
    // The table as text: usage and help of every command.
    static void printHelp(std::ostream& out);
    // The line without its comment.
    static std::string stripComment(const std::string& line);

private:
    bool load(const Line& l, std::string* error);
    bool loadFile(const Line& l, std::string* error);
    bool frames(const Line& l, std::string* error);
    bool seconds(const Line& l, std::string* error);
    bool press(const Line& l, std::string* error);
    bool slider(const Line& l, std::string* error);
    bool tap(const Line& l, std::string* error);
    bool drag(const Line& l, std::string* error);
    bool call(const Line& l, std::string* error);
    bool set(const Line& l, std::string* error);
    bool clear(const Line& l, std::string* error);
    bool autoplay(const Line& l, std::string* error);
    bool active(const Line& l, std::string* error);
    bool screenshot(const Line& l, std::string* error);
    bool dumpPrefs(const Line& l, std::string* error);
    bool dumpScene(const Line& l, std::string* error);
    bool dumpLog(const Line& l, std::string* error);
    bool dumpTree(const Line& l, std::string* error);
    bool dumpFind(const Line& l, std::string* error);
    bool dumpActive(const Line& l, std::string* error);
    bool dumpText(const Line& l, std::string* error);
    bool dumpPosition(const Line& l, std::string* error);
    bool dumpField(const Line& l, std::string* error);
    bool dumpStatic(const Line& l, std::string* error);
    bool dumpAds(const Line& l, std::string* error);
    bool ads(const Line& l, std::string* error);
    bool clock(const Line& l, std::string* error);
    bool dumpSound(const Line& l, std::string* error);

    // Switches to the requested scene (`requested` false: the request was refused) and reports it.
    bool finishLoad(const std::string& cmd, const std::string& arg, bool requested, std::uint64_t logMark,
                    std::string* error);
    eng::GameObject* object(const std::string& path, std::string* error) const;

    static const Command s_commands[];

    // Advances one frame within the budget; false (with `error`) once it is used up.
    bool step(std::string* error);

    GameApp& m_app;
    std::ostream& m_out;
    std::int64_t m_budget = -1;
};

} // namespace chainrunner

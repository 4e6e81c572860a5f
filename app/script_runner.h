#pragma once
// The scenario language of the headless runner: one command per line, '#' starts a comment,
// results are JSON objects on standard output, one per line. A bad line stops the run.
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace eng {
class World;
}

namespace chainrunner {

class GameApp;

class ScriptRunner {
public:
    ScriptRunner(GameApp& app, std::ostream& out) : m_app(app), m_out(out) {}
    // Runs every line; false (with `error` naming the line) at the first bad line.
    bool run(std::istream& in, const std::string& name, std::string* error);
    // One command; false with `error` when the line is bad.
    bool execute(const std::string& line, std::string* error);

private:
    GameApp& m_app;
    std::ostream& m_out;
};

} // namespace chainrunner

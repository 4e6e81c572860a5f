#pragma once
// Base of the tests that run the real executable: a fresh folder per test (its settings store,
// scripts and the captured standard error live there), and runners for a scenario script or for
// raw arguments. Results are the JSON lines the script printed, in order.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace chainrunner::test {

// Runs a shell command and collects its standard output; `status` gets pclose's raw status (-1
// when the command could not be started).
inline std::string runCommand(const std::string& cmd, int* status = nullptr) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[4096];
    while (p && std::fgets(buf, sizeof buf, p))
        out += buf;
    const int st = p ? ::pclose(p) : -1;
    if (status) *status = st;
    return out;
}

struct ScriptRun {
    int status = -1;
    std::vector<nlohmann::json> results;
    std::string out, err;
    // The last result of a command (and optionally of a dump of `what`).
    const nlohmann::json& last(const std::string& cmd, const std::string& what = {}) const {
        static const nlohmann::json none;
        for (auto it = results.rbegin(); it != results.rend(); ++it)
            if ((*it)["cmd"] == cmd && (what.empty() || (*it)["what"] == what)) return *it;
        return none;
    }
};

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::path(::testing::TempDir()) /
              ("script-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Runs `script` on the test's own store (`dir`/prefs.sqlite3), with `extra` options.
    // `env` goes before the executable, as in exec().
    ScriptRun runScript(const std::string& script, const std::string& extra = {}, const std::string& env = {}) {
        const std::filesystem::path file = dir / "s.script";
        std::ofstream(file) << script;
        ScriptRun r =
            exec("--script '" + file.string() + "' --prefs '" + (dir / "prefs.sqlite3").string() + "' " + extra, env);
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
            if (!j.is_discarded()) r.results.push_back(j);
        }
        return r;
    }

    // The executable with raw arguments (and environment assignments before it).
    ScriptRun exec(const std::string& args, const std::string& env = {}) {
        const std::string cmd = env + " '" + CHAINRUNNER_EXE + "' " + args + " 2>'" + (dir / "err.txt").string() + "'";
        ScriptRun r;
        int st = -1;
        r.out = runCommand(cmd, &st);
        if (st == -1) return r;
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        std::ifstream e(dir / "err.txt");
        std::stringstream ss;
        ss << e.rdbuf();
        r.err = ss.str();
        return r;
    }

    std::filesystem::path dir;
};

} // namespace chainrunner::test

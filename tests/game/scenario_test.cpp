// Scenario tests: the real executable, the real scene files and scripts, as a player would.
#include "tests/script_test.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

using chainrunner::test::ScriptRun;

class Scenario : public chainrunner::test::ScriptTest {
protected:
    ScriptRun run(const std::string& script, const std::string& extra = {}) { return runScript(script, extra); }
};

TEST_F(Scenario, ABadLineStopsTheRunWithStatusTwoNamingTheLine) {
    const ScriptRun r = run("load 1\nframes 2\nfly away\nframes 1\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("s.script:3"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("unknown command 'fly'"), std::string::npos) << r.err;
    EXPECT_EQ(r.results.size(), 2u);
    const ScriptRun bad = run("load 1\npress No/Such/Button\n");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find(":2:"), std::string::npos);
}

TEST_F(Scenario, AWordTooManyIsAnErrorNotIgnored) {
    // A stray word is a mistyped line: it stops the run naming the line, and nothing is printed for it.
    for (const char* line : {"dump prefs coins", "dump scene now", "dump log all", "dump tree Canvas", "dump ads x",
                             "clear all", "frames 1 2", "autoplay on off", "ads close now", "tap 1 2 3"}) {
        SCOPED_TRACE(line);
        const ScriptRun r = run(std::string(line) + "\n");
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_TRUE(r.results.empty()) << r.out;
        EXPECT_NE(r.err.find("s.script:1:"), std::string::npos) << r.err;
    }
}

TEST_F(Scenario, BytesThatAreNotUtf8AreReplacedInTheOutput) {
    // An echoed argument: the load fails cleanly (status 2), the output stays JSON.
    const ScriptRun r = run("load 1\nload \xff\xfe\n");
    EXPECT_EQ(r.status, 2) << r.err;
    ASSERT_EQ(r.results.size(), 2u) << r.out;
    EXPECT_EQ(r.results[1]["ok"], false);
    EXPECT_EQ(r.results[1]["arg"], "\xef\xbf\xbd\xef\xbf\xbd");
    // A stored key holding byte FF.
    const ScriptRun p = run("clear\nset \xffkey 5\ndump prefs\n");
    EXPECT_EQ(p.status, 0) << p.err;
    ASSERT_EQ(p.results.size(), 3u) << p.out;
    EXPECT_EQ(p.results[2]["prefs"], (Json{{"\xef\xbf\xbdkey", 5}}));
}

TEST_F(Scenario, EveryNumericOptionIsValidated) {
    // Each fails with a message and an ordinary non-zero exit (no abort, no silent default).
    const char* bad[] = {
        "--size abc 5",   "--size 99999999999 5",
        "--size 0 0",     "--size 100",
        "--frames -5",    "--frames 99999999999999999999",
        "--frames 2.5",   "--frame-dt nan",
        "--frame-dt inf", "--frame-dt 0",
        "--seed -1",      "--bench-stress 1 2 -3",
    };
    for (const char* args : bad) {
        SCOPED_TRACE(args);
        const ScriptRun r = exec(std::string("--headless ") + args);
        EXPECT_EQ(r.status, 2) << "a usage error";
        EXPECT_FALSE(r.err.empty());
    }
    const ScriptRun ok =
        exec("--headless --frames 2 --frame-dt 0.02 --size 320 480 --prefs '" + (dir / "p.sqlite3").string() + "'");
    EXPECT_EQ(ok.status, 0) << ok.err;
}

TEST_F(Scenario, CommentsLeaveABuildIndexAlone) {
    const ScriptRun r = run("# a whole-line comment\n   # an indented one\nload #3 # and one after it\nframes 2 #\n");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.results.size(), 2u) << r.out;
    EXPECT_EQ(r.results[0]["ok"], true);
    EXPECT_EQ(r.results[0]["scene"], "1");
    EXPECT_EQ(r.results[1]["frame"], 3);
}

TEST_F(Scenario, AFailedLoadIsReportedAndStopsTheScript) {
    std::ofstream(dir / "broken.json") << "{\"objects\": [";
    fs::create_directories(dir / "folder.json");
    const std::string cases[] = {
        "load-file " + (dir / "absent.json").string(),
        "load-file " + (dir / "broken.json").string(),
        "load-file " + (dir / "folder.json").string(),
        "load-file /dev/zero",
        "load No Such Scene",
        "load #999",
    };
    for (const std::string& line : cases) {
        SCOPED_TRACE(line);
        const ScriptRun r = run("load 1\n" + line + "\nframes 1\n");
        EXPECT_EQ(r.status, 2);
        ASSERT_EQ(r.results.size(), 2u) << r.out;
        EXPECT_EQ(r.results[1]["ok"], false);
        EXPECT_EQ(r.results[1]["scene"], "1") << "the running scene stays";
        EXPECT_FALSE(r.results[1].value("error", "").empty());
        EXPECT_NE(r.err.find("s.script:2"), std::string::npos) << r.err;
    }
}

// A runner path the game cannot ride (a point far out, or a line through its points longer than a
// float distance can step along) is refused at load naming the file and the field; before, the
// level's first frame walked the path for ever.
TEST_F(Scenario, ARunnerPathTooFarOrTooLongIsRefusedAtLoad) {
    std::ifstream in(std::string(CHAINRUNNER_ASSET_DIR) + "/scenes/1.json");
    const Json level = Json::parse(in);
    const auto withPath = [&](const std::function<void(Json&)>& edit) {
        Json doc = level;
        for (Json& o : doc["objects"]) {
            if (!o.contains("components")) continue;
            for (Json& c : o["components"])
                if (c.value("type", "") == "SplinePath") edit(c["points"]);
        }
        return doc;
    };
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
        const char* why;
    };
    const Case cases[] = {
        {"far", [](Json& pts) { pts.back()[0] = 1e8; }, "lies beyond"},
        {"long",
         [](Json& pts) {
             for (int i = 0; i < 40; ++i)
                 pts.push_back(Json::array({i % 2 ? 9e5 : -9e5, 0, -1000 - i}));
         },
         "units long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (std::string(c.name) + ".json");
        std::ofstream(file) << withPath(c.edit).dump();
        const ScriptRun r = runScript("load 1\nload-file " + file.string() + "\n", {}, "timeout 60");
        EXPECT_EQ(r.status, 2) << r.err;
        ASSERT_EQ(r.results.size(), 2u) << r.out;
        EXPECT_EQ(r.results[1]["ok"], false);
        EXPECT_EQ(r.results[1]["scene"], "1") << "the running scene stays";
        const std::string error = r.results[1].value("error", "");
        EXPECT_NE(error.find(file.filename().string()), std::string::npos) << error;
        EXPECT_NE(error.find("points"), std::string::npos) << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
    // The real level itself loads and its progress bar finds the finish.
    std::ofstream(dir / "same.json") << level.dump();
    const ScriptRun ok = runScript("load-file " + (dir / "same.json").string() + "\nframes 2\n");
    EXPECT_EQ(ok.status, 0) << ok.err;
}

// Level and skin numbers from outside (a `call`, a stored value) that name no level or skin are
// refused or clamped where they come in, said once, and the menu and levels keep working.
TEST_F(Scenario, LevelAndSkinNumbersOutOfRangeLeaveTheGameUsable) {
    std::string script = "ads fill * off\npress AdsManager/ConsentDialog/Card/Accept\nseconds 2\nset UnlockedLevel "
                         "2147483647\n";
    // One past the last level: the level scenes are the build list's "1", "2", ...
    int levels = 0;
    const Json build = Json::parse(std::ifstream(std::string(CHAINRUNNER_ASSET_DIR) + "/build.json"));
    for (const Json& name : build["scenes"])
        levels += name == std::to_string(levels + 1);
    ASSERT_GT(levels, 0);
    for (const std::string& n : {std::string("-1"), std::to_string(levels), std::string("999"),
                                 std::string("2147483647"), std::string("-2147483648")})
        script += "call Canvas LvlSelections.SelectLevel " + n + "\nframes 2\ndump active Canvas/LoadingGame\n";
    // A stored negative level and an unknown skin: PLAY starts level 0 with skin 0.
    script += "set LevelNo -3\nset CurrentSkin 99\npress Canvas/Mainmanu/Play\nseconds 1\ndump scene\ndump active "
              "Player/Holder/HandL/Skin0\ndump prefs\n"
              "load 3\nframes 2\ndump log\n";
    const ScriptRun r = run(script);
    ASSERT_EQ(r.status, 0) << r.err;
    int panels = 0;
    for (const Json& j : r.results)
        if (j["cmd"] == "dump" && j["what"] == "active" && j["path"] == "Canvas/LoadingGame") {
            EXPECT_FALSE(j["active"].get<bool>()) << "a loading panel for a level that does not exist";
            ++panels;
        }
    EXPECT_EQ(panels, 5);
    EXPECT_EQ(r.last("dump", "scene")["scene"], "1");
    EXPECT_TRUE(r.last("dump", "active")["active"].get<bool>());
    EXPECT_EQ(r.last("dump", "prefs")["prefs"]["CurrentSkin"], 0);
    std::string log;
    int noLevel = 0, skinTold = 0;
    for (const Json& line : r.last("dump", "log")["lines"]) {
        const std::string l = line.get<std::string>();
        noLevel += l.rfind("No level ", 0) == 0;
        skinTold += l.find("Stored CurrentSkin 99") != std::string::npos;
        EXPECT_EQ(l.find("out of range"), std::string::npos) << l;
    }
    EXPECT_EQ(noLevel, 5);
    EXPECT_EQ(skinTold, 1) << "said once, not at every level start";
}

TEST_F(Scenario, CountsAndDurationsAreBoundedDecimals) {
    const char* bad[] = {"frames 1e300",   "frames 9e18",   "frames 2.5",           "frames 0x10", "frames -1",
                         "frames 1000001", "seconds 1e12",  "seconds nan",          "seconds -1",  "seconds 10001",
                         "seconds 0x10",   "set coins 1.5", "set coins 2147483648", "load #1.5"};
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        const ScriptRun r = run(std::string(line) + "\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.results.empty()) << r.out;
    }
    const ScriptRun ok = run("load 1\nframes 16\nseconds 0.5\nseconds 2.\nframes 0\n");
    ASSERT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.results[1]["frame"], 17);
    EXPECT_NEAR(ok.results[2]["time"].get<double>(), ok.results[1]["time"].get<double>() + 0.5, 1e-6);
    EXPECT_NEAR(ok.results[3]["time"].get<double>(), ok.results[1]["time"].get<double>() + 2.5, 1e-6);
}

TEST_F(Scenario, WaitingForGameTimeThatCannotPassIsAnError) {
    const ScriptRun r = run("load 1\ncall Canvas MainManu.SettingPanel\ndump scene\nseconds 1\nframes 1\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.last("dump", "scene")["timeScale"], 0);
    EXPECT_TRUE(r.last("seconds").is_null());
    EXPECT_NE(r.err.find("game time has not passed"), std::string::npos) << r.err;
}

TEST_F(Scenario, ScriptsMustBeRegularFilesAndArgumentsMustBeFinite) {
    for (const std::string& path : {dir.string(), std::string("/dev/zero")}) {
        const ScriptRun r = exec("--script '" + path + "' --prefs '" + (dir / "p.sqlite3").string() + "'");
        EXPECT_EQ(r.status, 2) << path;
        EXPECT_NE(r.err.find("not"), std::string::npos) << r.err;
    }
    for (const char* v : {"nan", "inf", "-nan", "1e40"}) {
        const ScriptRun r = run(std::string("load 1\ncall Canvas/Gameplay/Steer Slider.SetValue ") + v +
                                "\nslider Canvas/Gameplay/Steer " + v + "\n");
        EXPECT_EQ(r.status, 2) << v;
        EXPECT_NE(r.err.find("SetValue takes number"), std::string::npos) << r.err;
    }
    const ScriptRun ok = run("load 1\ncall Canvas/Gameplay/Steer Slider.SetValue 0.25\n"
                             "dump field Canvas/Gameplay/Steer Slider.value\n");
    ASSERT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.results[2]["value"], 0.25);
}

TEST_F(Scenario, DumpsShowStateStaticsSoundAndPose) {
    const ScriptRun r = run("load 1\nframes 2\n"
                            "dump static Diamondpick.score\n"
                            "dump static GameManager.inst\n"
                            "dump field Managers/GameManager GameManager._levelComplete\n"
                            "dump find AudioScript\n"
                            "dump position Player\n"
                            "active Canvas/Gameplay off\n"
                            "dump active Canvas/Gameplay\n"
                            "active Canvas/Gameplay on\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.results[2]["value"], 0);
    EXPECT_TRUE(r.results[3]["value"].is_string()) << r.results[3];
    EXPECT_EQ(r.results[4]["value"], false);
    ASSERT_FALSE(r.results[5]["paths"].empty()) << r.results[5];
    const Json& pose = r.results[6];
    for (const char* k : {"position", "local", "rotation", "localRotation", "scale", "localScale"})
        EXPECT_EQ(pose[k].size(), 3u) << k;
    EXPECT_EQ(r.results[7]["activeSelf"], false);
    EXPECT_EQ(r.results[8]["active"], false);
    EXPECT_EQ(r.results[9]["active"], true);

    const std::string cue = r.results[5]["paths"][0];
    const ScriptRun s =
        run("load 1\nframes 2\ncall " + cue + " AudioScript.PlayClickSound\ndump sound " + cue + "\ncall " + cue +
            " AudioScript.PlayLevelComplete\ndump sound " + cue + "\nframes 900\ndump sound " + cue + "\n");
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.results[3]["oneShots"], 1) << "a click is a one-shot";
    EXPECT_EQ(s.results[3]["playing"], false);
    EXPECT_EQ(s.results[3]["enabled"], true);
    EXPECT_EQ(s.results[3]["listenerVolume"], 1);
    EXPECT_TRUE(s.results[5]["clip"].is_string()) << s.results[5];
    EXPECT_EQ(s.results[5]["playing"], true);
    EXPECT_EQ(s.results[7]["playing"], false);
    EXPECT_EQ(s.results[7]["oneShots"], 0);

    // Rotation reads back in the angles a scene file uses; scale in the world multiplies down.
    std::ofstream(dir / "pose.json") << R"({"objects": [{"name": "P", "scale": [2, 2, 2], "children": [
        {"name": "C", "rotation": [10, 20, 30], "scale": [1, 2, 3]}]}]})";
    const ScriptRun q = run("load-file " + (dir / "pose.json").string() + "\ndump position P/C\n");
    ASSERT_EQ(q.status, 0) << q.err;
    const Json& c = q.results[1];
    const float want[] = {10, 20, 30}, scale[] = {2, 4, 6};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(c["localRotation"][i].get<float>(), want[i], 1e-3) << i;
        EXPECT_NEAR(c["rotation"][i].get<float>(), want[i], 1e-3) << i;
        EXPECT_NEAR(c["scale"][i].get<float>(), scale[i], 1e-5) << i;
    }

    for (const char* line : {"dump static GameManager.nothing", "dump static Nope.x", "dump field Player IA.nothing",
                             "active Player maybe", "dump sound Player"}) {
        const ScriptRun bad = run(std::string("load 1\n") + line + "\n");
        EXPECT_EQ(bad.status, 2) << line;
    }
}

// Private run-time state of the game's components reads back through `dump field` and `dump static`,
// with the values play has given it; scene files still cannot set it.
TEST_F(Scenario, DumpFieldReadsRunTimeStateOfEveryKind) {
    using Check = std::function<bool(const Json&)>;
    const auto is = [](Json want) { return Check([want](const Json& v) { return v == want; }); };
    const auto between = [](double lo, double hi) {
        return Check([lo, hi](const Json& v) { return v.is_number() && v.get<double>() > lo && v.get<double>() < hi; });
    };
    struct Case {
        const char* line; // a dump, or any other command (then unchecked)
        Check check;
    };
    const std::vector<std::pair<std::string, std::vector<Case>>> runs = {
        {"load 1\nframes 2\n",
         {{"dump field Player RunCycle.m_pose", is("Idle")},
          {"dump field Canvas MainManu.isGameStarted", is(false)},
          {"dump field Canvas/Gameplay/Progress LevelProgress.m_progress", is(0.0)},
          {"dump field Managers/GameManager GameManager.lastAward", is(0)},
          {"dump field Managers/AudioScript AudioScript.audio", is("AudioSource on 'Managers/AudioScript'")},
          {"call Canvas MainManu.M_StartButton", {}},
          {"autoplay on", {}},
          {"seconds 2", {}},
          {"dump field Player RunCycle.m_pose", is("Run")},
          {"dump field Canvas MainManu.isGameStarted", is(true)},
          {"dump field Canvas/Gameplay/Progress LevelProgress.m_progress", between(0.0, 0.5)},
          {"dump field Canvas/Gameplay/Progress LevelProgress.m_finishDistance", between(10.0, 10000.0)},
          {"dump field Player/MainCamera CameraRig.m_placed", is(true)},
          {"dump field AdsManager Admob.bannerView", is(true)},
          {"dump field Canvas/Gameplay/Coins/Value HudBump.m_arrivals", is(0)},
          {"dump field Player/MainCamera CameraRig.shake", is(0.0)}}},
        {"load Main Manu\nframes 2\n",
         {{"dump field Canvas/Mainmanu PanelTween.playing", is(true)},
          {"call Canvas MainManu.selectionHandsPanel", {}},
          {"call Canvas/handselectionPanel SkinsSelection.SkinSelectOrBuyBtns 2", {}},
          {"dump field Canvas/handselectionPanel SkinsSelection.currentPurchaseBtn", is(2)},
          {"seconds 1", {}},
          {"dump field Canvas/handselectionPanel PanelTween.playing", is(false)},
          {"dump field Canvas/handselectionPanel PanelTween.m_elapsed", between(0.1, 1.5)}}},
    };
    for (const auto& [prefix, cases] : runs) {
        std::string script = prefix;
        for (const Case& c : cases)
            script += std::string(c.line) + "\n";
        const ScriptRun r = run(script);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::size_t first = static_cast<std::size_t>(std::count(prefix.begin(), prefix.end(), '\n'));
        ASSERT_EQ(r.results.size(), first + cases.size()) << r.out;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            if (cases[i].check) {
                EXPECT_TRUE(cases[i].check(r.results[first + i]["value"]))
                    << cases[i].line << " gave " << r.results[first + i];
            }
        }
    }

    std::ofstream(dir / "ro.json") << R"({"objects": [{"name": "G", "components": [
        {"type": "GameManager", "_levelComplete": true}]}]})";
    const ScriptRun ro = run("load-file " + (dir / "ro.json").string() + "\n");
    EXPECT_NE(ro.status, 0);
    EXPECT_NE(ro.err.find("'_levelComplete' of GameManager is run-time state and read only"), std::string::npos)
        << ro.err;
}

TEST_F(Scenario, ScriptHelpListsEveryCommand) {
    const ScriptRun r = exec("--script-help");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* c : {"load NAME", "load-file PATH", "frames N", "seconds S", "press PATH", "slider PATH VALUE",
                          "call PATH", "set KEY VALUE", "clear", "autoplay on|off", "active PATH on|off",
                          "screenshot PATH", "dump prefs", "dump field", "dump static", "dump sound", "dump position"})
        EXPECT_NE(r.out.find(c), std::string::npos) << c;
}

TEST_F(Scenario, StoredSettingsCanBeSetClearedAndDumped) {
    const ScriptRun r = run("set coins 42\nset LevelNo 3\ndump prefs\nclear\nset sound 1\ndump prefs\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // The launch's entry scene has already recorded that its consent dialog was shown.
    EXPECT_EQ(r.results[2]["prefs"], (Json{{"GDPRShown", 1}, {"LevelNo", 3}, {"coins", 42}}));
    EXPECT_EQ(r.results[5]["prefs"], (Json{{"sound", 1}}));
    // Values persist between runs in the same store.
    const ScriptRun again = run("dump prefs\n");
    EXPECT_EQ(again.results[0]["prefs"], (Json{{"GDPRShown", 1}, {"sound", 1}}));
}

// Plays a level with the autoplayer until its level-complete panel is up (or the time runs out).
std::string playLevel(int level) {
    return "clear\nload " + std::to_string(level) +
           "\nautoplay on\nseconds 80\ndump active Canvas/com\ndump active Canvas/Fail\ndump field Player IA.Cups\n"
           "dump prefs\ndump scene\n";
}

class EveryLevel : public Scenario, public ::testing::WithParamInterface<int> {};

TEST_P(EveryLevel, IsCompletedByTheAutoplayerWithAtLeastThreeCupsLeft) {
    const int level = GetParam();
    const ScriptRun r = run(playLevel(level));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.last("load")["scene"], std::to_string(level));
    EXPECT_TRUE(r.results[4]["active"].get<bool>()) << "no level-complete panel";
    EXPECT_FALSE(r.results[5]["active"].get<bool>()) << "the level failed";
    EXPECT_GE(r.results[6]["value"].size(), 3u) << "cups left at the finish";
    const Json prefs = r.last("dump", "prefs")["prefs"];
    EXPECT_GE(prefs.value("coins", 0), 150);
    EXPECT_LE(prefs.value("coins", 0), 249);
    EXPECT_EQ(prefs.value("LevelNo", 0), 1);
    EXPECT_EQ(prefs.value("UnlockedLevel", 0), 1);
}

INSTANTIATE_TEST_SUITE_P(Levels, EveryLevel, ::testing::Range(1, 15));

TEST_F(Scenario, TheSameInputsAndSeedGiveTheSameRun) {
    const std::string script = playLevel(3) + "dump log\n";
    const ScriptRun a = run(script, "--seed 9");
    const ScriptRun b = run(script, "--seed 9");
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.out, b.out);
}

// A short track (tests/data/scenes): one cup at z=-6, the finish at z=-30, and in the hurdle
// variant a plain hurdle across the middle at z=-16.
std::string fixture(const char* name) { return std::string(CHAINRUNNER_TEST_DATA) + "/scenes/" + name + ".json"; }

// Loads a fixture, presses start, then reports the stored coins, the panels and the chain
// every frame for `frames` frames. `extra(frame)` may add commands before a frame.
std::string timeline(const char* name, int frames, const std::function<std::string(int)>& extra = {}) {
    std::string s = "clear\nload-file " + fixture(name) + "\nframes 10\npress Canvas/play\n";
    for (int i = 0; i < frames; ++i) {
        if (extra) s += extra(i);
        s += "frames 1\ndump prefs\ndump active Canvas/com\ndump active Canvas/Fail\ndump field Player IA.Cups\n";
    }
    return s;
}

struct Timeline {
    int finish = -1, completePanel = -1, failPanel = -1, joined = -1, emptied = -1;
    Json prefsAtFinish;
};
Timeline readTimeline(const ScriptRun& r) {
    Timeline t;
    int frame = -1;
    std::size_t cups = 0;
    for (const Json& j : r.results) {
        if (j["cmd"] == "frames") ++frame;
        if (frame < 0 || j["cmd"] != "dump") continue;
        if (j["what"] == "prefs" && t.finish < 0 && j["prefs"].value("coins", 0) > 0) {
            t.finish = frame;
            t.prefsAtFinish = j["prefs"];
        }
        if (j["what"] == "active" && j["active"].get<bool>()) {
            if (j["path"] == "Canvas/com" && t.completePanel < 0) t.completePanel = frame;
            if (j["path"] == "Canvas/Fail" && t.failPanel < 0) t.failPanel = frame;
        }
        if (j["what"] == "field") {
            const std::size_t now = j["value"].size();
            if (now > 0 && t.joined < 0) t.joined = frame;
            if (now == 0 && cups > 0 && t.emptied < 0) t.emptied = frame;
            cups = now;
        }
    }
    return t;
}

TEST_F(Scenario, TheFinishSavesTheAwardAtOnceAndOpensThePanelSixSecondsLater) {
    const ScriptRun r = run(timeline("short_finish", 800));
    ASSERT_EQ(r.status, 0) << r.err;
    const Timeline t = readTimeline(r);
    ASSERT_GE(t.finish, 0) << "the runner never reached the finish";
    EXPECT_GE(t.joined, 0) << "the cup on the line should have joined";
    EXPECT_GE(t.prefsAtFinish.value("coins", 0), 150);
    EXPECT_LE(t.prefsAtFinish.value("coins", 0), 249);
    EXPECT_EQ(t.prefsAtFinish.value("LevelNo", 0), 1);
    EXPECT_EQ(t.prefsAtFinish.value("UnlockedLevel", 0), 1);
    EXPECT_NEAR(t.completePanel - t.finish, 360, 1) << "6 s at 60 frames per second";
    EXPECT_LT(t.failPanel, 0);
}

// A slow device's drawn frames are long (a phone drawn in software makes a few a second): in the
// window (and the browser) the runner still meets the thin finish line, because a long frame's
// logic runs in frames of at most 1/30 s. In one step of 0.32 s at speed 8 it would jump 2.6
// units, past the line's 1.6-unit overlap, and the level would never end. The headless runner keeps
// one world frame per step of its virtual clock.
TEST_F(Scenario, LongWindowFramesStillMeetTheFinishLineAndHeadlessStepsStayOneFrame) {
    const std::string prefs = (dir / "prefs.sqlite3").string(); // the store run() reads
    // 200 drawn frames of 0.32 s: 64 s of game time, the level and its panel take about 46.
    const ScriptRun w = exec("--scene 1 --autoplay --frames 200 --frame-dt 0.32 --size 144 256 --prefs '" + prefs + "'",
                             "ASAN_OPTIONS=detect_leaks=0 LP_NUM_THREADS=0 SDL_VIDEODRIVER=offscreen "
                             "SDL_AUDIODRIVER=dummy");
    if (w.err.find("no window") != std::string::npos) GTEST_SKIP() << "no GL context here: " << w.err;
    ASSERT_EQ(w.status, 0) << w.err;
    const ScriptRun stored = run("dump prefs\n", "--scene Splash");
    const Json p = stored.last("dump", "prefs")["prefs"];
    EXPECT_EQ(p.value("LevelNo", 0), 1) << "the runner passed the finish line: " << p;
    EXPECT_GE(p.value("coins", 0), 150) << p;

    const ScriptRun h = run("load 1\ndump scene\nframes 3\ndump scene\n", "--frame-dt 0.1");
    ASSERT_EQ(h.status, 0) << h.err;
    std::vector<Json> scenes;
    for (const Json& j : h.results)
        if (j["cmd"] == "dump" && j["what"] == "scene") scenes.push_back(j);
    ASSERT_EQ(scenes.size(), 2u);
    EXPECT_EQ(scenes[1]["frame"].get<int>() - scenes[0]["frame"].get<int>(), 3);
    EXPECT_NEAR(scenes[1]["time"].get<double>() - scenes[0]["time"].get<double>(), 0.3, 1e-4);
}

TEST_F(Scenario, APauseDuringTheSixSecondsDelaysThePanelByItsLength) {
    const Timeline plain = readTimeline(run(timeline("short_finish", 500)));
    ASSERT_GE(plain.finish, 0);
    const int pauseAt = plain.finish + 60;
    const ScriptRun r = run(timeline("short_finish", 800, [&](int frame) -> std::string {
        if (frame == pauseAt) return "call Canvas MainManu.SettingPanel\n";
        if (frame == pauseAt + 120) return "call Canvas MainManu.ResumePlay\n";
        return {};
    }));
    const Timeline t = readTimeline(r);
    EXPECT_EQ(t.finish, plain.finish);
    EXPECT_NEAR(t.completePanel - t.finish, 360 + 120, 2);
}

TEST_F(Scenario, AHurdleThatEmptiesAOneCupChainFailsTheLevelAndThePanelFollowsASecondLater) {
    const ScriptRun r = run(timeline("short_hurdle", 500));
    ASSERT_EQ(r.status, 0) << r.err;
    const Timeline t = readTimeline(r);
    ASSERT_GE(t.joined, 0) << "the cup should have joined";
    ASSERT_GT(t.emptied, t.joined) << "the hurdle should have cut the cup";
    EXPECT_NEAR(t.failPanel - t.emptied, 60, 1);
    EXPECT_LT(t.finish, 0) << "a failed level awards nothing";
    EXPECT_LT(t.completePanel, 0);
    EXPECT_EQ(r.last("dump", "prefs")["prefs"].value("LevelNo", 0), 0);
}

// The jewel track: four jewels join, the ring and necklace gates raise the jewels' score, the
// box at the head takes the whole chain without failing the level, and the finish pile goes to
// the band of that score.
TEST_F(Scenario, AJewelRunRingsAndNecklacesItsChainLosesItToABoxAndStillFinishesInItsScoreBand) {
    const std::string script = timeline("short_jewels", 700) +
                               "dump field Managers/GameManager GameManager.score\n"
                               "dump text Canvas/Gameplay/Score\n"
                               "dump position Finish/Money\ndump position Finish/Podium/Spot3\ndump log\n";
    const ScriptRun r = run(script);
    ASSERT_EQ(r.status, 0) << r.err;
    const Timeline t = readTimeline(r);
    std::size_t longest = 0;
    for (const Json& j : r.results)
        if (j["cmd"] == "dump" && j["what"] == "field" && j["field"] == "IA.Cups")
            longest = std::max(longest, j["value"].size());
    EXPECT_EQ(longest, 4u) << "every jewel should have joined";
    ASSERT_GT(t.emptied, t.joined) << "the box should have taken the chain";
    ASSERT_GT(t.finish, t.emptied) << "an emptied chain rides on to the finish";
    EXPECT_LT(t.failPanel, 0) << "a box never fails the level";
    EXPECT_NEAR(t.completePanel - t.finish, 360, 1);
    EXPECT_GE(t.prefsAtFinish.value("coins", 0), 150);
    EXPECT_LE(t.prefsAtFinish.value("coins", 0), 249);
    EXPECT_EQ(t.prefsAtFinish.value("LevelNo", 0), 1);
    EXPECT_EQ(t.prefsAtFinish.value("UnlockedLevel", 0), 1);

    // 3 joins, then 4 chained jewels through each of the two gates.
    EXPECT_EQ(r.last("dump", "field")["value"], 11);
    EXPECT_EQ(r.last("dump", "text")["text"], "$:11");
    std::vector<Json> positions;
    for (const Json& j : r.results)
        if (j["cmd"] == "dump" && j["what"] == "position") positions.push_back(j["position"]);
    ASSERT_EQ(positions.size(), 2u);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(positions[0][i].get<float>(), positions[1][i].get<float>(), 1e-3f) << "the pile is not on Spot3";
    const Json lines = r.last("dump", "log")["lines"];
    EXPECT_NE(std::find(lines.begin(), lines.end(), Json("currnetSTack2")), lines.end()) << lines.dump();
}

TEST_F(Scenario, TheSliderSteersOnlyOncePlayHasStarted) {
    const std::string s = "load-file " + fixture("short_finish") +
                          "\nframes 5\nslider Canvas/Gameplay/Steer -1.5\nframes 2\ndump position Player/Holder\n"
                          "press Canvas/play\nframes 2\nslider Canvas/Gameplay/Steer -1.5\nframes 1\n"
                          "dump position Player/Holder\ndump field Canvas/Gameplay/Steer Slider.value\n";
    const ScriptRun r = run(s);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Json> positions;
    for (const Json& j : r.results)
        if (j["cmd"] == "dump" && j["what"] == "position") positions.push_back(j);
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_FLOAT_EQ(positions[0]["local"][0].get<float>(), 0.0f) << "before the start the holder stays";
    EXPECT_FLOAT_EQ(positions[1]["local"][0].get<float>(), -1.5f);
}

TEST_F(Scenario, TheWindowedGameOnASoundDeviceWritesItsOwnScreenshot) {
    // The dummy sound driver opens a real device backend, which the start scene's sources must
    // play through; the screenshot comes from the window's own last frame.
    const fs::path png = dir / "window.png";
    const ScriptRun r = exec(
        "--frames 20 --autoplay --screenshot '" + png.string() + "' --prefs '" + (dir / "p.sqlite3").string() + "'",
        "ASAN_OPTIONS=detect_leaks=0 LP_NUM_THREADS=0 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy");
    if (r.err.find("no window") != std::string::npos) GTEST_SKIP() << "no GL context here: " << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("audio: dummy driver"), std::string::npos) << r.err;
    ASSERT_TRUE(fs::exists(png)) << r.out << r.err;
    EXPECT_GT(fs::file_size(png), 1000u);
}

TEST_F(Scenario, TheSoundLibraryPrintsNothingOfItsOwn) {
    // Without a sound card ALSA would print its own error lines before ours.
    const ScriptRun r =
        exec("--frames 3 --prefs '" + (dir / "p.sqlite3").string() + "'",
             "ASAN_OPTIONS=detect_leaks=0 LP_NUM_THREADS=0 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=alsa");
    if (r.err.find("no window") != std::string::npos) GTEST_SKIP() << "no GL context here: " << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("ALSA lib"), std::string::npos) << r.err;
}

TEST_F(Scenario, TheDemoCreatesItsScreenshotFolder) {
    const fs::path shots = dir / "new" / "shots";
    const ScriptRun r =
        exec("--demo --screenshot-dir '" + shots.string() + "'", "ASAN_OPTIONS=detect_leaks=0 LP_NUM_THREADS=0");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    if (r.out.find("no screenshots") != std::string::npos) GTEST_SKIP() << "no GL context here";
    EXPECT_TRUE(fs::exists(shots / "level1-1-start.png")) << r.out;
}

TEST_F(Scenario, TheWindowedGameStartsAndQuitsWithoutASoundDevice) {
    // The offscreen video driver stands in for a display; the sound driver does not exist.
    // (Mesa's driver keeps a few bytes until exit; the sanitizer build must not count them.)
    const std::string cmd =
        std::string(
            "ASAN_OPTIONS=detect_leaks=0 LP_NUM_THREADS=0 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=nosuchdriver '") +
        CHAINRUNNER_EXE + "' --frames 30 --prefs '" + (dir / "p.sqlite3").string() + "' 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    std::string out;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p))
        out += buf;
    const int st = ::pclose(p);
    if (out.find("no window") != std::string::npos) GTEST_SKIP() << "no GL context here: " << out;
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << out;
    EXPECT_NE(out.find("running silent"), std::string::npos) << out;
}

TEST_F(Scenario, TheDemoKeepsFiveMomentsOfEveryLevelInAFolderItMakes) {
    const std::filesystem::path shots = dir / "not" / "there" / "yet";
    const std::string cmd = std::string("ASAN_OPTIONS=detect_leaks=0 LP_NUM_THREADS=0 '") + CHAINRUNNER_EXE +
                            "' --demo --size 90 160 --screenshot-dir '" + shots.string() + "' 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    std::string out;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p))
        out += buf;
    const int st = ::pclose(p);
    if (out.find("no screenshots") != std::string::npos) GTEST_SKIP() << "no GL context here: " << out;
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << out;
    for (const char* level : {"1", "10"})
        for (const char* moment : {"1-start", "2-gate", "3-mid-chain", "4-finish", "5-complete"}) {
            const auto file = shots / (std::string("level") + level + "-" + moment + ".png");
            EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
        }
    // The demo plays as a returning player with no full-screen ad in the way: no shot shows the
    // consent dialog or an ad over the game (it would say so and fail).
    EXPECT_EQ(out.find("covered:"), std::string::npos) << out;
}

TEST_F(Scenario, AScreenshotSaysWhatStandsOverTheGame) {
    // A fresh store: the consent dialog is up. Answered, the game is in view; the first
    // full-screen turn in the menu then puts the app-open ad over it, and closing it clears it.
    // (The drawing driver keeps a few bytes until exit; the sanitizer build must not count them.)
    std::ofstream(dir / "shots.script")
        << "screenshot " + (dir / "a.png").string() +
               "\npress AdsManager/ConsentDialog/Card/Accept\nframes 2\nscreenshot " + (dir / "b.png").string() +
               "\nload Main Manu\nseconds 3\ncall AdsManager AdsPluginScript.ShowInterstitial\nframes 3\nscreenshot " +
               (dir / "c.png").string() + "\nads close\nframes 3\nscreenshot " + (dir / "d.png").string() + "\n";
    const ScriptRun r =
        exec("--script '" + (dir / "shots.script").string() + "' --prefs '" + (dir / "shots.sqlite3").string() + "'",
             "ASAN_OPTIONS=detect_leaks=0 LP_NUM_THREADS=0");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Json> covered;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (const Json j = Json::parse(line, nullptr, false); !j.is_discarded() && j["cmd"] == "screenshot")
            covered.push_back(j["covered"]);
    ASSERT_EQ(covered.size(), 4u);
    EXPECT_EQ(covered[0], Json::array({"consent dialog"}));
    EXPECT_EQ(covered[1], Json::array());
    EXPECT_EQ(covered[2], Json::array({"full-screen ad"}));
    EXPECT_EQ(covered[3], Json::array());
}

TEST_F(Scenario, AScreenshotThatCannotBeWrittenFailsTheLine) {
    // The picture's line says why, then the run stops with the usage status; nothing after it runs.
    std::ofstream(dir / "bad.script") << "screenshot " + (dir / "missing" / "x.png").string() + "\nframes 1\n";
    const ScriptRun r =
        exec("--script '" + (dir / "bad.script").string() + "' --prefs '" + (dir / "bad.sqlite3").string() + "'",
             "ASAN_OPTIONS=detect_leaks=0 LP_NUM_THREADS=0");
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("\"ok\":false"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\"cmd\":\"frames\""), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("bad.script:1:"), std::string::npos) << r.err;
}

TEST_F(Scenario, TheDemoReportsAShotTakenUnderTheConsentDialog) {
    // With a store of its own that never answered, the demo's shots stand under the question:
    // it names them and fails.
    const fs::path shots = dir / "shots";
    const ScriptRun r = exec("--demo --size 90 160 --prefs '" + (dir / "fresh.sqlite3").string() +
                                 "' --screenshot-dir '" + shots.string() + "'",
                             "ASAN_OPTIONS=detect_leaks=0 LP_NUM_THREADS=0");
    if (r.out.find("no screenshots") != std::string::npos) GTEST_SKIP() << "no GL context here";
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("level1-1-start.png shows the consent dialog over the game"), std::string::npos) << r.out;
}

} // namespace

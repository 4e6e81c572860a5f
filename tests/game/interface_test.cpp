// The interfaces a person or a program outside drives the game through: the pointer commands of
// scenario scripts, the virtual clock's bounds, the command line's words and exit statuses, the
// scripts' --help, and the README's tables against what the executable accepts.
#include "tests/script_test.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sqlite3.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using chainrunner::test::ScriptRun;

const fs::path kSource = fs::path(CHAINRUNNER_ASSET_DIR).parent_path();

std::string fixture(const char* name) { return std::string(CHAINRUNNER_TEST_DATA) + "/scenes/" + name + ".json"; }

class Interface : public chainrunner::test::ScriptTest {
protected:
    // A store whose player has answered the consent question, so launches go straight on.
    void answeredConsent() {
        const ScriptRun r = runScript("set GDPRShown 1\nset consent 1\n");
        ASSERT_EQ(r.status, 0) << r.err;
    }
    static std::vector<Json> all(const ScriptRun& r, const std::string& cmd, const std::string& what = {}) {
        std::vector<Json> out;
        for (const Json& j : r.results)
            if (j["cmd"] == cmd && (what.empty() || j["what"] == what)) out.push_back(j);
        return out;
    }
    // Whether window pixel (x, y) lies in the `screen` rectangle of a dump position result.
    static bool inside(const Json& position, double x, double y) {
        const Json& s = position["screen"];
        return s.is_array() && s[0] <= x && x <= s[2] && s[1] <= y && y <= s[3];
    }
};

// ---- tap and drag: the window's routing --------------------------------------------------------

TEST_F(Interface, TapReachesAVisibleButtonButNotOneUnderThePanelWherePressStillDoes) {
    answeredConsent();
    // The launch goes on to the main menu; the settings button opens its panel over the whole
    // screen, and the exit button lies under it.
    const ScriptRun r = runScript(R"(seconds 4
dump scene
dump position Canvas/Mainmanu/Settings
dump position Canvas/Mainmanu/Exit
tap 494 50
frames 2
dump active Canvas/SettPanel
tap 270 750
frames 2
dump active Canvas/exitPanel
press Canvas/Mainmanu/Exit
frames 2
dump active Canvas/exitPanel
)");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.last("dump", "scene")["scene"], "Main Manu");
    const auto pos = all(r, "dump", "position");
    ASSERT_EQ(pos.size(), 2u);
    ASSERT_TRUE(inside(pos[0], 494, 50)) << pos[0].dump() << ": the tap must aim at the settings button";
    ASSERT_TRUE(inside(pos[1], 270, 750)) << pos[1].dump() << ": the tap must aim at the exit button";
    const auto taps = all(r, "tap");
    ASSERT_EQ(taps.size(), 2u);
    EXPECT_EQ(taps[0]["took"], "ui");
    EXPECT_EQ(taps[0]["object"], "Canvas/Mainmanu/Settings");
    EXPECT_EQ(taps[0]["canvas"], Json::array({988.0, 100.0})) << "540 x 960 window pixels onto the 1080 x 1920 canvas";
    const auto active = all(r, "dump", "active");
    ASSERT_EQ(active.size(), 3u);
    EXPECT_TRUE(active[0]["active"].get<bool>()) << "the visible button took the tap";
    EXPECT_NE(taps[1]["object"], "Canvas/Mainmanu/Exit");
    EXPECT_FALSE(active[1]["active"].get<bool>()) << "the panel covers the exit button from a finger";
    EXPECT_TRUE(active[2]["active"].get<bool>()) << "press clicks the button directly";
}

TEST_F(Interface, PressOnAButtonThatIsSwitchedOffSaysSoAndClicksNothing) {
    answeredConsent();
    // The level buttons lie in the level selection, which is closed on the menu (LEVELS opens it,
    // with the app-open ad that was loaded by then): pressing one
    // then must neither choose the level nor load it, and the line must say it reached nothing.
    const ScriptRun r = runScript(R"(seconds 4
ads fill * off
dump active Canvas/levelseletionpanel/Card/Level1
press Canvas/levelseletionpanel/Card/Level1
seconds 3
dump scene
press Canvas/Mainmanu/Levels
frames 3
ads close
frames 2
press Canvas/levelseletionpanel/Card/Level1
seconds 3
dump scene
)");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.results[2]["exists"], true);
    EXPECT_EQ(r.results[2]["active"], false);
    const auto presses = all(r, "press");
    ASSERT_EQ(presses.size(), 3u);
    EXPECT_EQ(presses[0]["ok"], false) << "an inactive button";
    EXPECT_EQ(presses[1]["ok"], true);
    EXPECT_EQ(presses[2]["ok"], true) << "the same button once its panel is open";
    const auto scenes = all(r, "dump", "scene");
    ASSERT_EQ(scenes.size(), 2u);
    EXPECT_EQ(scenes[0]["scene"], "Main Manu") << "the inactive button loaded nothing";
    EXPECT_EQ(scenes[1]["scene"], "1");
}

TEST_F(Interface, AHeadlessRunLaysTheAdsOutInsideTheSafeAreaItIsGiven) {
    answeredConsent();
    // The ads SDK's start-up cleared the insets the app had handed it, so headless runs (scripts,
    // screenshots) put the banner over the home bar whatever --safe-area said.
    const ScriptRun r = runScript("seconds 4\ndump ads\ndump position Canvas/Mainmanu/Settings\n",
                                  "--size 1080 2340 --safe-area 100 60");
    ASSERT_EQ(r.status, 0) << r.err;
    const Json& sdk = r.last("dump", "ads")["sdk"];
    EXPECT_EQ(sdk["canvas"]["size"], Json::array({1080.0, 2340.0}));
    EXPECT_EQ(sdk["canvas"]["safeInsets"], Json::array({100.0, 60.0}));
    int banners = 0;
    for (const Json& ad : sdk["ads"])
        if (ad["format"] == "banner" && ad.contains("rect")) {
            ++banners;
            EXPECT_LE(ad["rect"][3].get<double>(), 2340.0 - 60.0) << ad.dump() << ": above the home bar";
        }
    EXPECT_GE(banners, 1) << sdk.dump();
    // The game's own UI keeps the same insets.
    EXPECT_GE(r.last("dump", "position")["screen"][1].get<double>(), 100.0);
}

TEST_F(Interface, DumpAdsShowsTheTagAndTheCountdownAPlayerSees) {
    // The creatives' tag reads "Test Ad · NPA" after the player declined personalised ads, and a
    // rewarded video shows the seconds left; both were on screen with no dump to read them.
    for (const int consent : {0, 1}) {
        SCOPED_TRACE(consent);
        std::filesystem::remove(dir / "prefs.sqlite3");
        ASSERT_EQ(runScript("set GDPRShown 1\nset consent " + std::to_string(consent) + "\n").status, 0);
        const ScriptRun r = runScript("seconds 4\npress Canvas/Mainmanu/FreeCoins\nframes 60\ndump ads\nframes "
                                      "120\ndump ads\nads reward\nframes 1\ndump ads\n");
        ASSERT_EQ(r.status, 0) << r.err;
        const auto dumps = all(r, "dump", "ads");
        ASSERT_EQ(dumps.size(), 3u);
        std::vector<double> left;
        for (const Json& d : dumps) {
            ASSERT_EQ(d["sdk"]["overlays"].size(), 1u) << d["sdk"]["overlays"].dump();
            const Json& o = d["sdk"]["overlays"][0];
            EXPECT_EQ(o["kind"], "rewarded");
            EXPECT_EQ(o["npa"], consent == 0);
            left.push_back(o["countdownLeft"].get<double>());
        }
        EXPECT_NEAR(left[0], 5.0 - 1.0, 0.05) << "a second into a five-second countdown";
        EXPECT_NEAR(left[0] - left[1], 2.0, 0.05);
        EXPECT_EQ(left[2], 0.0) << "ended by ads reward";
        for (const Json& ad : dumps[0]["sdk"]["ads"])
            EXPECT_EQ(ad["npa"], consent == 0) << ad.dump();
    }
}

TEST_F(Interface, DumpSceneSaysWhenThePlayerHasQuitTheGame) {
    answeredConsent();
    // EXIT asks first; NO keeps the game, YES ends it (in the window it closes).
    const ScriptRun r = runScript(R"(seconds 4
ads fill * off
press Canvas/Mainmanu/Exit
frames 3
dump scene
press Canvas/exitPanel/Card/No
frames 3
dump scene
press Canvas/Mainmanu/Exit
frames 3
press Canvas/exitPanel/Card/Yes
frames 3
dump scene
)");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto scenes = all(r, "dump", "scene");
    ASSERT_EQ(scenes.size(), 3u);
    EXPECT_EQ(scenes[0]["quit"], false) << "the question is up";
    EXPECT_EQ(scenes[1]["quit"], false) << "NO";
    EXPECT_EQ(scenes[2]["quit"], true) << "YES";
}

TEST_F(Interface, AForcedAdFailureNamesOneUnitAndStarIsForFillAlone) {
    // `ads fail * 2` was taken as the id "*", which no ad has: the line passed and nothing failed.
    for (const char* line : {"ads fail * 2", "ads fail * 3 4", "ads showfail * 1"}) {
        SCOPED_TRACE(line);
        const ScriptRun r = runScript(std::string(line) + "\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.results.empty()) << r.out;
        EXPECT_NE(r.err.find("not '*'"), std::string::npos) << r.err;
    }
    // One id does fail, and ads fill still takes '*'.
    answeredConsent();
    const ScriptRun ok =
        runScript("ads fail ca-app-pub-1111222233334444/2000000001 2\nads fill * on\nseconds 4\ndump ads\n");
    ASSERT_EQ(ok.status, 0) << ok.err;
    bool failed = false;
    for (const Json& q : ok.last("dump", "ads")["sdk"]["requests"])
        failed |= q["unit"] == "ca-app-pub-1111222233334444/2000000001" && q["outcome"] != "loaded";
    EXPECT_TRUE(failed) << ok.last("dump", "ads")["sdk"]["requests"].dump();
}

TEST_F(Interface, AnAdUnitIdTheGameNeverUsesIsRefusedWithTheKnownIds) {
    // A typo'd id passed: the network was told about an id no ad asks for, and nothing changed.
    const std::string typo = "ca-app-pub-1111222233334444/200000001";
    for (const std::string& line : {"ads fill " + typo + " off", "ads fail " + typo + " 3", "ads fail " + typo + " 2 4",
                                    "ads showfail " + typo + " 1", std::string("ads fill banner on")}) {
        SCOPED_TRACE(line);
        const ScriptRun r = runScript(line + "\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.results.empty()) << r.out;
        EXPECT_NE(r.err.find("unknown ad unit id"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("ca-app-pub-1111222233334444/7000000001"), std::string::npos)
            << "the known ids are listed: " << r.err;
    }
    // Every id of the catalogue is taken by all three, and fill's '*' still is.
    std::string script = "ads fill * on\n";
    for (const char* id : {"2000000001", "2000000002", "2000000003", "3000000001", "3000000002", "3000000003",
                           "4000000001", "4000000002", "4000000003", "5000000001", "6000000001", "7000000001"}) {
        const std::string unit = std::string("ca-app-pub-1111222233334444/") + id;
        script += "ads fill " + unit + " on\nads fail " + unit + " 0 2\nads showfail " + unit + " 4\n";
    }
    const ScriptRun ok = runScript(script);
    EXPECT_EQ(ok.status, 0) << ok.err;
}

TEST_F(Interface, SliderEchoesTheValueTheSliderHoldsAfterItsClamp) {
    // The steering slider's range is -2.5 to 2.5; the line echoed what was asked (7), not what
    // the slider took (2.5).
    const std::vector<std::pair<std::string, double>> cases = {
        {"7", 2.5}, {"-1e9", -2.5}, {"1.25", 1.25}, {"2.5", 2.5}, {"-0.5", -0.5}};
    std::string script = "load 1\n";
    for (const auto& [asked, held] : cases)
        script +=
            "slider Canvas/Gameplay/Steer " + asked + "\nframes 1\ndump field Canvas/Gameplay/Steer Slider.value\n";
    const ScriptRun r = runScript(script);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto echoes = all(r, "slider");
    const auto fields = all(r, "dump", "field");
    ASSERT_EQ(echoes.size(), cases.size());
    ASSERT_EQ(fields.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].first);
        EXPECT_DOUBLE_EQ(echoes[i]["value"].get<double>(), cases[i].second);
        EXPECT_DOUBLE_EQ(fields[i]["value"].get<double>(), echoes[i]["value"].get<double>()) << fields[i].dump();
    }
}

TEST_F(Interface, ATapThatADialogCatchesNamesTheDialogAndReachesNothingUnderIt) {
    answeredConsent();
    // AD CHOICES asks the consent question again over the settings panel; its card covers the
    // sound switch. A tap there is the card's: the switch stays, and the line says what caught
    // it (it said "none", as if nothing at all were under the finger).
    const ScriptRun r = runScript(R"(ads fill * off
seconds 4
press Canvas/Mainmanu/Settings
frames 3
press Canvas/SettPanel/Card/AdChoices
frames 3
dump position Canvas/SettPanel/Card/Sound
dump position AdsManager/ConsentDialog/Card
tap 270 400
frames 3
dump prefs
)");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto pos = all(r, "dump", "position");
    ASSERT_EQ(pos.size(), 2u);
    ASSERT_TRUE(inside(pos[0], 270, 400)) << pos[0].dump() << ": the tap must aim at the sound switch";
    ASSERT_TRUE(inside(pos[1], 270, 400)) << pos[1].dump() << ": under the dialog's card";
    const Json& tap = r.last("tap");
    EXPECT_EQ(tap["took"], "ui");
    EXPECT_EQ(tap["object"], "AdsManager/ConsentDialog/Card");
    EXPECT_EQ(r.last("dump", "prefs")["prefs"]["sound"], 1) << "the switch under the card heard nothing";
}

TEST_F(Interface, AFullScreenAdTakesATapThatPressGoesPast) {
    answeredConsent();
    // LEVELS asks for a full-screen ad: the app-open ad covers the level buttons. A tap on it
    // clicks the ad (its landing page opens); the level button under it never hears of it.
    const std::string head = R"(seconds 4
press Canvas/Mainmanu/Levels
frames 5
dump ads
dump position Canvas/levelseletionpanel/Card/Level1
)";
    const ScriptRun tapped = runScript(head + R"(tap 90 275
frames 2
ads close
frames 2
ads close
frames 2
dump ads
seconds 3
dump scene
tap 90 275
seconds 3
dump scene
)");
    ASSERT_EQ(tapped.status, 0) << tapped.err;
    const auto ads = all(tapped, "dump", "ads");
    ASSERT_EQ(ads.size(), 2u);
    ASSERT_EQ(ads[0]["sdk"]["overlays"].size(), 1u) << ads[0]["sdk"]["overlays"].dump();
    EXPECT_EQ(ads[0]["sdk"]["overlays"][0]["kind"], "app_open");
    ASSERT_TRUE(inside(tapped.last("dump", "position"), 90, 275)) << tapped.last("dump", "position").dump();
    const auto taps = all(tapped, "tap");
    ASSERT_EQ(taps.size(), 2u);
    EXPECT_EQ(taps[0]["took"], "ad");
    EXPECT_TRUE(ads[1]["sdk"]["overlays"].empty()) << "the ad and its landing page are closed";
    const auto scenes = all(tapped, "dump", "scene");
    ASSERT_EQ(scenes.size(), 2u);
    EXPECT_EQ(scenes[0]["scene"], "Main Manu") << "the tap on the ad did not reach the level button";
    EXPECT_EQ(taps[1]["object"], "Canvas/levelseletionpanel/Card/Level1");
    EXPECT_EQ(scenes[1]["scene"], "1") << "with the ad gone the same tap opens level 1";

    const ScriptRun pressed = runScript(head + R"(press Canvas/levelseletionpanel/Card/Level1
frames 2
ads close
frames 2
seconds 3
dump scene
)");
    ASSERT_EQ(pressed.status, 0) << pressed.err;
    EXPECT_EQ(pressed.last("dump", "scene")["scene"], "1") << "press reached the button under the ad";
}

TEST_F(Interface, DragSteersThroughTheSliderAndMapsThroughTheLetterbox) {
    answeredConsent();
    const std::string steer = "load-file " + fixture("short_finish") +
                              "\nframes 5\npress Canvas/play\nframes 2\ndump position Canvas/Gameplay/Steer\n";
    const ScriptRun r = runScript(steer + R"(dump field Canvas/Gameplay/Steer Slider.value
drag 270 732 400 732 0.5
frames 1
dump field Canvas/Gameplay/Steer Slider.value
dump position Player/Holder
)");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(inside(all(r, "dump", "position")[0], 270, 732)) << all(r, "dump", "position")[0].dump();
    const Json& drag = r.last("drag");
    EXPECT_EQ(drag["took"], "ui");
    EXPECT_EQ(drag["object"], "Canvas/Gameplay/Steer");
    EXPECT_EQ(drag["frames"], 30) << "0.5 s at the default 1/60 s frame delta";
    const auto values = all(r, "dump", "field");
    ASSERT_EQ(values.size(), 2u);
    EXPECT_GT(values[1]["value"].get<double>(), values[0]["value"].get<double>() + 0.5) << "dragged to the right";
    EXPECT_GT(r.last("dump", "position")["local"][0].get<double>(), 0.5) << "the holder follows the slider";

    // A tall phone: the canvas takes its shape, no bars; the slider sits as far above its bottom.
    const ScriptRun tall = runScript(steer + "tap 540 210\ntap 540 100\n", "--size 1080 2340");
    ASSERT_EQ(tall.status, 0) << tall.err;
    const auto taps = all(tall, "tap");
    ASSERT_EQ(taps.size(), 2u);
    EXPECT_EQ(taps[0]["canvas"], Json::array({540.0, 210.0}));
    EXPECT_EQ(taps[1]["canvas"], Json::array({540.0, 100.0}));
    const Json& s = tall.last("dump", "position")["screen"];
    EXPECT_NEAR(s[3].get<double>(), 2340 - 390, 1.0) << s.dump();
    // A landscape window keeps the portrait canvas, with bars at the sides (656 pixels left).
    const ScriptRun wide = runScript(steer + "tap 960 540\ntap 100 540\n", "--size 1920 1080");
    ASSERT_EQ(wide.status, 0) << wide.err;
    const auto wideTaps = all(wide, "tap");
    ASSERT_EQ(wideTaps.size(), 2u);
    EXPECT_EQ(wideTaps[0]["canvas"], Json::array({540.0, 960.0}));
    EXPECT_LT(wideTaps[1]["canvas"][0].get<double>(), 0.0) << "a point on the bar maps outside the canvas";

    // Bad coordinates and durations fail the line.
    for (const char* line : {"tap 1", "tap x 2", "tap 1 nan", "tap 1 2 3", "drag 1 2 3 4", "drag 1 2 3 4 -1",
                             "drag 1 2 3 4 99999", "tap 1e300 5"}) {
        SCOPED_TRACE(line);
        const ScriptRun bad = runScript(std::string(line) + "\n");
        EXPECT_EQ(bad.status, 2);
        EXPECT_NE(bad.err.find(":1:"), std::string::npos) << bad.err;
    }
}

// ---- the virtual clock's reach -------------------------------------------------------------------

TEST_F(Interface, TheClockRefusesStartsAndJumpsItCannotHold) {
    struct Case {
        const char* utc;
        bool ok;
        const char* says;
    };
    const Case cases[] = {
        {"1678-01-01T00:00:00Z", true, ""},
        {"2261-12-31T23:59:59Z", true, ""},
        {"1677-12-31T23:59:59Z", false, "1678 to 2261"},
        {"1600-01-01T00:00:00Z", false, "1678 to 2261"},
        {"2262-01-01T00:00:00Z", false, "1678 to 2261"},
        {"9999-12-31T23:59:59Z", false, "1678 to 2261"},
        {"2025-01-01T00:00:00Zjunk", false, "like 2025-01-01T00:00:00Z"},
        {"2025-01-01T00:00:00", false, "like 2025-01-01T00:00:00Z"},
        {" 2025-01-01T00:00:00Z", false, "like 2025-01-01T00:00:00Z"},
        {"2025-02-30T00:00:00Z", false, "not a date"},
        {"2025-01-01T24:00:00Z", false, "not a date"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utc);
        const ScriptRun r = exec(std::string("--headless --frames 2 --utc '") + c.utc + "' --prefs '" +
                                 (dir / "p.sqlite3").string() + "'");
        if (c.ok) {
            EXPECT_EQ(r.status, 0) << r.err;
        } else {
            EXPECT_EQ(r.status, 2);
            EXPECT_NE(r.err.find("--utc"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
    // Jumps: a day is fine; past the end of 2261, or too many digits to be a number, fails the line.
    const std::string digits(400, '9');
    for (const std::string& jump : {std::string("100000d"), digits + "s", "1" + digits + "d"}) {
        SCOPED_TRACE(jump.substr(0, 20));
        const ScriptRun r = runScript("clock jump 1d\nclock jump " + jump + "\n");
        EXPECT_EQ(r.status, 2);
        ASSERT_EQ(r.results.size(), 1u) << r.out;
        EXPECT_NE(r.err.find(":2:"), std::string::npos) << r.err;
    }
    const ScriptRun near = runScript("clock jump 1d\n", "--utc 2261-12-30T00:00:00Z");
    EXPECT_EQ(near.status, 0) << near.err;
    const ScriptRun over = runScript("clock jump 2d\n", "--utc 2261-12-30T00:00:00Z");
    EXPECT_EQ(over.status, 2);
    EXPECT_NE(over.err.find("2261"), std::string::npos) << over.err;
}

TEST_F(Interface, AScriptWhoseSavedProgressNeverReachesTheFileDoesNotEndAsASuccess) {
    // Another process holds the store's lock for the whole run: the coins stay in memory, the
    // last try at exit fails too, and before, the run still ended with status 0 and said nothing.
    ASSERT_EQ(runScript("set GDPRShown 1\n").status, 0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "prefs.sqlite3").string().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    const ScriptRun r = runScript("set coins 7\ndump prefs\n");
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    int coins = -1;
    sqlite3_exec(
        db, "SELECT value FROM prefs WHERE key = 'coins'",
        [](void* out, int, char** v, char**) {
            *static_cast<int*>(out) = std::stoi(v[0]);
            return 0;
        },
        &coins, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(coins, -1) << "the coins never reached the file";
    EXPECT_EQ(r.status, 1) << r.err;
    ASSERT_EQ(r.results.size(), 2u) << r.out;
    EXPECT_EQ(r.results[1]["saving"], false);
    EXPECT_NE(r.err.find("trying once more before exit"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("could not be written"), std::string::npos) << r.err;
}

TEST_F(Interface, AScriptWhoseStoreCouldNotUseItsFileSaysWhatLivedInMemoryAlone) {
    // A --prefs path that cannot hold a store (a folder, a folder under a file): the run keeps
    // what it sets in memory, by design, and ends with its own status; it used to say nothing,
    // as if it had been saved.
    std::ofstream(dir / "plain") << "x";
    for (const fs::path& place : {dir, dir / "plain" / "sub" / "prefs.sqlite3"}) {
        SCOPED_TRACE(place.string());
        std::ofstream(dir / "s.script") << "set coins 7\ndump prefs\n";
        const std::string cmd = "'" + std::string(CHAINRUNNER_EXE) + "' --script '" + (dir / "s.script").string() +
                                "' --prefs '" + place.string() + "' 2>&1; echo \"status $?\"";
        const std::string out = chainrunner::test::runCommand(cmd);
        EXPECT_NE(out.find("status 0\n"), std::string::npos) << out;
        EXPECT_NE(out.find("\"saving\":false"), std::string::npos) << out;
        EXPECT_NE(out.find("could not be written to " + place.string()), std::string::npos) << out;
    }
}

// ---- the command line ----------------------------------------------------------------------------

TEST_F(Interface, HelpWritesValuesInWordsAndUsageErrorsExitTwoNamingTheOption) {
    const ScriptRun help = exec("--help");
    ASSERT_EQ(help.status, 0) << help.err;
    for (const char* grammar : {"UINT", "FLOAT", "INT", "TEXT", "FINITE", "in [", "x 2", "x 3", "AND", "4.29497e"})
        EXPECT_EQ(help.out.find(grammar), std::string::npos) << grammar << " in:\n" << help.out;
    for (const char* words : {"--size W H", "--seed N", "--frame-dt SECONDS", "--utc TIME", "0 to 4294967295",
                              "16 to 16384", "1678 to 2261", "--bench-stress N M F"})
        EXPECT_NE(help.out.find(words), std::string::npos) << words;

    struct Case {
        const char* args;
        const char* says;
    };
    const Case cases[] = {
        {"--size abc 5", "--size: 'abc' is not a number"},
        {"--size 5 100", "--size: '5' is not between 16 and 16384"},
        {"--size 100", "--size"},
        {"--frames 2.5", "--frames: '2.5' is not a whole number"},
        {"--frames", "--frames"},
        {"--frame-dt nan", "--frame-dt: 'nan' is not a finite number"},
        {"--frame-dt 0", "--frame-dt: '0' is not between 0.0001 and 1"},
        {"--seed -1", "--seed"},
        {"--seed 4294967296", "--seed"},
        {"--bench-stress 1 2", "--bench-stress"},
        {"--nosuch", "--nosuch"},
        {"--scene Nope", "'Main Manu', '1'"},
        {"--log /nonexistent/folder/log.txt", "--log"},
        {"--utc soon", "--utc"},
        {"--bench-level Nope", "--bench-level: no scene 'Nope'"},
        {"--bench-level Entry", "--bench-level: Entry is not a level"},
        {"--bench-level Splash", "--bench-level: Splash is not a level"},
        {"--bench-stress 0 0 0", "--bench-stress: needs N >= 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ScriptRun r =
            exec(std::string("--headless --frames 1 --prefs '") + (dir / "p.sqlite3").string() + "' " + c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    const ScriptRun scene = exec("--headless --scene Nope");
    for (const char* name : {"'Entry'", "'Splash'", "'Main Manu'", "'1'", "'14'"})
        EXPECT_NE(scene.err.find(name), std::string::npos) << name << " in " << scene.err;
}

TEST_F(Interface, AnOptionTheChosenRunWouldPassOverIsAUsageErrorNotASilentSuccess) {
    // A script ends well either way, so a --screenshot it never takes would read as a picture
    // written; the demo and a script are one run each; the demo's own options need the demo.
    const fs::path script = dir / "one.script";
    std::ofstream(script) << "frames 1\n";
    const fs::path png = dir / "never.png";
    const std::string s = "--script '" + script.string() + "' --prefs '" + (dir / "p.sqlite3").string() + "' ";
    struct Case {
        std::string args;
        const char* option;
        const char* says;
    };
    const Case cases[] = {
        {s + "--screenshot '" + png.string() + "'", "--screenshot:", "screenshot command"},
        {s + "--frames 5", "--frames:", "frames and seconds"},
        {s + "--demo", "--demo:", "--script"},
        {"--demo --screenshot '" + png.string() + "'", "--screenshot:", "--screenshot-dir"},
        {"--demo --levels 1 1 --frames 5", "--frames:", "demo"},
        {"--demo --scene 3", "--scene:", "--levels"},
        {"--headless --levels 1 1", "--levels:", "--demo"},
        {s + "--levels 1 1", "--levels:", "--demo"},
        {"--headless --screenshot-dir '" + (dir / "shots").string() + "'", "--screenshot-dir:", "--demo"},
        {"--bench-stress 1 1 1 --bench-level 1", "--bench-level:", "--bench-stress"},
        {s + "--bench-stress 1 1 1", "--script:", "--bench-stress"},
        {"--utc 2030-01-01T00:00:00Z --frames 1", "--utc:", "--headless"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ScriptRun r = exec(c.args);
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_TRUE(r.out.empty()) << "nothing ran: " << r.out;
        EXPECT_EQ(r.err.rfind(std::string("chainrunner: ") + c.option, 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_FALSE(fs::exists(png));
    EXPECT_FALSE(fs::exists(dir / "shots"));
    // What each run does take still runs: a plain headless run's frames and picture.
    // (It draws, and the GL driver keeps allocations of its own to the end.)
    const ScriptRun plain = exec("--headless --frames 2 --size 90 160 --screenshot '" + png.string() + "' --prefs '" +
                                     (dir / "p.sqlite3").string() + "'",
                                 "ASAN_OPTIONS=detect_leaks=0 LP_NUM_THREADS=0");
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_TRUE(fs::exists(png));
}

TEST_F(Interface, AnEmptyPathOrNameIsAUsageErrorNotTheDefault) {
    // `--prefs ""` (an unset shell variable) ran on the player's own store in the data folder.
    const fs::path data = dir / "data";
    const std::string env = "XDG_DATA_HOME='" + data.string() + "' CHAINRUNNER_PREFS=";
    const std::string prefs = " --prefs '" + (dir / "p.sqlite3").string() + "'";
    const fs::path script = dir / "one.script";
    std::ofstream(script) << "set coins 5\n";
    for (const std::string option :
         {"--prefs", "--script", "--log", "--screenshot", "--scene", "--utc", "--bench-level"}) {
        SCOPED_TRACE(option);
        const std::string rest = option == "--prefs" ? " --script '" + script.string() + "'" : prefs + " --frames 1";
        const ScriptRun r = exec("--headless " + option + " ''" + rest, env);
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_EQ(r.err,
                  "chainrunner: " + option + ": '' is empty (leave the option out for its default) (see --help)\n");
    }
    const ScriptRun demo = exec("--demo --levels 1 1 --screenshot-dir ''", env);
    EXPECT_EQ(demo.status, 2);
    EXPECT_NE(demo.err.find("--screenshot-dir: '' is empty"), std::string::npos) << demo.err;
    EXPECT_FALSE(fs::exists(data)) << "nothing was written to the default store";
}

// ---- the scripts ---------------------------------------------------------------------------------

TEST_F(Interface, ADumpOfAnObjectNeedsItsPathButAnAbsentObjectIsAnAnswer) {
    for (const char* line : {"dump active", "dump active  ", "dump text", "dump position", "dump sound"}) {
        SCOPED_TRACE(line);
        const ScriptRun r = runScript(std::string(line) + "\n");
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_TRUE(r.results.empty()) << r.out;
    }
    const ScriptRun absent = runScript("dump active No/Such/Object\n");
    ASSERT_EQ(absent.status, 0) << absent.err;
    EXPECT_EQ(absent.results.at(0)["exists"], false);
}

TEST_F(Interface, AScriptSavedWithAByteOrderMarkRunsFromItsFirstLine) {
    const ScriptRun r = runScript("\xEF\xBB\xBF"
                                  "frames 2\r\ndump scene\r\n");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.results.size(), 2u) << r.out;
    EXPECT_EQ(r.results[0]["frame"], 2);
    // Only the file's first bytes are a mark: the same bytes later are text of the line.
    const ScriptRun later = runScript("frames 1\n\xEF\xBB\xBF"
                                      "frames 1\n");
    EXPECT_EQ(later.status, 2);
    EXPECT_NE(later.err.find(":2:"), std::string::npos) << later.err;
}

TEST_F(Interface, AWaitThatStallsSaysWhetherAFullScreenAdHoldsTheGame) {
    answeredConsent();
    // LEVELS on the menu brings the app-open ad, which holds game time until it is closed.
    const ScriptRun ad = runScript("seconds 4\npress Canvas/Mainmanu/Levels\nframes 5\nseconds 1\n");
    EXPECT_EQ(ad.status, 2);
    EXPECT_NE(ad.err.find(":4: game time has not passed"), std::string::npos) << ad.err;
    EXPECT_NE(ad.err.find("full-screen ad"), std::string::npos) << ad.err;
    EXPECT_NE(ad.err.find("ads close"), std::string::npos) << ad.err;
    // Closing it lets the same wait pass.
    const ScriptRun closed = runScript("seconds 4\npress Canvas/Mainmanu/Levels\nframes 5\nads close\nseconds 1\n");
    EXPECT_EQ(closed.status, 0) << closed.err;
    // The settings panel's time scale 0 holds it with no ad on screen (none has loaded yet): no ad is
    // named.
    const ScriptRun paused = runScript("load 1\ncall Canvas MainManu.SettingPanel\nseconds 1\n");
    EXPECT_EQ(paused.status, 2);
    EXPECT_NE(paused.err.find("time scale 0"), std::string::npos) << paused.err;
    EXPECT_EQ(paused.err.find("full-screen ad"), std::string::npos) << paused.err;
}

TEST_F(Interface, AMaterialTextureMustBeAWordOrAFileUnderTheAssets) {
    // Before, any texture text loaded and the renderer later drew the mesh untextured, reading
    // whatever path it was given; now the file that names it fails as a whole.
    auto scene = [&](const std::string& name, const std::string& texture) {
        const fs::path f = dir / (name + ".json");
        std::ofstream(f) << R"({"objects": [{"name": "Camera", "components": [{"type": "Camera"}]},
            {"name": "Sign", "components": [{"type": "MeshRenderer", "mesh": "Quad",
             "material": {"color": [1, 1, 1, 1], "texture": )"
                         << Json(texture).dump() << "}}]}]}";
        return f.string();
    };
    struct Case {
        const char* texture;
        const char* says; // empty: loads
    };
    const Case cases[] = {
        {"text:GO", ""},
        {"", ""},
        {"no_such_picture.png", "no such file under the asset folder"},
        {"/etc/hostname", "must be a path inside the asset folder"},
        {"../CMakeLists.txt", "must be a path inside the asset folder"},
        {"scenes/../../README.md", "must be a path inside the asset folder"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.texture);
        const std::string file = scene("t" + std::to_string(n++), c.texture);
        const ScriptRun r = runScript("load-file " + file + "\ndump scene\n");
        if (!*c.says) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.last("load-file")["ok"], true);
            continue;
        }
        EXPECT_EQ(r.status, 2);
        ASSERT_EQ(r.results.size(), 1u) << r.out;
        EXPECT_EQ(r.results[0]["ok"], false);
        EXPECT_EQ(r.results[0]["scene"], "Entry") << "the game stays in its scene";
        const std::string error = r.results[0].value("error", "");
        EXPECT_NE(error.find("object 'Sign', component MeshRenderer, field 'material'"), std::string::npos) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

TEST_F(Interface, ANameAPathCouldNotReachFailsTheSceneWhereverItIsGiven) {
    // Paths put '/' between names: an object named "Gate/2" loaded before, and no script path
    // or reference could ever name it.
    struct Case {
        const char* objects;
        const char* says; // empty: loads
    };
    const Case cases[] = {
        {R"({"name": "Gate 2"})", ""},
        {R"({"name": "Gate/2"})", "name 'Gate/2' may not hold '/'"},
        {R"({"name": "Track", "children": [{"name": "/Gate"}]})", "name '/Gate' may not hold '/'"},
        {R"({"template": "cup", "name": "Cup/1"})", "name 'Cup/1' may not hold '/'"},
        {R"({"template": "cup", "name": "Cup1", "overrides": {"": {"name": "Cup/1"}}})", "name 'Cup/1'"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.objects);
        const fs::path f = dir / ("n" + std::to_string(n++) + ".json");
        std::ofstream(f) << R"({"objects": [)" << c.objects << "]}";
        const ScriptRun r = runScript("load-file " + f.string() + "\ndump active Gate 2\n");
        if (!*c.says) {
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.last("dump", "active")["active"], true) << "a name with a space is reached";
            continue;
        }
        EXPECT_EQ(r.status, 2);
        ASSERT_EQ(r.results.size(), 1u) << r.out;
        EXPECT_EQ(r.results[0]["ok"], false);
        EXPECT_NE(r.results[0].value("error", "").find(c.says), std::string::npos) << r.results[0].dump();
    }
}

TEST_F(Interface, AHeadlessRunThatHasDrawnAPictureStillEndsOnSigterm) {
    // Drawing a picture starts the offscreen video, and with it SDL's signal handlers, which turn
    // SIGTERM into a quit event that only a window reads: the run went on to its end (exit 0) as
    // if a harness's timeout had never asked it to stop. Each kind of run that draws, signalled
    // once it has drawn (a picture it wrote is there, or its log says the offscreen video is up).
    const fs::path shot = dir / "shot.png", shots = dir / "shots", out = dir / "out.txt";
    std::ofstream(dir / "s.script") << "load 1\nscreenshot " << shot.string() << "\n"
                                    << "frames 1000000\nframes 1000000\nframes 1000000\nframes 1000000\n";
    const std::string prefs = " --prefs '" + (dir / "prefs.sqlite3").string() + "'";
    struct Run {
        const char* name;
        std::string args, drawn; // options; a shell test that is true once it has drawn
    };
    const std::vector<Run> runs = {
        {"script", "--script '" + (dir / "s.script").string() + "'" + prefs, "[ -s '" + shot.string() + "' ]"},
        {"demo", "--demo --screenshot-dir '" + shots.string() + "'" + prefs,
         "[ -s '" + (shots / "level1-1-start.png").string() + "' ]"},
        // The bench writes no file as it draws: its log says when the offscreen video is up.
        {"level bench", "--bench-level 1 --log '" + (dir / "bench.log").string() + "'",
         "grep -q '^window: offscreen' '" + (dir / "bench.log").string() + "' 2>/dev/null"},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        // A watchdog kills a run that carries on.
        const std::string cmd = "'" + std::string(CHAINRUNNER_EXE) + "' " + run.args + " >'" + out.string() +
                                "' 2>&1 & pid=$!; i=0; while ! " + run.drawn +
                                " && [ $i -lt 1200 ]; do sleep 0.1; i=$((i+1)); done; " + run.drawn +
                                " && echo drawn; sleep 0.3; kill -TERM $pid; ( sleep 30; kill -KILL $pid ) "
                                ">/dev/null 2>&1 & wait $pid; echo \"status $?\"";
        const std::string said = chainrunner::test::runCommand(
            "sh -c '" + std::regex_replace(cmd, std::regex("'"), "'\\''") + "' 2>/dev/null");
        EXPECT_NE(said.find("drawn\n"), std::string::npos) << said;
        EXPECT_NE(said.find("status " + std::to_string(128 + SIGTERM) + "\n"), std::string::npos) << said;
    }
}

TEST_F(Interface, EveryScriptAnswersHelpWithItsUsageAndDoesNothingElse) {
    std::vector<fs::path> scripts;
    for (const auto& e : fs::directory_iterator(kSource / "scripts"))
        if (e.is_regular_file()) scripts.push_back(e.path());
    ASSERT_GE(scripts.size(), 8u);
    for (const fs::path& script : scripts)
        for (const char* flag : {"--help", "-h"}) {
            SCOPED_TRACE(script.filename().string() + " " + flag);
            // Run from an empty folder: a script that started its real work would build or write here.
            const std::string cmd = "cd '" + dir.string() + "' && timeout 30 '" + script.string() + "' " + flag +
                                    " 2>&1; echo \"status $?\"";
            const std::string out = chainrunner::test::runCommand(cmd);
            EXPECT_NE(out.find("status 0\n"), std::string::npos) << out;
            EXPECT_NE(out.find("scripts/" + script.filename().string()), std::string::npos) << out;
            EXPECT_EQ(out.find("Building"), std::string::npos) << out;
            EXPECT_EQ(out.find("\"cmd\""), std::string::npos) << out;
        }
    EXPECT_TRUE(fs::is_empty(dir)) << "a --help made files";
}

TEST_F(Interface, EveryToolTheDocsRunAsACommandRunsAsWritten) {
    // The docs run the level tools as commands (`tools/make_level.py 30 31`); two of them were
    // not executable, so those lines failed with "Permission denied" as written.
    std::set<std::string> tools;
    static const std::regex command(R"(`(tools/[a-z_]+\.py) )");
    for (const char* doc : {"README.md", "docs/scene-format.md"}) {
        std::ifstream in(kSource / doc);
        std::stringstream text;
        text << in.rdbuf();
        const std::string t = text.str();
        for (std::sregex_iterator it(t.begin(), t.end(), command), end; it != end; ++it)
            tools.insert((*it)[1].str());
    }
    EXPECT_TRUE(tools.count("tools/make_level.py") && tools.count("tools/difficulty.py")) << tools.size();
    for (const std::string& tool : tools) {
        SCOPED_TRACE(tool);
        const std::string out = chainrunner::test::runCommand("cd '" + kSource.string() + "' && timeout 30 " + tool +
                                                              " --help 2>&1; echo \"status $?\"");
        EXPECT_NE(out.find("status 0\n"), std::string::npos) << out;
        EXPECT_NE(out.find("usage"), std::string::npos) << out;
    }
}

// ---- the README's tables against the executable --------------------------------------------------

// The first cell of every row of the README table whose header row is `header`, split into its
// code spans (a cell may list several forms: "`set KEY VALUE`, `clear`"); "\|" stands for "|".
std::vector<std::string> readmeForms(const std::string& header) {
    std::ifstream in(kSource / "README.md");
    std::vector<std::string> forms;
    bool inTable = false;
    for (std::string line; std::getline(in, line);) {
        if (line == header) {
            inTable = true;
            continue;
        }
        if (!inTable) continue;
        if (line.rfind("|", 0) != 0) break;
        if (line.rfind("|---", 0) == 0) continue;
        std::string cell;
        for (std::size_t i = 1; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
                cell += '|';
                ++i;
            } else if (line[i] == '|') {
                break;
            } else {
                cell += line[i];
            }
        }
        static const std::regex code("`([^`]+)`");
        for (auto it = std::sregex_iterator(cell.begin(), cell.end(), code); it != std::sregex_iterator(); ++it)
            forms.push_back((*it)[1]);
    }
    return forms;
}

// A script command's key as the runner looks it up: its first word, or "dump WHAT".
std::set<std::string> commandKeys(const std::string& form) {
    std::istringstream words(form);
    std::string first, second;
    words >> first >> second;
    if (first != "dump") return {first};
    std::set<std::string> keys;
    std::istringstream alts(second);
    for (std::string w; std::getline(alts, w, '|');)
        keys.insert("dump " + w);
    return keys;
}

TEST_F(Interface, EveryDocumentedOptionIsAcceptedAndHelpListsTheSame) {
    const auto forms = readmeForms("| option | meaning |");
    ASSERT_GE(forms.size(), 15u);
    const std::string prefs = " --prefs '" + (dir / "p.sqlite3").string() + "'";
    const fs::path script = dir / "one.script";
    std::ofstream(script) << "frames 1\n";
    // A valid command line for each documented form.
    const std::map<std::string, std::string> valid = {
        {"-h", "-h"},
        {"--help", "--help"},
        {"--headless", "--headless --frames 1" + prefs},
        {"--script FILE", "--script '" + script.string() + "'" + prefs},
        {"--script-help", "--script-help"},
        {"--demo", "--demo"},
        {"--levels FIRST LAST", "--demo --levels 15 16"},
        {"--noise S", "--demo --levels 1 1 --noise 0.3 --seed 3"},
        {"--autoplay", "--headless --autoplay --frames 1" + prefs},
        {"--scene NAME", "--headless --scene 1 --frames 1" + prefs},
        {"--prefs PATH", "--headless --frames 1" + prefs},
        {"--seed N", "--headless --seed 4294967295 --frames 1" + prefs},
        {"--frames N", "--headless --frames 0" + prefs},
        {"--frame-dt SECONDS", "--headless --frame-dt 0.02 --frames 1" + prefs},
        {"--screenshot PATH",
         "--headless --frames 1 --size 90 160 --screenshot '" + (dir / "s.png").string() + "'" + prefs},
        {"--screenshot-dir DIR", "--demo --size 90 160 --screenshot-dir '" + (dir / "shots").string() + "'"},
        {"--size W H", "--headless --size 16 16384 --frames 1" + prefs},
        {"--safe-area TOP BOTTOM", "--headless --safe-area 0 4096 --frames 1" + prefs},
        {"--log PATH", "--headless --frames 1 --log '" + (dir / "log.txt").string() + "'" + prefs},
        {"--utc TIME", "--headless --utc 2030-06-01T12:00:00Z --frames 1" + prefs},
        {"--bench-stress N M F", "--bench-stress 10 2 5"},
        {"--bench-level NAME", "--bench-level 1"},
    };
    for (const std::string& form : forms) {
        SCOPED_TRACE(form);
        const auto it = valid.find(form);
        if (it == valid.end()) {
            ADD_FAILURE() << "the README documents " << form << ": give this test a valid command line for it";
            continue;
        }
        const ScriptRun r = exec(it->second, "ASAN_OPTIONS=detect_leaks=0 LP_NUM_THREADS=0");
        EXPECT_EQ(r.status, 0) << it->second << "\n" << r.err;
    }
    for (const auto& [form, line] : valid)
        EXPECT_NE(std::find(forms.begin(), forms.end(), form), forms.end()) << form << " is not in the README's table";

    // --help lists exactly the documented forms.
    const ScriptRun help = exec("--help");
    std::set<std::string> listed;
    static const std::regex row(R"(^  (-h,)?(--[a-z-]+)( [A-Z](?:[A-Z ]*[A-Z])?)?  )");
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);)
        if (std::smatch m; std::regex_search(line, m, row)) listed.insert(m[2].str() + m[3].str());
    std::set<std::string> documented(forms.begin(), forms.end());
    documented.erase("-h");
    EXPECT_EQ(listed, documented);
}

TEST_F(Interface, EveryDocumentedScriptCommandIsAcceptedAndNoListedOneIsUndocumented) {
    const auto forms = readmeForms("| command | effect |");
    ASSERT_GE(forms.size(), 30u);
    const std::string png = (dir / "shot.png").string();
    // One valid line for each documented form, in an order that gives each what it needs: a menu
    // with a banner to click, a rewarded video to end early, a level to press, steer and dump.
    const std::vector<std::pair<std::string, std::string>> valid = {
        {"ads fill UNIT|* on|off", "ads fill * on"},
        {"ads fail UNIT CODE [N]", "ads fail ca-app-pub-1111222233334444/3000000001 3 1"},
        {"ads showfail UNIT CODE", "ads showfail ca-app-pub-1111222233334444/6000000001 0"},
        {"press PATH", "press AdsManager/ConsentDialog/Card/Accept"},
        {"seconds S", "seconds 4"},
        {"frames N", "frames 2"},
        {"dump ads", "dump ads"},
        {"ads click", "ads click\nframes 2"}, // the banner: its landing page opens
        {"ads close", "ads close\nframes 2"},
        {"call PATH TYPE.OPERATION [ARG]", "call Canvas MainManu.WatchVideo\nframes 5"},
        {"ads reward", "ads reward\nframes 2\nads close\nframes 2"},
        {"clock jump DURATION", "clock jump 1h30m"},
        {"set KEY VALUE", "set coins 5"},
        {"dump prefs|scene|log|tree", "dump prefs\ndump scene\ndump log\ndump tree"},
        {"load NAME", "load 1"},
        {"load #INDEX", "load #3"},
        {"dump visible TYPE", "dump visible Diamondpick"},
        {"load-file PATH", "load-file " + fixture("short_finish")},
        {"tap X Y", "tap 270 480"},
        {"slider PATH VALUE", "slider Canvas/Gameplay/Steer 0.5"},
        {"drag X0 Y0 X1 Y1 SECONDS", "drag 270 867 300 867 0.1"},
        {"autoplay on|off", "autoplay on\nautoplay off"},
        {"active PATH on|off", "active Canvas/Gameplay on"},
        {"screenshot PATH", "screenshot " + png},
        {"dump active PATH", "dump active Canvas/Gameplay"},
        {"dump text PATH", "dump text Canvas/Gameplay/Score"},
        {"dump position PATH", "dump position Player/Holder"},
        {"dump field PATH TYPE.FIELD", "dump field Canvas/Gameplay/Steer Slider.value"},
        {"dump static TYPE.FIELD", "dump static Diamondpick.score"},
        {"dump sound PATH", "dump sound Managers/Music"},
        {"dump find TYPE", "dump find Slider"},
        {"clear", "clear"},
    };
    std::set<std::string> documentedKeys;
    for (const std::string& form : forms) {
        SCOPED_TRACE(form);
        const auto key = commandKeys(form);
        documentedKeys.insert(key.begin(), key.end());
        if (std::none_of(valid.begin(), valid.end(), [&](const auto& v) { return v.first == form; }))
            ADD_FAILURE() << "the README documents " << form << ": give this test a valid line for it";
    }
    std::string script;
    for (const auto& [form, line] : valid) {
        EXPECT_NE(std::find(forms.begin(), forms.end(), form), forms.end()) << form << " is not in the README's table";
        script += line + "\n";
    }
    // The screenshot draws with Mesa, whose driver keeps a few bytes until exit.
    std::ofstream(dir / "all.script") << script;
    const ScriptRun r =
        exec("--script '" + (dir / "all.script").string() + "' --prefs '" + (dir / "p.sqlite3").string() + "'",
             "ASAN_OPTIONS=detect_leaks=0 LP_NUM_THREADS=0");
    EXPECT_EQ(r.status, 0) << "a documented command was refused: " << r.err;

    // Every command --script-help lists is documented, and every documented one is listed.
    const ScriptRun help = exec("--script-help");
    ASSERT_EQ(help.status, 0);
    std::set<std::string> listedKeys;
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  ", 0) != 0) continue;
        std::istringstream words(line);
        std::string first, second;
        words >> first >> second;
        listedKeys.insert(first == "dump" ? first + " " + second : first);
    }
    for (const std::string& k : listedKeys)
        EXPECT_TRUE(documentedKeys.count(k)) << "--script-help lists '" << k << "', which the README does not";
    for (const std::string& k : documentedKeys)
        EXPECT_TRUE(listedKeys.count(k)) << "the README documents '" << k << "', which --script-help does not list";
}

} // namespace

// Advertising through the real executable: from a fresh store, the entry scene's consent, the
// ad requests of the first screens, a full-screen ad between levels, and a rewarded video on the
// complete panel paying into the saved coins.
#include "tests/script_test.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

class AdsScenario : public chainrunner::test::ScriptTest {
protected:
    // Runs a script; the results, one JSON object per line, and the exit status.
    std::vector<Json> run(const std::string& script, int* status, std::string* err = nullptr) {
        chainrunner::test::ScriptRun r = runScript(script);
        *status = r.status;
        if (err) *err = r.err;
        return r.results;
    }
    static const Json& nth(const std::vector<Json>& rs, const std::string& what, int n) {
        static const Json none;
        for (const auto& r : rs)
            if (r["cmd"] == "dump" && r["what"] == what && n-- == 0) return r;
        return none;
    }
};

TEST_F(AdsScenario, ConsentThenAnInterstitialBetweenLevelsAndARewardedBonusIntoTheSavedCoins) {
    int status = -1;
    const auto rs = run(R"(dump active AdsManager/ConsentDialog
press AdsManager/ConsentDialog/Card/Accept
frames 2
dump scene
seconds 2
dump ads
press Canvas/Mainmanu/Play
seconds 1
press Canvas/play
frames 3
dump ads
ads close
frames 2
autoplay on
frames 3600
dump active Canvas/com
dump ads
dump prefs
ads close
frames 2
press Canvas/com/Card/Bonus
frames 370
ads close
frames 3
dump prefs
dump text Canvas/com/Card/Award
dump log
)",
                        &status);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(nth(rs, "active", 0)["active"].get<bool>()) << "the consent dialog on the first start";
    EXPECT_EQ(nth(rs, "scene", 0)["buildIndex"], 1);

    const Json& menu = nth(rs, "ads", 0);
    std::vector<std::string> formats;
    for (const auto& r : menu["sdk"]["requests"]) {
        formats.push_back(r["format"]);
        EXPECT_EQ(r["extras"]["npa"], "1") << "the first run's requests are built before the answer counts";
        EXPECT_TRUE(r["test_device"].get<bool>());
    }
    // Initialisation asks for app-open and rewarded ads, the splash for an interstitial and a bottom
    // banner, the main menu for the bottom banner again.
    EXPECT_EQ(formats, (std::vector<std::string>{"app_open", "rewarded", "interstitial", "banner", "banner"}));
    EXPECT_EQ(menu["sdk"]["initialize"]["calls"], 1);
    EXPECT_EQ(menu["wrapper"]["initLoaded"], true);

    // The start button's turn is the first of the pacing: the app-open ad.
    EXPECT_EQ(nth(rs, "ads", 1)["sdk"]["overlays"][0]["kind"], "app_open");
    // The complete panel's turn: the interstitial, holding the game.
    EXPECT_TRUE(nth(rs, "active", 1)["active"].get<bool>());
    const Json& between = nth(rs, "ads", 2);
    ASSERT_EQ(between["sdk"]["overlays"].size(), 1u);
    EXPECT_EQ(between["sdk"]["overlays"][0]["kind"], "interstitial");
    EXPECT_TRUE(between["sdk"]["heldFrames"].get<bool>());

    const int coinsAfterLevel = nth(rs, "prefs", 0)["prefs"]["coins"];
    ASSERT_GE(coinsAfterLevel, 150);
    ASSERT_LT(coinsAfterLevel, 250);
    EXPECT_EQ(nth(rs, "prefs", 1)["prefs"]["coins"], 2 * coinsAfterLevel) << "the video paid the award once more";
    EXPECT_EQ(nth(rs, "text", 0)["text"], std::to_string(2 * coinsAfterLevel));
    const auto lines = nth(rs, "log", 0)["lines"].get<std::vector<std::string>>();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Rewarded bonus: +" + std::to_string(coinsAfterLevel) + " coins"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "HandleInterstitialClosed event received"), lines.end());
}

TEST_F(AdsScenario, AnAppOpenAdFourHoursOldIsNotShownAfterAClockJump) {
    int status = -1;
    const auto rs = run(R"(press AdsManager/ConsentDialog/Card/Accept
seconds 2
clock jump 4h
call AdsManager AdsPluginScript.ShowAppOpenAd
frames 2
dump ads
)",
                        &status);
    ASSERT_EQ(status, 0);
    const Json& d = nth(rs, "ads", 0);
    EXPECT_TRUE(d["sdk"]["overlays"].empty());
    EXPECT_EQ(d["wrapper"]["IsAdAvailable"], false);
    bool stale = false;
    for (const auto& a : d["sdk"]["ads"])
        stale |= a["format"] == "app_open" && a["state"] == "stale";
    EXPECT_TRUE(stale);
}

TEST_F(AdsScenario, BadAdCommandsStopTheRunNamingTheLine) {
    for (const std::string line : {"ads fail u 4", "ads fill u maybe", "ads close", "ads reward", "clock jump soon",
                                   "ads showfail u 7", "ads dance"}) {
        int status = -1;
        std::string err;
        run("frames 1\n" + line + "\n", &status, &err);
        EXPECT_EQ(status, 2) << line;
        EXPECT_NE(err.find("s.script:2"), std::string::npos) << line << ": " << err;
    }
}

// An interstitial puts back the time scale it found, but only into the scene it opened in: a pause
// survives an ad in its own level, while a menu loaded under the ad keeps the 1 it started with.
TEST_F(AdsScenario, AnInterstitialPutsBackThePauseOnlyInTheSceneItOpenedIn) {
    const std::string toPause = R"(press AdsManager/ConsentDialog/Card/Accept
seconds 2
press Canvas/Mainmanu/Play
seconds 1
press Canvas/play
frames 3
ads close
frames 5
press Canvas/Gameplay/Pause
frames 2
dump ads
)";
    int status = -1;
    // Closed in the paused level: still paused, as the pause left it.
    auto rs = run(toPause + "ads close\nframes 3\ndump scene\n", &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(nth(rs, "ads", 0)["sdk"]["overlays"][0]["kind"], "interstitial") << "the pause's interstitial";
    EXPECT_EQ(nth(rs, "scene", 0)["scene"], "1");
    EXPECT_EQ(nth(rs, "scene", 0)["timeScale"], 0.0);

    // MENU under the ad: the main menu comes in at time scale 1 and keeps it after the close, and its
    // loading panels and tweens run (LEVELS then opens the level selection).
    fs::remove(dir / "prefs.sqlite3");
    rs = run(toPause + "press Canvas/SettPanel/Card/Menu\nframes 3\ndump scene\nads close\nframes 3\ndump scene\n"
                       "frames 60\ndump scene\n",
             &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(nth(rs, "scene", 0)["scene"], "Main Manu");
    EXPECT_EQ(nth(rs, "scene", 1)["scene"], "Main Manu");
    EXPECT_EQ(nth(rs, "scene", 1)["timeScale"], 1.0) << "a stale pause was put back into the menu";
    EXPECT_GT(nth(rs, "scene", 2)["time"].get<double>(), nth(rs, "scene", 1)["time"].get<double>() + 0.9);
}

// A double tap on "+100" asks twice in one frame: the video that is starting stays, and pays.
TEST_F(AdsScenario, TwoRewardedRequestsInOneFrameKeepTheVideoAndItsReward) {
    int status = -1;
    std::string err;
    const auto rs = run(R"(press AdsManager/ConsentDialog/Card/Accept
seconds 2
press Canvas/Mainmanu/FreeCoins
press Canvas/Mainmanu/FreeCoins
frames 3
dump active AdsManager/NoVideoPopup
ads reward
ads close
frames 3
dump prefs
dump text Canvas/Mainmanu/Coins/Value
)",
                        &status, &err);
    ASSERT_EQ(status, 0) << err;
    EXPECT_FALSE(nth(rs, "active", 0)["active"].get<bool>()) << "no \"No video right now\" for the second tap";
    EXPECT_EQ(nth(rs, "prefs", 0)["prefs"]["coins"], 100);
    EXPECT_EQ(nth(rs, "text", 0)["text"], "100");
}

// A later start: the stored answer goes to the partner network in the call that initialises the
// SDK, and the loads held until initialisation completes (app-open, rewarded) carry it too.
TEST_F(AdsScenario, EveryRequestOfALaterStartCarriesThePartnerConsent) {
    for (const char* answer : {"Accept", "Decline"}) {
        SCOPED_TRACE(answer);
        std::filesystem::remove(dir / "prefs.sqlite3");
        int status = -1;
        std::string err;
        run(std::string("press AdsManager/ConsentDialog/Card/") + answer + "\nseconds 2\n", &status, &err);
        ASSERT_EQ(status, 0) << err;
        const auto rs = run("seconds 2\ndump ads\n", &status, &err);
        ASSERT_EQ(status, 0) << err;
        const Json& d = nth(rs, "ads", 0);
        const bool consent = std::string(answer) == "Accept";
        EXPECT_EQ(d["sdk"]["partnerConsent"], consent);
        ASSERT_GE(d["sdk"]["requests"].size(), 3u);
        for (const auto& r : d["sdk"]["requests"])
            EXPECT_EQ(r["partnerConsent"], consent) << r;
    }
}

} // namespace

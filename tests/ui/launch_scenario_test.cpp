// The road a player takes, through the real executable and scene files: launch to the main menu,
// and a play-through from a fresh store across the menu, two levels and the skin shop.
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

class Launch : public chainrunner::test::ScriptTest {
protected:
    // Runs a script without --scene (so the run starts at build index 0) on a fresh store.
    std::vector<Json> run(const std::string& script, int* status) {
        chainrunner::test::ScriptRun r = runScript(script);
        *status = r.status;
        m_err = r.err;
        return r.results;
    }
    // Standard error of the last run.
    const std::string& err() const { return m_err; }

private:
    std::string m_err;
};

// Frame by frame, the scene each frame ends in.
std::vector<std::string> scenesPerFrame(const std::vector<Json>& results) {
    std::vector<std::string> out;
    for (const Json& j : results)
        if (j["cmd"] == "dump" && j["what"] == "scene") out.push_back(j["scene"].get<std::string>());
    return out;
}

TEST_F(Launch, AFreshLaunchGoesFromTheEntrySceneThroughTheSplashToTheMainMenu) {
    // A fresh store: the entry scene asks for consent first and goes on once it is answered.
    std::string script =
        "dump scene\ndump active AdsManager/ConsentDialog\npress AdsManager/ConsentDialog/Card/Accept\n";
    for (int i = 0; i < 240; ++i)
        script += "frames 1\ndump scene\n";
    int status = -1;
    const auto results = run(script, &status);
    ASSERT_EQ(status, 0) << err();
    const auto scenes = scenesPerFrame(results);
    ASSERT_FALSE(scenes.empty());
    EXPECT_EQ(scenes.front(), "Entry");
    EXPECT_TRUE(results.at(1)["active"].get<bool>()) << "the consent dialog of the first start";
    const auto firstOf = [&](const std::string& name) {
        return static_cast<int>(std::find(scenes.begin(), scenes.end(), name) - scenes.begin());
    };
    const int splash = firstOf("Splash"), menu = firstOf("Main Manu");
    ASSERT_LT(splash, static_cast<int>(scenes.size())) << "the entry scene never handed over";
    ASSERT_LT(menu, static_cast<int>(scenes.size())) << "the splash never loaded the main menu";
    EXPECT_LE(splash, 5) << "the entry scene waits for nothing";
    // The splash waits 1.5 s (90 frames) and then builds the menu in the background.
    EXPECT_GE(menu - splash, 90);
    EXPECT_LE(menu - splash, 90 + 10);
    for (int i = menu; i < static_cast<int>(scenes.size()); ++i)
        EXPECT_EQ(scenes[i], "Main Manu") << "frame " << i;
}

// The last dump of `what` (and path) in the results.
const Json& lastDump(const std::vector<Json>& r, const std::string& what, const std::string& path = {}) {
    static const Json none;
    for (auto it = r.rbegin(); it != r.rend(); ++it)
        if ((*it)["cmd"] == "dump" && (*it)["what"] == what && (path.empty() || (*it)["path"] == path)) return *it;
    return none;
}

TEST_F(Launch, APlayThroughFromAFreshStoreBuysAndWearsASkinAndUnlocksTwoLevels) {
    const std::string shop = "Canvas/handselectionPanel";
    const std::string script =
        // launch to the menu (consent given; no ad fills, so no full-screen ad holds the game), then
        // play: the stored level 0 is scene 1
        "ads fill * off\npress AdsManager/ConsentDialog/Card/Accept\nseconds 2\ndump scene\npress "
        "Canvas/Mainmanu/Play\nseconds 1\ndump scene\n"
        "frames 5\npress Canvas/play\nautoplay on\nseconds 75\nautoplay off\ndump active Canvas/com\ndump prefs\n"
        // next: the level's loading panel takes us to level 2
        "press Canvas/com/Card/Next\nframes 2\ndump active Canvas/Newloadlvl\nseconds 1\ndump scene\n"
        // back to the menu through the pause panel
        "frames 5\npress Canvas/play\nframes 5\npress Canvas/Gameplay/Pause\nframes 2\npress "
        "Canvas/SettPanel/Card/Menu\n"
        "frames 3\ndump scene\n"
        // the shop: buy the first skin for sale with the award, then wear it
        "press Canvas/Mainmanu/Skins\nframes 2\npress " +
        shop + "/Card/Skin1\nframes 1\npress " + shop + "/purchaseSkinDialogue/Card/Buy\nframes 1\npress " + shop +
        "/Card/Skin1\nframes 1\ndump prefs\ndump text Canvas/Mainmanu/Coins/Value\n"
        // play on: level 2 with the new gloves on both hands
        "press " +
        shop +
        "/Card/Close\nframes 2\npress Canvas/Mainmanu/Play\nseconds 1\ndump scene\n"
        "dump active Player/Holder/HandL/Skin1\ndump active Player/Holder/HandR/Skin1\n"
        "dump active Player/Holder/HandL/Skin0\n"
        "frames 5\npress Canvas/play\nautoplay on\nseconds 75\nautoplay off\ndump active Canvas/com\n"
        // next, then back to the menu: levels 0 to 2 are open
        "press Canvas/com/Card/Next\nseconds 1\nframes 5\npress Canvas/play\nframes 5\npress Canvas/Gameplay/Pause\n"
        "frames 2\npress Canvas/SettPanel/Card/Menu\nframes 3\npress Canvas/Mainmanu/Levels\nframes 2\n"
        "dump active Canvas/levelseletionpanel/Card/Level1/Lock\ndump active "
        "Canvas/levelseletionpanel/Card/Level2/Lock\n"
        "dump active Canvas/levelseletionpanel/Card/Level3/Lock\ndump active "
        "Canvas/levelseletionpanel/Card/Level4/Lock\n"
        "dump prefs\n";
    int status = -1;
    const auto r = run(script, &status);
    ASSERT_EQ(status, 0) << err();
    const auto scenes = scenesPerFrame(r);
    ASSERT_EQ(scenes.size(), 5u);
    EXPECT_EQ(scenes, (std::vector<std::string>{"Main Manu", "1", "2", "Main Manu", "2"}));

    std::vector<Json> prefs, complete;
    for (const Json& j : r) {
        if (j["cmd"] == "dump" && j["what"] == "prefs") prefs.push_back(j["prefs"]);
        if (j["cmd"] == "dump" && j["what"] == "active" && j["path"] == "Canvas/com") complete.push_back(j);
    }
    ASSERT_EQ(prefs.size(), 3u);
    ASSERT_EQ(complete.size(), 2u);
    EXPECT_TRUE(complete[0]["active"].get<bool>()) << "level 1 was not completed";
    EXPECT_TRUE(complete[1]["active"].get<bool>()) << "level 2 was not completed";
    const int award1 = prefs[0].value("coins", 0);
    EXPECT_GE(award1, 150);
    EXPECT_EQ(prefs[0].value("LevelNo", 0), 1);
    EXPECT_EQ(prefs[0].value("UnlockedLevel", 0), 1);

    // After the purchase: the skin is owned and worn, the price (150) is paid, the menu shows it.
    EXPECT_EQ(prefs[1].value("Skins0", 0), 1);
    EXPECT_EQ(prefs[1].value("Skins1", 0), 1);
    EXPECT_EQ(prefs[1].value("CurrentSkin", 0), 1);
    EXPECT_EQ(prefs[1].value("coins", 0), award1 - 150);
    EXPECT_EQ(lastDump(r, "text", "Canvas/Mainmanu/Coins/Value")["text"], std::to_string(award1 - 150));

    EXPECT_TRUE(lastDump(r, "active", "Player/Holder/HandL/Skin1")["active"].get<bool>());
    EXPECT_TRUE(lastDump(r, "active", "Player/Holder/HandR/Skin1")["active"].get<bool>());
    EXPECT_FALSE(lastDump(r, "active", "Player/Holder/HandL/Skin0")["active"].get<bool>());

    EXPECT_FALSE(lastDump(r, "active", "Canvas/levelseletionpanel/Card/Level1/Lock")["active"].get<bool>());
    EXPECT_FALSE(lastDump(r, "active", "Canvas/levelseletionpanel/Card/Level2/Lock")["active"].get<bool>());
    EXPECT_FALSE(lastDump(r, "active", "Canvas/levelseletionpanel/Card/Level3/Lock")["active"].get<bool>());
    EXPECT_TRUE(lastDump(r, "active", "Canvas/levelseletionpanel/Card/Level4/Lock")["active"].get<bool>());

    const Json& end = prefs[2];
    EXPECT_EQ(end.value("UnlockedLevel", 0), 2);
    EXPECT_EQ(end.value("LevelNo", 0), 2);
    EXPECT_GE(end.value("coins", 0), award1 - 150 + 150);
    EXPECT_LE(end.value("coins", 0), award1 - 150 + 249);
    EXPECT_EQ(end.value("sound", 0), 1);
    EXPECT_EQ(end.value("CurrentSkin", 0), 1);
}

} // namespace

namespace {

TEST_F(Launch, ThePrivacyChoicesAskTheConsentQuestionAgainAndTheAnswerCountsFromTheNextStart) {
    // First start: allowed. On the next, the main menu's settings ask the question again;
    // declining there stores the answer without leaving the menu or restarting the ads, and this
    // run's consent stays what it was at the start.
    int status = -1;
    run("press AdsManager/ConsentDialog/Card/Accept\nframes 2\n", &status);
    ASSERT_EQ(status, 0) << err();
    auto results = run("seconds 3\ndump scene\n"
                       "press Canvas/Mainmanu/Settings\nframes 2\npress Canvas/SettPanel/Card/AdChoices\nframes 2\n"
                       "dump active AdsManager/ConsentDialog\npress AdsManager/ConsentDialog/Card/Decline\nframes 2\n"
                       "dump active AdsManager/ConsentDialog\ndump scene\ndump prefs\n"
                       "dump static AdsPluginScript.userConsent\n",
                       &status);
    ASSERT_EQ(status, 0) << err();
    std::vector<Json> dumps;
    for (const Json& j : results)
        if (j["cmd"] == "dump") dumps.push_back(j);
    ASSERT_EQ(dumps.size(), 6u);
    ASSERT_EQ(dumps[0]["scene"], "Main Manu");
    EXPECT_TRUE(dumps[1]["active"].get<bool>()) << "the question is asked again";
    EXPECT_FALSE(dumps[2]["active"].get<bool>()) << "answered, it goes";
    EXPECT_EQ(dumps[3]["scene"], "Main Manu") << "no scene change";
    EXPECT_EQ(dumps[4]["prefs"].value("consent", -1), 0);
    EXPECT_EQ(dumps[5]["value"], true) << "this run keeps the answer it started with";
    // The next start reads the new answer, and asks nothing.
    results = run("dump active AdsManager/ConsentDialog\nframes 2\ndump static AdsPluginScript.userConsent\n", &status);
    ASSERT_EQ(status, 0) << err();
    ASSERT_GE(results.size(), 3u);
    EXPECT_FALSE(results[0]["active"].get<bool>());
    EXPECT_EQ(results[2]["value"], false);
}

} // namespace

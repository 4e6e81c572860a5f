// Steering as a player's thumb does it, through the window's pointer routing (`tap`, `drag`): a
// drag anywhere in the play area moves the runner from where the finger went down, and a
// steering drag that ends over the banner never opens the ad. The autoplayer, switched on by a
// script, finishes a level of turntable barriers whenever the script started play.
#include "tests/script_test.h"

#include <gtest/gtest.h>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;
using chainrunner::test::ScriptRun;

class Steering : public chainrunner::test::ScriptTest {
protected:
    // A returning player in level 1, playing (started as the start button does, without its ad
    // turn), with the level's bottom banner up.
    ScriptRun play(const std::string& then) {
        const ScriptRun seed = runScript("set GDPRShown 1\nset consent 1\n");
        EXPECT_EQ(seed.status, 0) << seed.err;
        return runScript("seconds 4\nload 1\nframes 5\ncall Managers/GameManager GameManager.StartGame_M\n"
                         "active Canvas/play off\nseconds 2\n" +
                         then);
    }
    static std::vector<Json> all(const ScriptRun& r, const std::string& cmd, const std::string& what = {}) {
        std::vector<Json> out;
        for (const Json& j : r.results)
            if (j.value("cmd", "") == cmd && (what.empty() || j.value("what", "") == what)) out.push_back(j);
        return out;
    }
};

TEST_F(Steering, ADragAnywhereInThePlayAreaSteersFromWhereTheFingerWentDown) {
    // Window pixels of the 540 x 960 window: half the canvas's.
    const ScriptRun r = play(R"(drag 100 400 230 400 0.5
frames 1
dump field Canvas/Gameplay/Steer Slider.value
dump position Player/Holder
drag 400 300 40 300 0.5
frames 1
dump field Canvas/Gameplay/Steer Slider.value
drag 60 600 100 600 0.2
frames 1
dump field Canvas/Gameplay/Steer Slider.value
slider Canvas/Gameplay/Steer 0.75
frames 1
dump field Canvas/Gameplay/Steer Slider.value
)");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto drags = all(r, "drag");
    ASSERT_EQ(drags.size(), 3u);
    for (const Json& d : drags) {
        EXPECT_EQ(d["took"], "ui") << d;
        EXPECT_EQ(d["object"], "Canvas/Gameplay/SteerArea") << d << ": far from the slider, on the play area";
    }
    const auto values = all(r, "dump", "field");
    ASSERT_EQ(values.size(), 4u);
    // 130 window pixels are 260 canvas pixels; the whole range of 5 takes 900.
    EXPECT_NEAR(values[0]["value"].get<double>(), 260.0 / 900.0 * 5.0, 1e-4) << "from 0, where it was";
    EXPECT_NEAR(r.last("dump", "position")["local"][0].get<double>(), values[0]["value"].get<double>(), 1e-4)
        << "the runner's holder follows the slider";
    EXPECT_DOUBLE_EQ(values[1]["value"].get<double>(), -2.5) << "a long drag stops at the slider's end";
    EXPECT_NEAR(values[2]["value"].get<double>(), -2.5 + 80.0 / 900.0 * 5.0, 1e-4)
        << "a new touch starts from where the runner is, not from where it lands";
    EXPECT_DOUBLE_EQ(values[3]["value"].get<double>(), 0.75) << "the slider command still sets it";
}

TEST_F(Steering, TheHintStaysUntilThePlayerSteersAndThenFades) {
    const ScriptRun r = play(R"(seconds 2
dump field Canvas/Gameplay/Hint SteerHint.m_shown
drag 100 400 200 400 0.2
seconds 1
dump field Canvas/Gameplay/Hint SteerHint.m_shown
dump field Canvas/Gameplay/Hint Text.color
)");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto values = all(r, "dump", "field");
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0]["value"], 1.0) << "4 s into play without steering, the hint still shows";
    EXPECT_EQ(values[1]["value"], 0.0);
    EXPECT_EQ(values[2]["value"][3], 0.0) << "the label is clear";
}

TEST_F(Steering, ASteeringDragThatEndsOverTheBannerIsNoBannerClick) {
    const ScriptRun r = play(R"(drag 270 500 270 940 0.3
frames 2
dump ads
drag 100 700 500 935 0.3
frames 2
dump ads
tap 270 935
frames 2
dump ads
)");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto drags = all(r, "drag");
    ASSERT_EQ(drags.size(), 2u);
    for (const Json& d : drags)
        EXPECT_EQ(d["took"], "ui") << d;
    const auto ads = all(r, "dump", "ads");
    ASSERT_EQ(ads.size(), 3u);
    EXPECT_TRUE(ads[0]["sdk"]["overlays"].empty()) << ads[0]["sdk"]["overlays"];
    EXPECT_TRUE(ads[1]["sdk"]["overlays"].empty()) << ads[1]["sdk"]["overlays"];
    // The banner is there all along: a touch that starts on it opens its landing page.
    EXPECT_EQ(r.last("tap")["took"], "ad");
    ASSERT_EQ(ads[2]["sdk"]["overlays"].size(), 1u);
    EXPECT_EQ(ads[2]["sdk"]["overlays"][0]["kind"], "landing");
}

} // namespace

namespace {

// The autoplayer switched on in a script once play has started, at whatever moment the script
// pressed start: level 17's turntable barriers stand elsewhere each time, and it finishes the
// level with cups still in the chain.
class AutoplayScenario : public chainrunner::test::ScriptTest {};

TEST_F(AutoplayScenario, LevelSeventeenFinishesFromAScriptStartedAtAnyMoment) {
    std::string script = "press AdsManager/ConsentDialog/Card/Accept\nframes 2\nads fill * off\n";
    const char* const waits[] = {"0", "0.25", "1.25", "1.75", "3.5", "4"};
    for (const char* wait : waits)
        script += std::string("load 17\nseconds ") + wait +
                  "\npress Canvas/play\nautoplay on\nseconds 60\ndump active Canvas/com\ndump field Player "
                  "IA.Cups\nautoplay off\n";
    const ScriptRun r = runScript(script);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Json> complete, chains;
    for (const Json& j : r.results) {
        if (j.value("what", "") == "active") complete.push_back(j);
        if (j.value("what", "") == "field") chains.push_back(j);
    }
    ASSERT_EQ(complete.size(), std::size(waits));
    ASSERT_EQ(chains.size(), std::size(waits));
    for (std::size_t i = 0; i < std::size(waits); ++i) {
        SCOPED_TRACE(std::string("started ") + waits[i] + " s after the load");
        EXPECT_EQ(complete[i]["active"], true) << "the level-complete panel is not up";
        EXPECT_FALSE(chains[i]["value"].empty());
    }
}

} // namespace

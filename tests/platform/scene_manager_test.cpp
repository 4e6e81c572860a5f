/*
 * Drives the scene manager without a world, so the tests play the part of the frame loop
 * themselves. A request is stored, takeRequest hands it out once, and the caller then reports the
 * outcome with switched or failed. Asynchronous loads come first through advanceAsync, which
 * receives the build's progress and queues the switch when the build is complete and activation is
 * allowed. A handle shared with the requester shows progress and outcome.
 */
#include "platform/log.h"
#include "platform/scene_manager.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace eng;

namespace {

// Two scenes have digits for names, so a lookup by name can be told from one by index. "Entry"
// takes index 0, which makes the name "1" and the index 1 meet in the same scene.
struct SceneManagerTest : ::testing::Test {
    void SetUp() override {
        eng::log().setEcho(false);
        eng::log().clear();
        scenes.setBuildList({SceneInfo{"Entry", -1, {}}, SceneInfo{"1", -1, {}}, SceneInfo{"2", -1, {}}});
    }
    SceneManager scenes{"/assets", eng::log()};
};

TEST_F(SceneManagerTest, BuildListGivesIndicesAndDefaultPaths) {
    ASSERT_EQ(scenes.buildList().size(), 3u);
    EXPECT_EQ(scenes.buildList()[2].buildIndex, 2);
    EXPECT_EQ(scenes.buildList()[1].path, std::filesystem::path("/assets/scenes/1.json"));
}

TEST_F(SceneManagerTest, RequestsByNameAndIndexAreSeparateAndUnknownOnesAreRefused) {
    EXPECT_FALSE(scenes.request("Missing"));
    EXPECT_TRUE(eng::log().contains("Scene 'Missing' couldn't be loaded"));
    EXPECT_FALSE(scenes.request(3));
    EXPECT_FALSE(scenes.request(-1));
    EXPECT_FALSE(scenes.pending());

    // "1" by name is the scene named "1" (index 1 here as well), index 2 is the scene "2".
    ASSERT_TRUE(scenes.request(2));
    ASSERT_TRUE(scenes.request("1")); // the later request wins
    // Taking the request removes it, so pending turns false and a second take gives nothing. The
    // active scene changes only when switched is called.
    auto sw = scenes.takeRequest();
    ASSERT_TRUE(sw);
    EXPECT_EQ(sw->target.name, "1");
    EXPECT_FALSE(sw->async);
    EXPECT_FALSE(scenes.pending());
    EXPECT_FALSE(scenes.takeRequest());
    scenes.switched(*sw);
    EXPECT_EQ(scenes.activeScene().name, "1");
}

TEST_F(SceneManagerTest, AsyncLoadShowsItsBuildProgressAndSwitchesInOnceBuilt) {
    auto h = scenes.requestAsync("2");
    ASSERT_FALSE(h->failed);
    for (float built : {0.25f, 0.5f, 1.0f}) {
        scenes.advanceAsync(built, false);
        // Building accounts for the first 0.9 of the bar: a build at 0.25 shows 0.225 and a
        // complete one 0.9. The rest is added when the scene has switched in.
        EXPECT_FLOAT_EQ(h->progress, 0.9f * built);
        EXPECT_FALSE(scenes.pending());
    }
    // The second argument says that the build is ready. Progress of 1.0 alone, as in the last
    // round of the loop, does not queue the switch.
    scenes.advanceAsync(1.0f, true);
    ASSERT_TRUE(scenes.pending());
    EXPECT_FALSE(h->isDone);
    auto sw = scenes.takeRequest();
    ASSERT_TRUE(sw && sw->async == h);
    scenes.switched(*sw);
    EXPECT_TRUE(h->isDone);
    EXPECT_FLOAT_EQ(h->progress, 1.0f);
    EXPECT_EQ(scenes.activeScene().name, "2");
}

TEST_F(SceneManagerTest, AsyncLoadHeldBackStopsShortAndAFailedBuildMarksItsHandle) {
    auto h = scenes.requestAsync("2");
    // While activation is held back a finished build waits at 0.9. Setting the flag again is not
    // enough by itself: the next advanceAsync call queues the switch.
    h->allowSceneActivation = false;
    for (int i = 0; i < 3; ++i)
        scenes.advanceAsync(1.0f, true);
    EXPECT_FLOAT_EQ(h->progress, 0.9f);
    EXPECT_FALSE(scenes.pending());
    h->allowSceneActivation = true;
    scenes.advanceAsync(1.0f, true);
    auto sw = scenes.takeRequest();
    ASSERT_TRUE(sw);
    // failed covers a switch that was already taken, and so works on the request alone.
    // asyncFailed, further down, covers a load that is still being built and is held by the
    // manager.
    SceneManager::failed(*sw);
    EXPECT_TRUE(h->failed);
    EXPECT_FALSE(h->isDone);
    EXPECT_TRUE(scenes.activeScene().name.empty());

    auto bad = scenes.requestAsync("2");
    scenes.asyncFailed();
    EXPECT_TRUE(bad->failed);
    EXPECT_FALSE(scenes.asyncLoad());
    // An unknown name still yields a handle, already marked as failed, so callers can read it
    // without a null check.
    EXPECT_TRUE(scenes.requestAsync("nope")->failed);
}

TEST_F(SceneManagerTest, ASynchronousRequestSettlesAPendingAsyncLoadWhichNeverSwitchesIn) {
    auto h = scenes.requestAsync("2");
    scenes.advanceAsync(0.5f, false);
    ASSERT_TRUE(scenes.request("Entry"));
    // Settled means marked done although its scene is not switched in, so isDone does not prove
    // that the requested scene became active.
    EXPECT_TRUE(h->isDone);
    EXPECT_FALSE(scenes.asyncLoad());
    auto sw = scenes.takeRequest();
    ASSERT_TRUE(sw);
    EXPECT_EQ(sw->target.name, "Entry");
    EXPECT_FALSE(sw->async);
    for (int i = 0; i < 5; ++i)
        scenes.advanceAsync(1.0f, true);
    EXPECT_FALSE(scenes.pending());
}

TEST_F(SceneManagerTest, ABadBuildListFileLeavesTheListAsItWas) {
    // The process id keeps test runs that happen side by side out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("scene_manager_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::pair<const char*, const char*> cases[] = {
        {"not json", "expected {\"scenes\""},
        {"[\"1\"]", "expected {\"scenes\""},
        {"{\"scenes\": \"1\"}", "expected {\"scenes\""},
        {"{\"scenes\": [\"1\", 2]}", "scene names must be text"},
    };
    for (const auto& [text, message] : cases) {
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before loadBuildList opens the file.
        std::ofstream(dir / "build.json") << text;
        std::string error;
        EXPECT_FALSE(scenes.loadBuildList(dir / "build.json", &error)) << text;
        EXPECT_NE(error.find(message), std::string::npos) << text << ": " << error;
        // The last case fails on its second name, after a valid first one, so the list may be
        // replaced only once the whole file has been checked.
        EXPECT_EQ(scenes.buildList().size(), 3u);
    }
    std::string error;
    EXPECT_FALSE(scenes.loadBuildList(dir / "missing.json", &error));
    std::ofstream(dir / "build.json") << R"({"scenes": ["A", "B"]})";
    ASSERT_TRUE(scenes.loadBuildList(dir / "build.json", &error)) << error;
    EXPECT_EQ(scenes.buildList()[1].name, "B");
    std::filesystem::remove_all(dir);
}

} // namespace

/*
 * Feeds scene text and scene files to the loader and checks what reaches the world, what stays out
 * of it and what message a failure leaves. Text goes through SceneLoader::loadText into a
 * StagedScene, whose objects join the world on adopt. Files go through the world, either at once
 * with loadSceneNow or as a queued request that a later frame carries out. Asynchronous loads are
 * built a few objects a frame and report through a handle; one test steps a SceneBuild by hand.
 * Recorder components write to a shared trace and messages go to a shared log, so the fixture
 * empties both before each test body.
 */
#include "platform/log.h"
#include "platform/scene_loader.h"
#include "platform/spline.h"
#include "platform/ui.h"
#include "tests/platform/test_components.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace eng;
using eng::test::Recorder;
using eng::test::trace;

namespace {

// The world is a member, so it is constructed before SetUp runs and each test gets a fresh one.
// The trace and the log outlive it, which is why they have to be cleared by hand.
struct SceneLoaderTest : ::testing::Test {
    void SetUp() override {
        eng::log().setEcho(false);
        eng::log().clear();
        trace().clear();
        // Types must be registered before a scene is read, because a component whose type name is
        // unknown makes the load fail.
        test::registerTestTypes();
        // Both entries carry index -1 and no path. setBuildList numbers them by position and
        // derives the path from the name, so "basic" becomes index 0 and points at
        // scenes/basic.json under the data folder.
        world.scenes().setBuildList({SceneInfo{"basic", -1, {}}, SceneInfo{"missing", -1, {}}});
    }
    World world{CHAINRUNNER_TEST_DATA};

    // Loads text that must fail and hands back the message for the caller to match. It also checks
    // that a failed load leaves the staged scene empty, so half-built objects do not linger after
    // an error deep in the text.
    std::string loadError(const std::string& text) {
        StagedScene staged;
        std::string error;
        EXPECT_FALSE(SceneLoader::loadText(world, text, "t.json", staged, &error));
        EXPECT_TRUE(staged.empty());
        return error;
    }
};

TEST_F(SceneLoaderTest, LoadsObjectsReferencesTemplatesOverridesAndEventLists) {
    // ASSERT ends the test here on failure, since the lines below dereference what they look up.
    // The streamed log line is evaluated only when the check fails, so an empty log does no harm
    // on success.
    ASSERT_TRUE(world.loadSceneNow(world.scenes().buildList()[0])) << eng::log().lines().back();
    EXPECT_EQ(world.scenes().activeScene().name, "basic");
    EXPECT_EQ(world.scenes().activeScene().buildIndex, 0);
    GameObject* root = world.findPath("Root");
    ASSERT_TRUE(root);
    // Measuring the distance to the expected point covers the three axes with one tolerance.
    EXPECT_NEAR(glm::distance(root->transform().position(), glm::vec3(1, 2, 3)), 0.0f, 1e-5);
    EXPECT_EQ(world.findPath("Root/Child")->tag(), "Cup");
    // The inactive object is not created yet.
    EXPECT_EQ(std::count(trace().begin(), trace().end(), "sleeping.awake"), 0);
    GameObject* crate = world.findPath("Crate1");
    ASSERT_TRUE(crate);
    EXPECT_EQ(crate->tag(), "Crate");
    EXPECT_TRUE(world.findPath("Crate1/Lid")->activeSelf());
    // The label's text comes from the scene's override and not from the template that Crate1 is
    // made from.
    EXPECT_EQ(world.findPath("Crate1/Label")->getComponent<Text>()->text, "overridden");
    // An object refers to one further down the file.
    EXPECT_EQ(world.findPath("Follower")->getComponent<SplineFollower>()->spline.get(),
              world.findPath("Path")->getComponent<SplinePath>());
    // Event lists call their listeners in order.
    root->getComponent<Button>()->onClick.invoke();
    EXPECT_EQ(world.findPath("Root/Child")->getComponent<Recorder>()->hits, 1);
    // The text after the colon is the argument stored with the listener, so this shows that the
    // value from the file arrives along with the call.
    EXPECT_EQ(trace().back(), "child.Mark:hello");
}

TEST_F(SceneLoaderTest, BadFilesFailWithOneMessageNamingFileAndObjectAndKeepTheScene) {
    ASSERT_TRUE(world.loadSceneNow(world.scenes().buildList()[0]));
    // expect is a fragment that must occur somewhere in the message, so wording around it may
    // change freely. Numeric cases sit just past a limit where they can: 2147483648 is one more
    // than the largest 32-bit integer and -2147483649 one less than the smallest. 1e39 fits a
    // double but not a float, whose maximum is about 3.4e38, while 1e999 fits neither and is
    // already refused as JSON.
    struct Case {
        const char* text;
        const char* expect;
    } cases[] = {
        {"{", "t.json: not valid JSON"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Nope"}]}]})",
         "object 'A', component Nope: unknown component type 'Nope'"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Recorder", "lable": 1}]}]})", "unknown field 'lable'"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Recorder", "label": 3}]}]})",
         "field 'label': expected text"},
        {R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"type": "SplineFollower", "spline": "@Nowhere"}]}]}]})",
         "object 'A/B'"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Button", "onClick": [{"target": "@A", "op": "Missing"}]}]}]})",
         "no operation 'Missing'"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Recorder"}, {"type": "Button", "onClick": [{"target": "@A", "op": "Mark", "arg": 5}]}]}]})",
         "takes text"},
        {R"({"objects": [{"template": "nothere", "name": "X"}]})", "template 'nothere' not found"},
        {R"({"objects": [{"template": "../secret", "name": "X"}]})", "may hold only"},
        {R"({"objects": [{"template": "loop", "name": "X"}]})", "contains itself"},
        {R"({"objects": [{"name": "A", "colour": 1}]})", "unknown key 'colour'"},
        {R"({"objects": [{"name": "A", "position": [1, 2]}]})", "expected an array of 3 numbers"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Slider", "minValue": 1e999}]}]})", "not valid JSON"},
        {R"([1, 2])", "the file must hold a JSON object"},
        // Numbers are checked against their declared type, and sizes against their bounds.
        {R"({"objects": [{"name": "A", "components": [{"type": "Canvas", "sortOrder": 18446744073709551615}]}]})",
         "field 'sortOrder': whole number 18446744073709551615 out of the 32-bit range"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Canvas", "sortOrder": 2147483648}]}]})",
         "out of the 32-bit range"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Canvas", "sortOrder": -2147483649}]}]})",
         "out of the 32-bit range"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Slider", "maxValue": 1e39}]}]})",
         "field 'maxValue': number 1e+39 out of the range of a 32-bit float"},
        {R"({"objects": [{"name": "A", "position": [0, -1e300, 0]}]})", "out of the range of a 32-bit float"},
        {R"({"objects": [{"name": "A", "components": [{"type": "ParticleBurst", "count": 2147483647}]}]})",
         "object 'A', component ParticleBurst, field 'count': value 2147483647 out of the allowed range 0 to 10000"},
        {R"({"objects": [{"name": "A", "components": [{"type": "ParticleBurst", "count": -1}]}]})",
         "out of the allowed range"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Text", "fontSize": 0}]}]})",
         "field 'fontSize': value 0 out of the allowed range"},
    };
    // The cases share one world, which works because loadText builds into a staged scene of its
    // own and leaves the world's active scene alone.
    for (const auto& c : cases) {
        const std::string e = loadError(c.text);
        EXPECT_NE(e.find(c.expect), std::string::npos) << c.text << "\n  gave: " << e;
    }
    std::string points;
    // The bound is inclusive, so the loop writes kMaxPoints + 1 points, from 0 to 10000, which
    // makes the 10001 in the expected message. The comma goes in front of each point but the
    // first, because JSON allows no trailing one.
    for (int i = 0; i <= SplinePath::kMaxPoints; ++i)
        points += std::string(i ? "," : "") + "[0,0," + std::to_string(i) + "]";
    EXPECT_NE(
        loadError(R"({"objects": [{"name": "P", "components": [{"type": "SplinePath", "points": [)" + points + "]}]}]}")
            .find("field 'points': count 10001 out of the allowed range 0 to 10000"),
        std::string::npos);
    // The bounds themselves load.
    StagedScene staged;
    std::string error;
    // -2147483648 is the smallest 32-bit integer, one step inside the value refused above, and
    // 10000 is the top of the range for count. Together they show that the limits are inclusive.
    EXPECT_TRUE(SceneLoader::loadText(world, R"({"objects": [{"name": "A", "components": [
        {"type": "ParticleBurst", "count": 10000}, {"type": "Canvas", "sortOrder": -2147483648}]}]})",
                                      "ok.json", staged, &error))
        << error;
    // Drops the objects just staged, so that the loads below start from an empty staged scene.
    staged.clear();
    // Something that is not a regular file fails at once instead of being read for ever.
    EXPECT_FALSE(SceneLoader::load(world, "/dev/zero", staged, &error));
    // Reading /dev/zero yields bytes without end, so the file type has to be checked before the
    // content is read.
    EXPECT_NE(error.find("/dev/zero: is not a regular file"), std::string::npos) << error;
    EXPECT_FALSE(SceneLoader::load(world, CHAINRUNNER_TEST_DATA, staged, &error));
    EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
    // A failed switch in the frame loop keeps the current scene.
    world.scenes().requestFile(std::string(CHAINRUNNER_TEST_DATA) + "/scenes/absent.json");
    // requestFile only queues the switch. This frame tries it, and the failure ends up in the log
    // instead of in a return value.
    world.frame(1.0 / 60.0);
    EXPECT_EQ(world.scenes().activeScene().name, "basic");
    EXPECT_TRUE(world.findPath("Root"));
    EXPECT_TRUE(eng::log().contains("absent.json: file not found"));
}

TEST_F(SceneLoaderTest, SceneSwitchTearsDownTheOldSceneAndKeepsPersistentObjects) {
    ASSERT_TRUE(world.loadSceneNow(world.scenes().buildList()[0]));
    GameObject* kept = world.createObject("Kept");
    world.dontDestroyOnLoad(kept);
    // A Ref tests false once its object is gone, so it can be checked after the switch, where a
    // plain pointer would dangle. Looking up "Root" again would not do, as the new scene has an
    // object of that name too.
    Ref<GameObject> oldRoot = world.findPath("Root");
    ASSERT_TRUE(world.scenes().request("basic"));
    EXPECT_TRUE(oldRoot) << "a synchronous load happens at the start of the next frame";
    world.frame(1.0 / 60.0);
    EXPECT_FALSE(oldRoot);
    EXPECT_TRUE(world.findPath("Root"));
    EXPECT_TRUE(world.findPath("Kept"));
    EXPECT_FALSE(world.scenes().request("no such scene"));
    // The build list has two entries, so 1 is the last valid index. A refused request returns
    // false and queues nothing.
    EXPECT_FALSE(world.scenes().request(7));
}

TEST_F(SceneLoaderTest, AsyncLoadReportsProgressAndActivatesAfterFinishing) {
    auto op = world.scenes().requestAsync("basic");
    float last = 0;
    int frames = 0;
    // The frame limit turns a load that never finishes into a failed check instead of a test that
    // hangs.
    while (!op->isDone && frames < 20) {
        world.frame(1.0 / 60.0);
        EXPECT_GE(op->progress, last);
        last = op->progress;
        ++frames;
    }
    EXPECT_TRUE(op->isDone);
    EXPECT_FLOAT_EQ(op->progress, 1.0f);
    // Finishing in a single frame would mean the work was done synchronously.
    EXPECT_GT(frames, 1);
    EXPECT_EQ(world.scenes().activeScene().name, "basic");
}

TEST_F(SceneLoaderTest, ASynchronousLoadSettlesAPendingAsynchronousOne) {
    ASSERT_TRUE(world.loadSceneNow(world.scenes().buildList()[0]));
    GameObject* marker = world.createObject("Marker");
    (void)marker;
    auto op = world.scenes().requestAsync("basic");
    world.frame(1.0 / 60.0);
    // The load must still be pending here, or the request below would have nothing to settle.
    ASSERT_FALSE(op->isDone);
    // Both loads read the same file, so the name cannot tell which one won. A scene requested by
    // file has build index -1 while the build list entry has 0, and the check after the loop
    // relies on that. The handle is done as soon as the request is made, without a frame in
    // between.
    world.scenes().requestFile(std::string(CHAINRUNNER_TEST_DATA) + "/scenes/basic.json");
    EXPECT_TRUE(op->isDone);
    for (int i = 0; i < 10; ++i)
        world.frame(1.0 / 60.0);
    // The synchronous load's scene stays: no later switch from the settled asynchronous load.
    EXPECT_EQ(world.scenes().activeScene().buildIndex, -1);
    EXPECT_FALSE(world.scenes().pending());
}

TEST_F(SceneLoaderTest, StagedObjectsBelongToTheStagedSceneUntilAdopted) {
    const std::string text =
        R"({"objects": [{"name": "A", "components": [{"type": "Recorder"}], "children": [{"name": "B"}]}]})";
    StagedScene staged;
    std::string error;
    ASSERT_TRUE(SceneLoader::loadText(world, text, "t.json", staged, &error)) << error;
    // Staged objects form a flat list with parents ahead of their children: A is at index 0 and B,
    // though nested in the text, at index 1.
    ASSERT_EQ(staged.objects.size(), 2u);
    const Ref<GameObject> child = staged.objects[1].get();
    staged.clear(); // never adopted: deleted, no creation step ran
    EXPECT_FALSE(child);
    EXPECT_TRUE(trace().empty());

    ASSERT_TRUE(SceneLoader::loadText(world, text, "t.json", staged, &error)) << error;
    // Adopting empties the staged scene and runs the creation steps that staging held back. The
    // text sets no label, so the trace shows the Recorder's default "r"; B has no component and
    // adds no entry.
    world.adopt(std::move(staged));
    EXPECT_TRUE(staged.empty());
    ASSERT_TRUE(world.findPath("A/B"));
    EXPECT_EQ(trace(), (std::vector<std::string>{"r.awake", "r.enable"}));
}

// Every object path of the scene, in creation order.
std::vector<std::string> objectPaths(const World& w) {
    std::vector<std::string> out;
    // Comparing two of these lists checks names, nesting and order at once, as a path spells out
    // the parents.
    for (GameObject* o : w.objects())
        out.push_back(o->path());
    return out;
}

TEST_F(SceneLoaderTest, AnAsynchronousLoadIsBuiltInSlicesAcrossFramesAndGivesTheSameScene) {
    ASSERT_TRUE(world.loadSceneNow(world.scenes().buildList()[0]));
    const std::vector<std::string> direct = objectPaths(world);
    ASSERT_GT(direct.size(), 4u);
    world.asyncSliceObjects = 2;
    // Loads the same file under another name, so that the active scene's name tells the old scene
    // from the one being built.
    ASSERT_TRUE(world.loadSceneNow(SceneInfo{"first", -1, std::string(CHAINRUNNER_TEST_DATA) + "/scenes/basic.json"}));
    auto op = world.scenes().requestAsync("basic");
    std::vector<float> seen;
    int frames = 0;
    while (!op->isDone && frames < 200) {
        world.frame(1.0 / 60);
        seen.push_back(op->progress);
        if (!op->isDone) {
            EXPECT_EQ(world.scenes().activeScene().name, "first") << "the old scene runs on meanwhile";
        }
        ++frames;
    }
    ASSERT_TRUE(op->isDone);
    // The division rounds down: seven objects at two a frame need four frames, and the check asks
    // for at least three.
    EXPECT_GE(frames, static_cast<int>(direct.size()) / 2) << "two objects a frame";
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // Half way through the frames the progress must lie strictly between nothing and 0.9, the
    // value shown when building is complete but the switch has not happened. A jump from 0
    // straight to the end would fail here.
    EXPECT_GT(seen[seen.size() / 2], 0.0f);
    EXPECT_LT(seen[seen.size() / 2], 0.9f);
    EXPECT_EQ(world.scenes().activeScene().name, "basic");
    EXPECT_EQ(objectPaths(world), direct);
}

TEST_F(SceneLoaderTest, ABadFileFailsItsAsynchronousLoadAndTheSceneStays) {
    ASSERT_TRUE(world.loadSceneNow(world.scenes().buildList()[0]));
    // The name is in the build list, so the request itself is accepted and the failure comes while
    // frames run. Such a handle ends with failed set and isDone still false, so code that waits on
    // isDone alone would wait for ever.
    auto op = world.scenes().requestAsync("missing");
    for (int i = 0; i < 10; ++i)
        world.frame(1.0 / 60);
    EXPECT_TRUE(op->failed);
    EXPECT_FALSE(op->isDone);
    EXPECT_EQ(world.scenes().activeScene().name, "basic");
    EXPECT_NE(eng::log().lines().back().find("scene load failed"), std::string::npos);
}

TEST_F(SceneLoaderTest, AnAbandonedSlicedBuildFreesWhatItBuilt) {
    // The three blocks below each end a build at a different stage, and the world's object count
    // must come out unchanged after them.
    const std::size_t before = world.objects().size();
    {
        SceneBuild build(world, std::string(CHAINRUNNER_TEST_DATA) + "/scenes/basic.json");
        // step takes the number of objects it may build and returns false while work remains. With
        // a budget of one the build is certain to stop part way.
        EXPECT_FALSE(build.step(1));
        EXPECT_GT(build.progress(), 0.0f);
        EXPECT_LT(build.progress(), 1.0f);
    } // cancelled mid-build: the build thread unwinds and every staged object is freed
    {
        SceneBuild build(world, std::string(CHAINRUNNER_TEST_DATA) + "/scenes/basic.json");
        while (!build.step(1000)) {
        }
        // step returning true means only that the build has ended; ok tells whether it succeeded.
        EXPECT_TRUE(build.ok());
    }                                                                                       // finished but never taken
    { SceneBuild never(world, std::string(CHAINRUNNER_TEST_DATA) + "/scenes/basic.json"); } // never stepped
    EXPECT_EQ(world.objects().size(), before);
}

} // namespace

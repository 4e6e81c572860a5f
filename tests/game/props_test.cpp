// The track props on objects built in code: the pulsing cube's timing, the ring's one-time
// reveal, the spinning axes, the scrolling texture, the repeated scale passes and the
// enable/disable relay.
#include "game/cube_moving.h"
#include "game/game_types.h"
#include "game/hardlepieces.h"
#include "game/on_enable_disable_script.h"
#include "game/ring_selected.h"
#include "game/rotation.h"
#include "game/stack.h"
#include "game/waterfall.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/render_components.h"
#include "platform/scene_loader.h"
#include "platform/tween.h"
#include "platform/ui.h"
#include "platform/world.h"
#include "tests/game/game_test.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace chainrunner::test {
namespace {

// Each test builds its props in a world of its own, steps that world by hand in sixtieth-second
// frames, and reads the result back from transforms, materials, tweens or event lists. Contacts
// are produced either by calling a prop's trigger handler directly or by moving colliders together
// and waiting for a physics step. A prop gets at least one frame before its effect is checked, and
// time scale 0 serves to show that motion follows game time and not the number of frames. The last
// test builds the same props from scene text instead, to cover their fields and references.
constexpr double kFrame = 1.0 / 60.0;

// The tolerance is absolute and per component; the default absorbs float rounding in products such
// as 2 x 1.19.
bool near(glm::vec3 a, glm::vec3 b, float tol = 1e-4f) {
    return std::abs(a.x - b.x) <= tol && std::abs(a.y - b.y) <= tol && std::abs(a.z - b.z) <= tol;
}

class PropsTest : public chainrunner::test::GameTest {
protected:
    void frames(int n, double dt = kFrame) {
        for (int i = 0; i < n; ++i)
            w.frame(dt);
    }
    // Runs whole frames, so it may overshoot by part of one; the 1e-9 slack stops accumulated
    // rounding from adding an extra frame. It needs a running clock: at time scale 0 the loop
    // would not end, which is why the tests use frames() there.
    void runFor(double seconds) {
        const double end = w.time().gameTime + seconds;
        while (w.time().gameTime < end - 1e-9)
            w.frame(kFrame);
    }
    // A frame need not contain a physics step, so this draws frames until the fixed clock has
    // moved. Like runFor, it needs a nonzero time scale.
    void stepPhysics() {
        const double before = w.time().fixedTime;
        while (w.time().fixedTime == before)
            w.frame(kFrame);
    }
    // The default place, 500 units out, keeps the new collider clear of props at the origin until
    // a test moves it there.
    eng::Collider* collider(const std::string& name, const std::string& tag, glm::vec3 pos = {0, 0, 500}) {
        eng::GameObject* o = w.createObject(name);
        o->setTag(tag);
        o->transform().setPosition(pos);
        return o->addComponent<eng::BoxCollider>();
    }

    eng::World w{CHAINRUNNER_ASSET_DIR};
};

TEST_F(PropsTest, CubeBumpsUpStaysTenSecondsDropsBackAndBumpsAgain) {
    eng::GameObject* cube = w.createObject("Cube");
    cube->transform().setLocalScale({1, 2, 1});
    auto* c = cube->addComponent<CubeMoving>();
    // The component gets its first frame before its handler is called by hand.
    frames(1);
    c->onTriggerEnter(*collider("Player", "Player"));
    EXPECT_EQ(w.tweens().active(), 0u) << "only \"Money\" bumps the cube";

    const glm::vec3 base{1, 2, 1}, up{1.19f, 2.38f, 1.19f};
    c->onTriggerEnter(*collider("Money", "Money"));
    const double t0 = w.time().gameTime;
    double firstUp = -1, back = -1, upAgain = -1;
    bool stayedUp = true;
    // The loop outlasts the second rise, due at about 10.3 s, with room for the tolerance allowed
    // below.
    while (w.time().gameTime - t0 < 10.6) {
        w.frame(kFrame);
        const double t = w.time().gameTime - t0;
        const glm::vec3 s = cube->transform().localScale();
        // The three times latch in order, each waiting for the one before, with -1 meaning not
        // seen yet. A moment that never comes stays -1 and fails its check.
        if (firstUp < 0 && near(s, up)) firstUp = t;
        // The hold is judged only before 10.0 s, since the drop may begin from then on.
        if (firstUp >= 0 && back < 0 && t < 10.0 && !near(s, up)) stayedUp = false;
        if (firstUp >= 0 && back < 0 && t > 10.0 && near(s, base)) back = t;
        if (back >= 0 && upAgain < 0 && near(s, up)) upAgain = t;
    }
    // Changes are seen only at frame ends, and each further stage may start a frame late, so the
    // allowance grows from one frame to three.
    const double frame = kFrame + 1e-6;
    EXPECT_NEAR(firstUp, 0.1, frame);
    EXPECT_TRUE(stayedUp);
    EXPECT_NEAR(back, 10.2, 2 * frame);
    EXPECT_NEAR(upAgain, 10.3, 3 * frame);
}

TEST_F(PropsTest, ASecondMoneyContactBumpsFromTheScaleOfThatMoment) {
    eng::GameObject* cube = w.createObject("Cube");
    cube->transform().setLocalScale({1, 2, 1});
    auto* c = cube->addComponent<CubeMoving>();
    eng::Collider* money = collider("Money", "Money");
    frames(1);
    c->onTriggerEnter(*money);
    // Longer than the 0.1 s rise, so the first bump has finished before the second contact reads
    // the scale.
    runFor(0.2);
    c->onTriggerEnter(*money);
    runFor(0.2);
    // The bumps multiply: y goes 2, then 2.38, then 2.8322. Both waits end long before the
    // ten-second hold does, so no drop interferes.
    EXPECT_TRUE(near(cube->transform().localScale(), glm::vec3(1, 2, 1) * 1.19f * 1.19f))
        << cube->transform().localScale().y;
}

TEST_F(PropsTest, RingRevealsItsDiamondsOnceForTheFirstCup) {
    eng::GameObject* ring = w.createObject("Ring");
    auto* anim = ring->addComponent<eng::Animator>();
    // Starts switched off so that the reveal has something visible to change.
    anim->setEnabled(false);
    auto* box = ring->addComponent<eng::BoxCollider>();
    box->isTrigger = true;
    auto* r = ring->addComponent<RingSelected>();
    std::vector<eng::GameObject*> diamonds;
    for (int i = 0; i < 5; ++i) {
        diamonds.push_back(w.createObject("Diamond" + std::to_string(i), &ring->transform()));
        diamonds.back()->setActive(false);
    }
    r->diamond = diamonds[0];
    r->diamond2 = diamonds[1];
    r->diamond3 = diamonds[2];
    r->diamond4 = diamonds[3];
    r->diamond5 = diamonds[4];
    eng::Collider* player = collider("Runner", "Player");
    eng::Collider* cup1 = collider("Cup1", "Cup");
    eng::Collider* cup2 = collider("Cup2", "Cup", {0, 0, 600});

    // An object with another tag goes first and must leave the ring untouched.
    player->transform().setPosition({0, 0, 0});
    stepPhysics();
    EXPECT_FALSE(anim->enabled());
    for (auto* d : diamonds)
        EXPECT_FALSE(d->activeSelf());

    cup1->transform().setPosition({0, 0, 0});
    stepPhysics();
    EXPECT_TRUE(anim->enabled());
    for (auto* d : diamonds)
        EXPECT_TRUE(d->activeSelf());
    EXPECT_FALSE(box->enabled());

    // One diamond is hidden again as a probe: a second reveal would switch it back on.
    diamonds[1]->setActive(false);
    cup2->transform().setPosition({0, 0, 0});
    stepPhysics();
    EXPECT_FALSE(diamonds[1]->activeSelf()) << "the ring reacts once";
}

TEST_F(PropsTest, RotationTurnsAboutItsOwnUpForwardAndLeftAxesInThatOrder) {
    const glm::vec3 up{0, 1, 0}, forward{0, 0, 1}, left{-1, 0, 0};
    auto turn = [](float deg, glm::vec3 axis) { return glm::angleAxis(glm::radians(deg), axis); };
    // The expected turn is what speed x frames x dt gives for each axis, combined in the order
    // applied.
    struct Case {
        float speed, speed1, roller;
        int frames;
        double dt;
        glm::quat expected;
    };
    // The single-axis cases reach 90 degrees as 90 x 60 / 60. The two-axis cases take 360 x 0.25 =
    // 90 degrees in one step, because many small steps would interleave the axes and hide their
    // order. In a product, the right-hand turn is about the axes already turned by the left-hand
    // one.
    const Case cases[] = {
        {90, 0, 0, 60, kFrame, turn(90, up)}, // a quarter turn per second
        {0, 90, 0, 60, kFrame, turn(90, forward)},
        {0, 0, 90, 60, kFrame, turn(90, left)},
        {360, 360, 0, 1, 0.25, turn(90, up) * turn(90, forward)}, // up first, then the new forward
        {0, 360, 360, 1, 0.25, turn(90, forward) * turn(90, left)},
    };
    int n = 0;
    for (const Case& k : cases) {
        eng::GameObject* o = w.createObject("Spinner" + std::to_string(n++));
        auto* r = o->addComponent<Rotation>();
        r->speed = k.speed;
        r->speed1 = k.speed1;
        r->roller = k.roller;
        frames(1, 0); // first-active step, no time
        frames(k.frames, k.dt);
        // A quaternion and its negative are the same rotation, hence the absolute value. The dot
        // is the cosine of half the angle between them, so 1e-5 allows about half a degree.
        EXPECT_GT(std::abs(glm::dot(o->transform().localRotation(), k.expected)), 1 - 1e-5f) << "case " << n;
        // Finished spinners are switched off so that later cases step only their own.
        o->setActive(false);
    }

    // Game time stands still at time scale 0, and so does the spin.
    eng::GameObject* o = w.createObject("Still");
    o->addComponent<Rotation>()->speed = 90;
    w.setTimeScale(0);
    frames(30);
    // The identity, w first. With time running, these 30 frames would have turned it 45 degrees
    // and brought the dot down to about 0.92.
    EXPECT_GT(std::abs(glm::dot(o->transform().localRotation(), glm::quat(1, 0, 0, 0))), 1 - 1e-6f);
}

TEST_F(PropsTest, WaterfallScrollsItsOwnMaterialFromItsOffsetPerPhysicsStep) {
    // Two renderers share this material, so a scroll written to the shared copy would show up on
    // the other object.
    auto shared = std::make_shared<eng::Material>();
    shared->mainTextureOffset = {0.25f, 0.5f};
    eng::GameObject* fall = w.createObject("Waterfall");
    fall->addComponent<eng::MeshRenderer>()->sharedMaterial = shared;
    auto* wf = fall->addComponent<waterfall>();
    EXPECT_FLOAT_EQ(wf->speedX, 0.1f);
    EXPECT_FLOAT_EQ(wf->speedY, 0.1f);
    eng::GameObject* other = w.createObject("SameMaterial");
    auto* otherRenderer = other->addComponent<eng::MeshRenderer>();
    otherRenderer->sharedMaterial = shared;

    runFor(1.0);
    // Expected travel comes from the physics time actually run, not from the second requested,
    // since physics advances in whole steps and may trail game time.
    const float moved = 0.1f * static_cast<float>(w.time().fixedTime); // every physics step counted
    EXPECT_NEAR(w.time().fixedTime, 1.0, 0.021);
    // Held by value, so the paused check at the end compares with the offset from before the
    // pause.
    const glm::vec2 offset = fall->getComponent<eng::MeshRenderer>()->currentMaterial().mainTextureOffset;
    EXPECT_NEAR(offset.x, 0.25f + moved, 1e-4f);
    EXPECT_NEAR(offset.y, 0.5f + moved, 1e-4f);
    EXPECT_EQ(otherRenderer->currentMaterial().mainTextureOffset, glm::vec2(0.25f, 0.5f));
    EXPECT_EQ(shared->mainTextureOffset, glm::vec2(0.25f, 0.5f));

    w.setTimeScale(0);
    frames(30);
    EXPECT_EQ(fall->getComponent<eng::MeshRenderer>()->currentMaterial().mainTextureOffset, offset);
}

TEST_F(PropsTest, StackRecordsItsStartScaleAndRepeatsPassesWhileReptable) {
    eng::GameObject* o = w.createObject("Stack");
    o->transform().setLocalScale({1, 1, 1});
    auto* s = o->addComponent<stack>();
    s->speed = 990;
    s->duration = 0.5f; // a pass lasts 990 x 0.5 / 990 = 0.5 s
    s->MaxSacale = {2, 3, 4};
    s->reptable = true;
    frames(1);
    EXPECT_EQ(s->startScale(), glm::vec3(1, 1, 1));
    // One frame is enough for the scale to reach MaxSacale, while startScale() keeps the value
    // from before the pass.
    EXPECT_EQ(o->transform().localScale(), glm::vec3(2, 3, 4));

    runFor(0.7); // inside the second pass
    // Overwriting the scale shows whether a pass is still running: a live one puts MaxSacale back
    // on the next frame. The clock is then near 0.72 s, and the second pass spans 0.5 to 1.0 s.
    o->transform().setLocalScale({9, 9, 9});
    frames(1);
    EXPECT_EQ(o->transform().localScale(), glm::vec3(2, 3, 4)) << "passes repeat";

    runFor(0.6); // inside the third pass; the sequence ends with it
    // Cleared at about 1.33 s, in the pass that ends at 1.5 s. The next wait goes on to about 1.73
    // s, so the foreign scale must then survive.
    s->reptable = false;
    runFor(0.4);
    o->transform().setLocalScale({9, 9, 9});
    frames(10);
    EXPECT_EQ(o->transform().localScale(), glm::vec3(9, 9, 9));
}

TEST_F(PropsTest, StackWithoutReptableOnlyRecordsAndASwitchedOffStackNeverRestarts) {
    eng::GameObject* still = w.createObject("Still");
    still->transform().setLocalScale({1, 2, 3});
    auto* s = still->addComponent<stack>();
    s->MaxSacale = {5, 5, 5};
    s->speed = 1;
    s->duration = 1;
    // reptable is left at its default here, and the scale must stay as it was.
    frames(2);
    EXPECT_EQ(s->startScale(), glm::vec3(1, 2, 3));
    EXPECT_EQ(still->transform().localScale(), glm::vec3(1, 2, 3));

    eng::GameObject* off = w.createObject("Off");
    auto* t = off->addComponent<stack>();
    t->MaxSacale = {5, 5, 5};
    t->speed = 1;
    t->duration = 1;
    t->reptable = true;
    frames(2);
    // Off and on again with no frame between: the running pass must end, and coming back must not
    // begin another.
    off->setActive(false);
    off->setActive(true);
    off->transform().setLocalScale({9, 9, 9});
    frames(10);
    EXPECT_EQ(off->transform().localScale(), glm::vec3(9, 9, 9));
}

TEST_F(PropsTest, EnableAndDisableOfTheObjectRaiseTheirListsInOrder) {
    std::vector<std::string> raised;
    eng::GameObject* o = w.createObject("Relay");
    // Inactive while the component and its listeners are added, so that the first activation is
    // the first event recorded.
    o->setActive(false);
    auto* relay = o->addComponent<OnEnableDisableScript>();
    relay->onEnableEvent.addListener([&] { raised.push_back("enable"); });
    relay->onEnableEvent.addListener([&] { raised.push_back("enable2"); });
    relay->onDisableEvent.addListener([&] { raised.push_back("disable"); });

    o->setActive(true);
    o->setActive(false);
    o->setActive(true);
    // Destroying an active object raises the disable list too, which gives the last entry. It also
    // leaves no listener to fire later into raised, which the world outlives.
    w.destroy(o);
    frames(1);
    EXPECT_EQ(raised, (std::vector<std::string>{"enable", "enable2", "disable", "enable", "enable2", "disable"}));
}

TEST_F(PropsTest, SceneFilesCreateEveryPropWithItsEditorFields) {
    // An "@" value refers to an object by path, and ":Slider" after it picks a component; the two
    // event lists cover both forms. The ring's references name children listed further down in the
    // text.
    const std::string text = R"({"objects": [
      {"name": "Cube", "components": [{"type": "CubeMoving"}, {"type": "hardlepieces"}]},
      {"name": "Ring", "components": [{"type": "Animator", "enabled": false}, {"type": "BoxCollider", "isTrigger": true},
        {"type": "RingSelected", "diamond": "@Ring/D1", "diamond2": "@Ring/D2", "diamond3": "@Ring/D3",
         "diamond4": "@Ring/D4", "diamond5": "@Ring/D5"}],
       "children": [{"name": "D1"}, {"name": "D2"}, {"name": "D3"}, {"name": "D4"}, {"name": "D5"}]},
      {"name": "Spin", "components": [{"type": "Rotation", "speed": 1, "speed1": 2, "roller": 3}]},
      {"name": "Fall", "components": [{"type": "MeshRenderer"}, {"type": "waterfall", "speedX": 0.5, "speedY": -0.25}]},
      {"name": "Stack", "components": [{"type": "stack", "speed": 2, "duration": 3, "MaxSacale": [1, 2, 3], "reptable": false}]},
      {"name": "Slider", "components": [{"type": "Slider", "maxValue": 10}]},
      {"name": "Relay", "components": [{"type": "OnEnableDisableScript",
        "onEnableEvent": [{"target": "@Slider:Slider", "op": "SetValue", "arg": 4}],
        "onDisableEvent": [{"target": "@Slider", "op": "SetValue", "arg": 7}]}]}]})";
    eng::StagedScene staged;
    std::string error;
    ASSERT_TRUE(eng::SceneLoader::loadText(w, text, "props.json", staged, &error)) << error;
    // Loading only fills the staged scene; its objects join the world here, and staged is spent
    // afterwards.
    w.adopt(std::move(staged));
    frames(1);

    EXPECT_TRUE(w.findPath("Cube")->getComponent<CubeMoving>());
    EXPECT_TRUE(w.findPath("Cube")->getComponent<hardlepieces>());
    EXPECT_EQ(w.findPath("Ring")->getComponent<RingSelected>()->diamond5.get(), w.findPath("Ring/D5"));
    auto* r = w.findPath("Spin")->getComponent<Rotation>();
    EXPECT_EQ(glm::vec3(r->speed, r->speed1, r->roller), glm::vec3(1, 2, 3));
    auto* wf = w.findPath("Fall")->getComponent<waterfall>();
    EXPECT_EQ(glm::vec2(wf->speedX, wf->speedY), glm::vec2(0.5f, -0.25f));
    auto* s = w.findPath("Stack")->getComponent<stack>();
    EXPECT_EQ(s->MaxSacale, glm::vec3(1, 2, 3));
    // One product covers both fields: 2 x 3.
    EXPECT_FLOAT_EQ(s->speed * s->duration, 6.0f);
    auto* slider = w.findPath("Slider")->getComponent<eng::Slider>();
    EXPECT_FLOAT_EQ(slider->value(), 4.0f) << "the enable list ran when the scene came in";
    // The disable list runs within this call, so the slider is read without another frame.
    w.findPath("Relay")->setActive(false);
    EXPECT_FLOAT_EQ(slider->value(), 7.0f);
}

} // namespace
} // namespace chainrunner::test

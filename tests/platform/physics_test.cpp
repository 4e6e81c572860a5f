#include "platform/game_object.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/world.h"

#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

using namespace eng;

namespace {

// Steps the physics alone and writes each contact (and end) of `who` as "enter:other@step".
void stepAndRecord(World& world, const GameObject* who, std::vector<std::string>& out) {
    world.physics().step();
    const std::string at = "@" + std::to_string(world.physics().steps());
    for (const ContactEvent& e : world.physics().takeEvents()) {
        const Collider* a = e.a.get();
        const Collider* b = e.b.get();
        const Collider* other = &a->gameObject() == who ? b : &b->gameObject() == who ? a : nullptr;
        if (other) out.push_back((e.enter ? "enter:" : "exit:") + other->gameObject().name() + at);
    }
}

// A box collider on a new object at `at` (local to `parent` when given).
BoxCollider* addBox(World& world, const std::string& name, glm::vec3 at, glm::vec3 size, bool trigger,
                    Transform* parent = nullptr) {
    GameObject* o = world.createObject(name, parent);
    o->transform().setLocalPosition(at);
    auto* box = o->addComponent<BoxCollider>();
    box->size = size;
    box->isTrigger = trigger;
    return box;
}

struct Variant {
    const char* name;
    PhysicsSettings settings;
};

class PhysicsBoundsTest : public ::testing::TestWithParam<Variant> {
protected:
    void SetUp() override { eng::log().setEcho(false); }
};

// A mover creeps toward a thin gate by much less than the enlarged bounds' margin each step, so
// its bounds are not handed to the broad phase again for many steps. It must still enter in the
// step in which its box first overlaps the gate's, and leave in the step after the last overlap.
// Upright, the two boxes are decided by their bounds alone; rolled about its direction of travel,
// the mover goes through the narrow phase, whose contact points must not outlive the overlap
// (it passes right through the thin gate, so points kept from the way in would still read as
// touching on the way out).
TEST_P(PhysicsBoundsTest, AColliderMovedLessThanItsMarginStillReportsTheContactItEnters) {
    for (const float roll : {0.0f, 45.0f}) {
        World world;
        ASSERT_TRUE(world.physics().configure(GetParam().settings));
        std::vector<std::string> got;
        addBox(world, "gate", {0, 0, -3.0f}, {4, 2, 0.2f}, true); // z from -3.1 to -2.9
        GameObject* mover = &addBox(world, "mover", {0, 0, 0}, glm::vec3(0.5f), false)->gameObject();
        mover->transform().rotate({0, 0, roll});
        // Steps of 0.03: the front face (z - 0.25) reaches -2.9 at z = -2.65 (step 89 below), the
        // back face (z + 0.25) passes -3.1 at z = -3.35 (step 112, the first without overlap).
        const std::vector<std::string> expected = {"enter:gate@89", "exit:gate@112"};
        for (int i = 1; i <= 130; ++i) {
            mover->transform().setPosition({0.1f, 0.0f, -0.03f * static_cast<float>(i)});
            stepAndRecord(world, mover, got);
        }
        EXPECT_EQ(got, expected) << "rolled " << roll;
        // Once the mover has come to rest, the broad phase is told nothing more.
        const auto updates = world.physics().boundsUpdates();
        for (int i = 0; i < 10; ++i)
            stepAndRecord(world, mover, got);
        EXPECT_EQ(world.physics().boundsUpdates(), updates);
    }
}

// A collider that jumps far beyond its enlarged bounds, and one that drifts sideways inside them.
TEST_P(PhysicsBoundsTest, JumpsAndSidewaysDriftStillMeetTheRightColliders) {
    World world;
    ASSERT_TRUE(world.physics().configure(GetParam().settings));
    std::vector<std::string> got;
    for (int i = 0; i < 3; ++i)
        addBox(world, "post" + std::to_string(i), {0, 0, -10.0f * static_cast<float>(i + 1)}, glm::vec3(1.0f), true);
    GameObject* mover = &addBox(world, "mover", {0, 0, 0}, glm::vec3(0.5f), false)->gameObject();
    stepAndRecord(world, mover, got); // 1: at the origin, touching nothing
    mover->transform().setPosition({0, 0, -20.0f});
    stepAndRecord(world, mover, got); // 2: straight onto post1
    mover->transform().setPosition({0, 0, -10.0f});
    stepAndRecord(world, mover, got); // 3: back to post0
    for (int i = 1; i <= 6; ++i) {    // 4..9: sideways by 0.2 a step; apart once x > 0.75 (step 7)
        mover->transform().setPosition({0.2f * static_cast<float>(i), 0, -10.0f});
        stepAndRecord(world, mover, got);
    }
    // Turned a quarter of a right angle, its bounds reach the corner of post0 well before its faces do.
    mover->transform().rotate({0, 45, 0});
    mover->transform().setPosition({0.78f, 0, -10.0f + 0.78f}); // 10: bounds overlap, faces apart
    stepAndRecord(world, mover, got);
    mover->transform().setPosition({0.6f, 0, -10.0f + 0.6f}); // 11: the faces meet
    stepAndRecord(world, mover, got);
    const std::vector<std::string> expected = {"enter:post1@2", "exit:post1@3", "enter:post0@3", "exit:post0@7",
                                               "enter:post0@11"};
    EXPECT_EQ(got, expected);
}

// A collider whose parent turns or scales has a new world turn or size without its own transform
// being written: the step must see it, on every setting, while plain moves keep what they have.
TEST_P(PhysicsBoundsTest, AParentsTurnAndScaleReachItsChildCollider) {
    World world;
    ASSERT_TRUE(world.physics().configure(GetParam().settings));
    std::vector<std::string> got;
    addBox(world, "gate", {0, 0, -3.0f}, glm::vec3(0.5f), true);
    GameObject* arm = world.createObject("arm");
    // On the arm's right, far from the gate.
    GameObject* hand = &addBox(world, "hand", {3.0f, 0, 0}, glm::vec3(0.5f), false, &arm->transform())->gameObject();
    auto step = [&] { stepAndRecord(world, hand, got); };
    step();                                     // 1: apart
    arm->transform().setPosition({0, 0, 0.5f}); // 2: a plain move, still apart
    step();
    arm->transform().setPosition({0, 0, 0});
    arm->transform().rotate({0, 90, 0}); // 3: the hand swings round to z = -3
    step();
    arm->transform().setLocalScale(glm::vec3(1.5f)); // 4: the hand goes out to z = -4.5, apart
    step();
    hand->transform().setLocalScale(glm::vec3(4.0f)); // 5: its box grows to reach the gate
    step();
    arm->transform().setLocalScale(glm::vec3(1.0f)); // 6: back in, still touching
    step();
    arm->transform().rotate({0, -90, 0}); // 7: swung away again
    step();
    const std::vector<std::string> expected = {"enter:gate@3", "exit:gate@4", "enter:gate@5", "exit:gate@7"};
    EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, PhysicsBoundsTest,
    ::testing::Values(
        Variant{"SortedSweep", {}}, Variant{"EnlargedTree", {.broadphase = Broadphase::DynamicTree}},
        Variant{"EveryMoveTree", {.broadphase = Broadphase::DynamicTree, .margin = 0.0f, .lookahead = 0.0f}},
        Variant{"WideMargin", {.broadphase = Broadphase::DynamicTree, .margin = 1.0f, .lookahead = 15.0f}},
        Variant{"EnlargedSweep", {.broadphase = Broadphase::AxisSweep}}),
    [](const ::testing::TestParamInfo<Variant>& i) { return std::string(i.param.name); });

TEST(PhysicsSettingsTest, ConfigureIsRefusedOnceCollidersAreInTheWorld) {
    eng::log().setEcho(false);
    World world;
    EXPECT_TRUE(world.physics().configure({.margin = 0.5f}));
    world.createObject("box")->addComponent<BoxCollider>();
    world.physics().step();
    EXPECT_FALSE(world.physics().configure({}));
    EXPECT_EQ(world.physics().settings().margin, 0.5f);
}

// A collider whose position goes non-finite (a script dividing by zero) touches nothing while it
// is so, ends its contact without upsetting anyone else's, and meets the gate again once it is
// back; a far-away collider still meets one placed beside it.
TEST(PhysicsFaultsTest, NonFiniteAndFarAwayPositionsTouchNothingWrongly) {
    eng::log().setEcho(false);
    World world;
    std::vector<std::string> got, other;
    addBox(world, "gate", {0, 0, 0}, glm::vec3(1.0f), true);
    GameObject* mover = &addBox(world, "mover", {0, 0, 0}, glm::vec3(1.0f), false)->gameObject();
    addBox(world, "bystander", {0.5f, 0, 0}, glm::vec3(1.0f), false);
    addBox(world, "far", {1e30f, 0, 0}, glm::vec3(1.0f), true);
    addBox(world, "farMate", {1e30f, 0.5f, 0}, glm::vec3(1.0f), false);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<glm::vec3> path = {{0, 0, 0}, {nan, 0, 0}, {0, inf, 0}, {0, 0, 0}, {0, -inf, nan}, {0, 0, 0}};
    for (const glm::vec3& p : path) {
        mover->transform().setPosition(p);
        world.physics().step();
        const std::string at = "@" + std::to_string(world.physics().steps());
        for (const ContactEvent& e : world.physics().takeEvents()) {
            const std::string pair = e.a->gameObject().name() + "+" + e.b->gameObject().name();
            (pair.find("mover") != std::string::npos ? got : other)
                .push_back((e.enter ? "enter:" : "exit:") + pair + at);
        }
    }
    const std::vector<std::string> expected = {"enter:gate+mover@1", "exit:gate+mover@2", "enter:gate+mover@4",
                                               "exit:gate+mover@5", "enter:gate+mover@6"};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(other, (std::vector<std::string>{"enter:gate+bystander@1", "enter:far+farMate@1"}));
}

} // namespace

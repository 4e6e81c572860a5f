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
    for (const ContactEvent& e : world.takeContacts()) {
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

class PhysicsBoundsTest : public ::testing::Test {
protected:
    void SetUp() override { eng::log().setEcho(false); }
};

// A mover creeps toward a thin gate in small steps. It must enter in the step in which its box
// first overlaps the gate's, and leave in the step after the last overlap.
// Upright, the two boxes are decided by their bounds alone; rolled about its direction of travel,
// the mover goes through the narrow phase, whose contact points must not outlive the overlap
// (it passes right through the thin gate, so points kept from the way in would still read as
// touching on the way out).
TEST_F(PhysicsBoundsTest, AColliderMovedLessThanItsMarginStillReportsTheContactItEnters) {
    for (const float roll : {0.0f, 45.0f}) {
        World world;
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

// A collider that jumps far, and one that drifts sideways by little.
TEST_F(PhysicsBoundsTest, JumpsAndSidewaysDriftStillMeetTheRightColliders) {
    World world;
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
// being written: the step must see it, while plain moves keep what they have.
TEST_F(PhysicsBoundsTest, AParentsTurnAndScaleReachItsChildCollider) {
    World world;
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
        for (const ContactEvent& e : world.takeContacts()) {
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

namespace {

// The physics alone, with no scene object: shapes made, fitted and placed by id.
TEST(PhysicsShapesTest, ShapesByIdMeetLeaveAndEndWithoutAScene) {
    Physics physics;
    auto box = [&](std::uint64_t object, bool trigger, glm::vec3 at) {
        const ShapeId id =
            physics.create({.kind = ColliderShape::Box, .trigger = trigger, .object = object, .order = object});
        physics.fit(id, {.size = glm::vec3(1.0f)});
        physics.place(id, at);
        return id;
    };
    auto events = [&] {
        physics.step();
        std::vector<std::string> out;
        for (const ShapeEvent& e : physics.takeEvents())
            out.push_back((e.enter ? "enter:" : "exit:") + std::to_string(e.a.index) + "+" + std::to_string(e.b.index));
        return out;
    };
    const ShapeId gate = box(2, true, {0, 0, 0});
    const ShapeId mover = box(1, false, {0, 0, 5});
    const ShapeId twin = box(2, false, {0, 0, 0.5f}); // the gate's own object: never its contact
    const std::string pair = std::to_string(mover.index) + "+" + std::to_string(gate.index);
    EXPECT_TRUE(events().empty());
    physics.place(mover, {0, 0, 0.9f}); // faces touch: closed boxes overlap
    EXPECT_EQ(events(), (std::vector<std::string>{"enter:" + pair})) << "the lower object id comes first";
    EXPECT_EQ(physics.overlappingPairs(), 1u);
    physics.place(mover, {0, 0, 1.1f});
    EXPECT_EQ(events(), (std::vector<std::string>{"exit:" + pair}));
    physics.place(mover, {0, 0, 0});
    EXPECT_EQ(events(), (std::vector<std::string>{"enter:" + pair}));
    // Leaving is silent, and a return is a new contact.
    physics.leave(mover);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(physics.overlappingPairs(), 0u);
    physics.place(mover, {0, 0, 0});
    EXPECT_EQ(events(), (std::vector<std::string>{"enter:" + pair}));
    // An ended shape's id names nothing, even once its slot is used again.
    physics.destroy(mover);
    EXPECT_FALSE(physics.alive(mover));
    EXPECT_TRUE(events().empty());
    const ShapeId next = box(3, false, {10, 0, 0});
    EXPECT_EQ(next.index, mover.index);
    EXPECT_FALSE(physics.alive(mover));
    EXPECT_TRUE(physics.alive(next));
    EXPECT_TRUE(physics.alive(twin));
}

// What the move list must not miss: a collider resting under a parent that moves after a step
// read nothing of it but its position, a collider switched off and on again between two steps
// (no events), and an authored field changed on a collider at rest.
TEST(PhysicsMovesTest, ParentsMovesSwitchesAndReshapesReachTheStep) {
    eng::log().setEcho(false);
    World world;
    std::vector<std::string> got;
    addBox(world, "gate", {0, 0, -3.0f}, glm::vec3(0.5f), true);
    GameObject* rig = world.createObject("rig");
    GameObject* arm = world.createObject("arm", &rig->transform());
    BoxCollider* hand = addBox(world, "hand", {0, 0, 0}, glm::vec3(0.5f), false, &arm->transform());
    auto step = [&] { stepAndRecord(world, &hand->gameObject(), got); };
    step();                                      // 1: apart
    rig->transform().setPosition({0, 0, -1.0f}); // 2
    step();
    rig->transform().setPosition({0, 0, -3.0f}); // 3: the grandchild meets the gate
    step();
    hand->setEnabled(false); // off and on between two steps: nothing happens
    hand->setEnabled(true);
    step(); // 4
    hand->setEnabled(false);
    step(); // 5: off, silently
    hand->setEnabled(true);
    step();                                      // 6: back, a new contact
    rig->transform().setPosition({0, 0, -1.0f}); // 7: apart
    step();
    hand->size = glm::vec3(4.0f); // at rest, grown to reach the gate
    hand->changed();
    step(); // 8
    const std::vector<std::string> expected = {"enter:gate@3", "enter:gate@6", "exit:gate@7", "enter:gate@8"};
    EXPECT_EQ(got, expected);
}

} // namespace

namespace {

// A mover that hands its new position straight to the physics (Transform::updatePosition with a
// hand-over, then Physics::follow) meets exactly what it meets when its moves go through the move
// list, whatever else happens to it between two steps.
TEST(PhysicsMovesTest, PositionsHandedOverMeetWhatTheMoveListWouldHaveMet) {
    eng::log().setEcho(false);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // What happens to the mover (after its move) in each of the cases, by step.
    enum class Then { Nothing, MovedAgain, ParentMoved, SwitchedOff, Turned, NonFinite, OffCentre };
    auto run = [&](Then then, bool handOver) {
        World world;
        std::vector<std::string> got;
        for (int g = 0; g < 3; ++g)
            addBox(world, "gate" + std::to_string(g), {0, 0, -2.0f - 2.0f * static_cast<float>(g)}, {4, 2, 0.2f}, true);
        GameObject* rig = world.createObject("rig");
        rig->transform().setPosition({0.5f, 0, 0});
        BoxCollider* box = addBox(world, "mover", {-0.5f, 0, 0}, glm::vec3(0.5f), false, &rig->transform());
        if (then == Then::OffCentre) box->center = {0, 0, 0.5f};
        Transform& t = box->gameObject().transform();
        Physics& physics = world.physics();
        stepAndRecord(world, &box->gameObject(), got);
        for (int i = 1; i <= 40; ++i) {
            auto step = [&](glm::vec3 p) { return p + glm::vec3(0, 0, -0.2f); };
            if (handOver) {
                t.updatePosition(step, [&](glm::vec3 p) { physics.follow(t, p); });
            } else {
                t.updatePosition(step);
            }
            switch (i % 7 == 3 ? then : Then::Nothing) {
            case Then::MovedAgain:
                t.setPosition(t.position() + glm::vec3(0, 0, 0.3f));
                break;
            case Then::ParentMoved:
                rig->transform().setPosition(rig->transform().position() + glm::vec3(0, 0, -0.3f));
                break;
            case Then::SwitchedOff:
                box->setEnabled(!box->enabled());
                break;
            case Then::Turned:
                t.rotate({0, 0, 45});
                break;
            case Then::NonFinite:
                t.setPosition({nan, 0, 0});
                stepAndRecord(world, &box->gameObject(), got);
                t.setPosition({0, 0, -0.2f * static_cast<float>(i)});
                break;
            default:
                break;
            }
            stepAndRecord(world, &box->gameObject(), got);
        }
        return got;
    };
    for (Then then : {Then::Nothing, Then::MovedAgain, Then::ParentMoved, Then::SwitchedOff, Then::Turned,
                      Then::NonFinite, Then::OffCentre}) {
        const std::vector<std::string> listed = run(then, false);
        EXPECT_EQ(run(then, true), listed) << "case " << static_cast<int>(then);
        EXPECT_FALSE(listed.empty()) << "case " << static_cast<int>(then) << " meets a gate";
    }
    // The plain case, written out: 0.2 a step from z = 0, each gate met while the faces overlap.
    EXPECT_EQ(run(Then::Nothing, true), (std::vector<std::string>{"enter:gate0@10", "exit:gate0@13", "enter:gate1@20",
                                                                  "exit:gate1@23", "enter:gate2@30", "exit:gate2@33"}));
}

} // namespace

namespace {

// A shape handed over between two steps has its sweep box written by the step. If it leaves the
// world or ends before that step and another shape comes in, taking its place in the sweep, the
// newcomer is where it stands, not where the one that went was handed over to.
TEST(PhysicsMovesTest, AHandOverOfAShapeThatWentBeforeTheStepMovesNoOtherShape) {
    eng::log().setEcho(false);
    enum class Went { SwitchedOff, Removed, Deactivated };
    for (Went went : {Went::SwitchedOff, Went::Removed, Went::Deactivated}) {
        World world;
        Physics& physics = world.physics();
        BoxCollider* gate = addBox(world, "gate", {0, 0, -2.0f}, {4, 2, 0.2f}, true);
        BoxCollider* mover = addBox(world, "mover", {0, 0, 0}, glm::vec3(0.5f), false);
        std::vector<std::string> got;
        stepAndRecord(world, &gate->gameObject(), got);
        Transform& t = mover->gameObject().transform();
        t.updatePosition([](glm::vec3) { return glm::vec3(0, 0, -2.0f); }, [&](glm::vec3 p) { physics.follow(t, p); });
        switch (went) {
        case Went::SwitchedOff:
            mover->setEnabled(false);
            break;
        case Went::Removed:
            physics.remove(*mover);
            break;
        case Went::Deactivated:
            mover->gameObject().setActive(false);
            break;
        }
        addBox(world, "newcomer", {10, 0, 0}, glm::vec3(0.5f), false);
        for (int i = 0; i < 2; ++i)
            stepAndRecord(world, &gate->gameObject(), got);
        EXPECT_EQ(got, std::vector<std::string>{}) << "case " << static_cast<int>(went);
        // And the one handed over last, when it stays, is met where it went.
        BoxCollider* stays = addBox(world, "stays", {0, 0, 0}, glm::vec3(0.5f), false);
        stepAndRecord(world, &gate->gameObject(), got);
        Transform& s = stays->gameObject().transform();
        s.updatePosition([](glm::vec3) { return glm::vec3(0, 0, -2.0f); }, [&](glm::vec3 p) { physics.follow(s, p); });
        stepAndRecord(world, &gate->gameObject(), got);
        EXPECT_EQ(got, std::vector<std::string>{"enter:stays@5"}) << "case " << static_cast<int>(went);
    }
}

} // namespace

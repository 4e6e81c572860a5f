/*
 * Drives a world frame by frame and checks what its components are told and when, from lifecycle,
 * timers and sequences to trigger contacts and actions posted by other threads. Tests attach
 * recorders, run frames and compare the shared trace or the log. The fixture empties both before
 * each test, and a test clears the trace again when its setup has left entries. Frames last 1/60 s
 * by default but fixed steps 0.02 s, so the first frame runs no fixed step and tests that wait for
 * a contact run at least two frames.
 */
#include "platform/log.h"
#include "tests/platform/test_components.h"

#include <gtest/gtest.h>
#include <thread>

using namespace eng;
using eng::test::Recorder;
using eng::test::trace;

namespace {

struct WorldTest : ::testing::Test {
    void SetUp() override {
        eng::log().setEcho(false);
        eng::log().clear();
        trace().clear();
        // Delayed calls and sequences started by name look up their operation through this
        // registration.
        test::registerTestTypes();
    }
    World world;
    void frames(int n, double dt = 1.0 / 60.0) {
        for (int i = 0; i < n; ++i)
            world.frame(dt);
    }
    // The label is set only once addComponent has returned, so whatever the component records
    // inside that call carries the default label.
    Recorder* recorder(GameObject* o, std::string label) {
        auto* r = o->addComponent<Recorder>();
        r->label = std::move(label);
        return r;
    }
};

TEST_F(WorldTest, HandlesTestEmptyOnceTheirTargetIsDestroyed) {
    GameObject* o = world.createObject("a");
    Ref<GameObject> ref = o;
    Ref<Recorder> comp = recorder(o, "a");
    EXPECT_TRUE(ref);
    world.destroy(o);
    EXPECT_TRUE(ref) << "destruction is deferred to the end of the phase";
    frames(1);
    EXPECT_FALSE(ref);
    EXPECT_FALSE(comp);
    // Calling through an emptied handle throws instead of reaching the destroyed component.
    EXPECT_THROW(comp->Hit(), MissingReference);
    // A new object in the same slot does not revive the old handle.
    GameObject* b = world.createObject("b");
    (void)b;
    EXPECT_FALSE(ref);
}

TEST_F(WorldTest, InactiveObjectsAreCreatedAtFirstActivationAndStartRunsOnce) {
    GameObject* o = world.createObject("o");
    o->setActive(false);
    // Added while the object is off, so awake is held back until the first activation.
    recorder(o, "r")->traceFrames = true;
    EXPECT_TRUE(trace().empty());
    o->setActive(true);
    EXPECT_EQ(trace(), (std::vector<std::string>{"r.awake", "r.enable"}));
    frames(1);
    o->setActive(false);
    o->setActive(true);
    frames(1);
    // The second activation brings enable but neither awake nor start. The fixed step shows up in
    // the second frame, because the time is 0.017 s after one frame and 0.033 s after two, and a
    // step needs 0.02 s.
    EXPECT_EQ(trace(), (std::vector<std::string>{"r.awake", "r.enable", "r.start", "r.update", "r.disable", "r.enable",
                                                 "r.fixed", "r.update"}));
}

TEST_F(WorldTest, ParentDeactivationKeepsChildSwitches) {
    GameObject* p = world.createObject("p");
    GameObject* c = world.createObject("c", &p->transform());
    c->setActive(false);
    p->setActive(false);
    p->setActive(true);
    EXPECT_FALSE(c->activeSelf());
    EXPECT_FALSE(c->activeInHierarchy());
    c->setActive(true);
    p->setActive(false);
    // activeSelf is the object's own switch, while activeInHierarchy also needs the parent to be
    // on.
    EXPECT_TRUE(c->activeSelf());
    EXPECT_FALSE(c->activeInHierarchy());
}

TEST_F(WorldTest, DisabledComponentKeepsSequencesAndDelayedCalls) {
    GameObject* o = world.createObject("o");
    Recorder* r = recorder(o, "r");
    frames(1);
    trace().clear();
    r->invoke("Hit", 0.05f);
    r->startCoroutine("Twice");
    r->setEnabled(false);
    frames(5);
    // seq1 comes before the disable because startCoroutine runs the body at once, up to its first
    // wait. seq2 follows a frame later, and Hit after about three frames, when 0.05 s have passed.
    EXPECT_EQ(trace(), (std::vector<std::string>{"r.seq1", "r.disable", "r.seq2", "r.Hit"}));
}

TEST_F(WorldTest, DeactivationEndsSequencesForGoodButDelayedCallsStillFallDue) {
    GameObject* o = world.createObject("o");
    Recorder* r = recorder(o, "r");
    frames(1);
    trace().clear();
    r->startCoroutine("Twice");
    r->invoke("Hit", 0.05f);
    // Unlike disabling the component, switching the object off ends the sequence. Switching it on
    // again right away does not bring it back, so seq2 is missing below.
    o->setActive(false);
    o->setActive(true);
    frames(5);
    EXPECT_EQ(trace(), (std::vector<std::string>{"r.seq1", "r.disable", "r.enable", "r.Hit"}));
}

TEST_F(WorldTest, SequenceOnInactiveObjectLogsAndDoesNotRun) {
    GameObject* o = world.createObject("o");
    Recorder* r = recorder(o, "r");
    o->setActive(false);
    trace().clear();
    // The result tests false, so a caller can tell that nothing was started.
    EXPECT_FALSE(r->startCoroutine("Twice"));
    EXPECT_TRUE(trace().empty());
    EXPECT_TRUE(eng::log().contains("couldn't be started"));
}

TEST_F(WorldTest, EqualDueTimesRunInSchedulingOrderAcrossDelayedCallsAndWaits) {
    GameObject* o = world.createObject("o");
    Recorder* r = recorder(o, "r");
    frames(1);
    trace().clear();
    // The panel's delayed call is scheduled before the cue's wait, with the same "now".
    r->invoke("Hit", 1.0f);
    // The lambda captures nothing and takes its data as a parameter. Parameters are copied into
    // the coroutine's frame, whereas captures would stay in the temporary lambda, which is gone by
    // the time the sequence resumes.
    r->startCoroutine([](Recorder* self) -> Co {
        co_await seconds(1.0f);
        trace().push_back(self->label + ".cue");
    }(r));
    // One second is 60 frames; the extra one leaves room for rounding in the summed time.
    frames(61);
    ASSERT_EQ(trace().size(), 2u);
    EXPECT_EQ(trace()[0], "r.Hit");
    EXPECT_EQ(trace()[1], "r.cue");
}

TEST_F(WorldTest, TimeScaleZeroFreezesTimersButNotFrameWaits) {
    GameObject* o = world.createObject("o");
    Recorder* r = recorder(o, "r");
    frames(1);
    int frameWaits = 0, endWaits = 0;
    r->invoke("Hit", 0.1f);
    r->startCoroutine([](int* n) -> Co {
        for (;;) {
            co_await nextFrame();
            ++*n;
        }
    }(&frameWaits));
    r->startCoroutine([](int* n) -> Co {
        for (;;) {
            // Awaiting the end of the frame while already there has to mean the next frame's end,
            // otherwise this loop would never let the frame finish.
            co_await endOfFrame();
            ++*n;
        }
    }(&endWaits));
    world.setTimeScale(0);
    frames(60);
    EXPECT_EQ(r->hits, 0);
    EXPECT_EQ(frameWaits, 60);
    EXPECT_EQ(endWaits, 60);
    world.setTimeScale(1);
    // The 60 frozen frames count for nothing, so the call still needs its full 0.1 s: six frames,
    // and one more for rounding.
    frames(7);
    EXPECT_EQ(r->hits, 1);
}

TEST_F(WorldTest, WaitsResumeInALaterFrameAndEndOfFrameInTheSame) {
    GameObject* o = world.createObject("o");
    Recorder* r = recorder(o, "r");
    frames(1);
    std::vector<std::uint64_t> seen;
    r->startCoroutine([](World* w, std::vector<std::uint64_t>* s) -> Co {
        // Runs inside startCoroutine, before the next frame begins, so it sees the number of the
        // frame just finished, 1.
        s->push_back(w->time().frame);
        co_await endOfFrame();
        s->push_back(w->time().frame);
        co_await nextFrame();
        s->push_back(w->time().frame);
        // Even a wait of zero seconds gives up the rest of the frame, so the sequence goes on in
        // frame 4 and not in 3.
        co_await seconds(0);
        s->push_back(w->time().frame);
    }(&world, &seen));
    frames(3);
    // Started between frames 1 and 2: the end of frame 2, then one frame later each time.
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{1, 2, 3, 4}));
}

TEST_F(WorldTest, StopByNameStopsEverySequenceOfThatName) {
    GameObject* o = world.createObject("o");
    Recorder* r = recorder(o, "r");
    frames(1);
    trace().clear();
    r->startCoroutine("Twice");
    r->startCoroutine("Twice");
    r->stopCoroutine("Twice");
    frames(3);
    // Both sequences had run up to their first wait before the stop, hence two seq1 entries and no
    // seq2.
    EXPECT_EQ(trace(), (std::vector<std::string>{"r.seq1", "r.seq1"}));
}

TEST_F(WorldTest, NestedSequenceResumesTheOuterInTheSamePass) {
    GameObject* o = world.createObject("o");
    Recorder* r = recorder(o, "r");
    frames(1);
    std::vector<std::string> steps;
    r->startCoroutine([](Recorder* self, World* w, std::vector<std::string>* s) -> Co {
        co_await self->startCoroutine([](World* w2, std::vector<std::string>* s2) -> Co {
            co_await nextFrame();
            s2->push_back("inner " + std::to_string(w2->time().frame));
        }(w, s));
        s->push_back("outer " + std::to_string(w->time().frame));
    }(r, &world, &steps));
    frames(3);
    // Equal frame numbers show that the outer sequence doesn't lose another frame once the inner
    // one has ended.
    EXPECT_EQ(steps, (std::vector<std::string>{"inner 2", "outer 2"}));
}

TEST_F(WorldTest, AFaultInACallbackIsLoggedAndTheFrameGoesOn) {
    GameObject* o = world.createObject("o");
    Recorder* r = recorder(o, "r");
    Recorder* other = recorder(world.createObject("p"), "p");
    frames(1);
    // Scheduled before the other call with the same delay, so it throws first and Hit shows that
    // the work behind it still runs.
    r->invoke("Fail", 0);
    other->invoke("Hit", 0);
    frames(1);
    EXPECT_EQ(other->hits, 1);
    EXPECT_TRUE(eng::log().contains("error in Recorder on 'o' (Fail): deliberate"));
    // A sequence that throws is ended and logged.
    r->startCoroutine([]() -> Co {
        co_await nextFrame();
        Ref<GameObject> none;
        (void)none->name();
    }());
    frames(2);
    EXPECT_TRUE(eng::log().contains("use of an unset reference"));
}

TEST_F(WorldTest, DestroyRunsDisableThenDestroyOnTheWholeSubtree) {
    GameObject* p = world.createObject("p");
    recorder(p, "p");
    GameObject* c = world.createObject("c", &p->transform());
    recorder(c, "c");
    frames(1);
    trace().clear();
    world.destroy(p);
    frames(1);
    // The whole subtree is disabled before anything in it is destroyed, with the parent ahead of
    // its child in both passes.
    EXPECT_EQ(trace(), (std::vector<std::string>{"p.disable", "c.disable", "p.destroy", "c.destroy"}));
    EXPECT_EQ(world.objects().size(), 0u);
}

TEST_F(WorldTest, InstantiateCopiesTheSubtreeKeepsActiveSwitchAndRemapsInnerReferences) {
    GameObject* t = world.createObject("T");
    GameObject* child = world.createObject("child", &t->transform());
    auto* r = recorder(t, "t");
    (void)r;
    t->setActive(false);
    // The quaternion constructor takes w first, so this is the identity rotation.
    GameObject* copy = world.instantiate(*t, {1, 2, 3}, glm::quat(1, 0, 0, 0));
    EXPECT_FALSE(copy->activeSelf());
    EXPECT_EQ(copy->transform().position(), glm::vec3(1, 2, 3));
    ASSERT_EQ(copy->transform().childCount(), 1u);
    // The copy must have a child of its own and not share the template's.
    EXPECT_NE(&copy->transform().child(0).gameObject(), child);
    EXPECT_EQ(copy->getComponent<Recorder>()->label, "t");
}

TEST_F(WorldTest, FrameDeltaIsCappedThenScaledAndFixedStepsCatchUp) {
    GameObject* o = world.createObject("o");
    recorder(o, "r")->traceFrames = true;
    frames(1, 0.02);
    trace().clear();
    // The cap cuts this to 1/3 s before fixed steps are counted; without it, the frame would run
    // about 100 of them.
    world.frame(2.0); // a long hitch
    EXPECT_FLOAT_EQ(world.time().dt, 1.0f / 3.0f);
    const auto fixedCount = std::count(trace().begin(), trace().end(), "r.fixed");
    EXPECT_EQ(fixedCount, 16); // 1/3 s of 0.02 s steps, with the remainder carried
    world.setTimeScale(0.5f);
    world.frame(0.1);
    // 0.1 s is below the cap, so only the scale applies: 0.1 * 0.5 = 0.05.
    EXPECT_FLOAT_EQ(world.time().dt, 0.05f);
}

TEST_F(WorldTest, TriggerContactsAndEndsAreDeliveredToBothSidesEndsFirst) {
    GameObject* gate = world.createObject("gate");
    auto* gc = gate->addComponent<BoxCollider>();
    gc->isTrigger = true;
    recorder(gate, "g");
    GameObject* item = world.createObject("item");
    item->addComponent<BoxCollider>()->size = glm::vec3(0.6f);
    recorder(item, "i");
    // Moved away before the first frame, so no step sees the two boxes overlap yet.
    item->transform().setPosition({0, 0, 5});
    frames(2);
    trace().clear();
    item->transform().setPosition({0, 0, 0});
    frames(2);
    EXPECT_EQ(std::count(trace().begin(), trace().end(), "g.enter:item"), 1);
    EXPECT_EQ(std::count(trace().begin(), trace().end(), "i.enter:gate"), 1);
    trace().clear();
    item->transform().setPosition({0, 0, 5});
    frames(2);
    EXPECT_EQ(std::count(trace().begin(), trace().end(), "i.exit:gate"), 1);
    // Switching a collider off while overlapping sends no end; switching it on gives a new contact.
    item->transform().setPosition({0, 0, 0});
    frames(2);
    trace().clear();
    item->getComponent<BoxCollider>()->setEnabled(false);
    frames(2);
    EXPECT_EQ(std::count(trace().begin(), trace().end(), "i.exit:gate"), 0);
    item->getComponent<BoxCollider>()->setEnabled(true);
    frames(2);
    EXPECT_EQ(std::count(trace().begin(), trace().end(), "i.enter:gate"), 1);
}

TEST_F(WorldTest, APhysicsStepOnlyRecordsContactsAndTheFixedStepDeliversThem) {
    GameObject* item = world.createObject("item");
    item->addComponent<BoxCollider>();
    recorder(item, "i");
    GameObject* gate = world.createObject("gate");
    gate->addComponent<BoxCollider>()->isTrigger = true;
    recorder(gate, "g");
    frames(2); // one fixed step: the contact is delivered
    trace().clear();
    // Called outside a frame, so whatever the step records stays in the world until takeContacts
    // fetches it.
    world.physics().step(); // still overlapping: nothing new
    EXPECT_TRUE(world.takeContacts().empty());
    item->transform().setPosition({0, 0, 5});
    world.physics().step();
    std::vector<ContactEvent> events = world.takeContacts();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events[0].enter);
    EXPECT_EQ(events[0].a.get(), item->getComponent<BoxCollider>()) << "the side created first comes first";
    EXPECT_TRUE(trace().empty()) << "recording calls nobody";
    item->transform().setPosition({0, 0, 0});
    frames(2);
    // No end appears here, because takeContacts has already handed out that event; the frames find
    // only the new overlap.
    EXPECT_EQ(trace(), (std::vector<std::string>{"i.enter:gate", "g.enter:item"}));
}

TEST_F(WorldTest, DestroyingAColliderWhileItOverlapsSendsNoEndAndLeavesNoPairBehind) {
    GameObject* gate = world.createObject("gate");
    gate->addComponent<BoxCollider>()->isTrigger = true;
    recorder(gate, "g");
    GameObject* item = world.createObject("item");
    item->addComponent<BoxCollider>();
    frames(3);
    trace().clear();
    world.destroy(item);
    frames(3); // under the sanitizer build a stale pair would be a use after free here
    EXPECT_EQ(std::count(trace().begin(), trace().end(), "g.exit:item"), 0);
    // The pair count is checked directly, since a leftover pair might send nothing that the trace
    // would show.
    EXPECT_EQ(world.physics().overlappingPairs(), 0u);
    // A new collider in the same place (possibly the same memory) starts a fresh contact.
    GameObject* again = world.createObject("again");
    again->addComponent<BoxCollider>();
    frames(2);
    EXPECT_EQ(std::count(trace().begin(), trace().end(), "g.enter:again"), 1);
}

TEST_F(WorldTest, NoContactsAtTimeScaleZero) {
    GameObject* gate = world.createObject("gate");
    gate->addComponent<BoxCollider>()->isTrigger = true;
    GameObject* item = world.createObject("item");
    item->addComponent<BoxCollider>();
    recorder(item, "i");
    item->transform().setPosition({0, 0, 5});
    frames(2);
    world.setTimeScale(0);
    item->transform().setPosition({0, 0, 0});
    frames(10);
    // Scaled time stands still, so no fixed step falls due in these ten frames and nothing
    // delivers the overlap.
    EXPECT_EQ(std::count(trace().begin(), trace().end(), "i.enter:gate"), 0);
}

TEST_F(WorldTest, SetParentKeepsWorldPose) {
    GameObject* a = world.createObject("a");
    a->transform().setPosition({10, 0, 0});
    a->transform().setLocalScale({2, 2, 2});
    GameObject* b = world.createObject("b");
    b->transform().setPosition({11, 1, 0});
    b->transform().setParent(&a->transform());
    // The parent's offset is taken off and its scale divided out: (11 - 10) / 2 = 0.5.
    EXPECT_NEAR(b->transform().localPosition().x, 0.5f, 1e-5);
    EXPECT_NEAR(glm::distance(b->transform().position(), glm::vec3(11, 1, 0)), 0.0f, 1e-5);
    b->transform().setParent(nullptr);
    EXPECT_NEAR(glm::distance(b->transform().position(), glm::vec3(11, 1, 0)), 0.0f, 1e-5);
}

TEST_F(WorldTest, RotateTurnsAboutOwnAxesAndPositiveYawTurnsForwardToRight) {
    GameObject* a = world.createObject("a");
    a->transform().rotate({0, 90, 0});
    EXPECT_NEAR(glm::distance(a->transform().forward(), glm::vec3(1, 0, 0)), 0.0f, 1e-5);
    a->transform().rotate({90, 0, 0}); // pitch about the new local x (which is world -z)
    // Forward was (1, 0, 0) before the pitch. A turn about the world's x axis would have left it
    // there, so this result tells own axes from world axes.
    EXPECT_NEAR(glm::distance(a->transform().forward(), glm::vec3(0, -1, 0)), 0.0f, 1e-5);
}

TEST_F(WorldTest, RandomRangeIntExcludesUpperBound) {
    world.seed(7);
    int lo = 1000, hi = -1;
    // 100 values are possible, so with an even draw each comes up about 200 times and both ends
    // are almost sure to be seen. The fixed seed makes the run repeatable.
    for (int i = 0; i < 20000; ++i) {
        const int v = world.randomRange(150, 250);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_EQ(lo, 150);
    EXPECT_EQ(hi, 249);
}

namespace {
struct LateOnly : Component {
    int late = 0;
    void lateUpdate() override { ++late; }
};
// Inherits lateUpdate instead of overriding it, so detection has to look beyond the most derived
// class.
struct LateAndUpdate : LateOnly {
    int updates = 0;
    void update() override { ++updates; }
};
} // namespace

TEST_F(WorldTest, FrameStepsAreKnownFromTheTypeAndUnregisteredTypesGetThemAll) {
    using S = FrameSteps;
    EXPECT_EQ(overriddenFrameSteps<Component>(), 0);
    // What counts is that the steps are overridden, not what they do: these bodies record nothing
    // while traceFrames is off.
    EXPECT_EQ(overriddenFrameSteps<Recorder>(), S::Update | S::FixedUpdate);
    EXPECT_EQ(overriddenFrameSteps<LateOnly>(), S::LateUpdate);
    EXPECT_EQ(overriddenFrameSteps<LateAndUpdate>(), S::LateUpdate | S::Update) << "a base's override counts";

    // Neither type is registered, so the world cannot skip them.
    auto* a = world.createObject("a")->addComponent<LateAndUpdate>();
    ASSERT_EQ(a->typeInfo(), nullptr);
    Recorder* r = recorder(world.createObject("r"), "r");
    r->traceFrames = true;
    frames(3);
    EXPECT_EQ(a->updates, 3);
    EXPECT_EQ(a->late, 3);
    EXPECT_EQ(std::count(trace().begin(), trace().end(), "r.update"), 3);
    // Three frames make 0.05 s, which holds two whole steps of 0.02 s.
    EXPECT_EQ(std::count(trace().begin(), trace().end(), "r.fixed"), 2);
}

TEST_F(WorldTest, ActionsPostedFromOtherThreadsRunOnTheMainThreadInOrder) {
    std::vector<int> seen;
    const auto mainId = std::this_thread::get_id();
    // Neither this flag nor the list has a lock. The test relies on the actions running one after
    // another on the main thread, and the flag checks just that.
    bool allOnMain = true;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i)
                world.mainThread().post([&, t, i] {
                    allOnMain &= std::this_thread::get_id() == mainId;
                    // Packs thread and position into one number: 2037 is action 37 of thread 2.
                    seen.push_back(t * 1000 + i);
                });
        });
    // Frames run while the threads are still posting, so posting and draining overlap. The limit
    // of 50 keeps the loop from waiting forever.
    for (int f = 0; f < 50 && seen.size() < 400; ++f)
        world.frame(1.0 / 60.0);
    for (auto& th : threads)
        th.join();
    // All posts have been made once the threads are joined, so this frame has to run whatever is
    // left.
    world.frame(1.0 / 60.0);
    ASSERT_EQ(seen.size(), 400u);
    EXPECT_TRUE(allOnMain);
    // Each thread's actions keep their order.
    for (int t = 0; t < 4; ++t) {
        // Starts below the first position, 0. Only the order within a thread is checked, since the
        // threads may interleave in different ways.
        int last = -1;
        for (int v : seen)
            if (v / 1000 == t) {
                EXPECT_GT(v % 1000, last);
                last = v % 1000;
            }
    }
}

} // namespace

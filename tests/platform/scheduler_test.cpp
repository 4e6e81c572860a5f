// The scheduler on a clock the test moves by hand; the world only provides the components.
#include "platform/log.h"
#include "platform/scheduler.h"
#include "tests/platform/test_components.h"

#include <gtest/gtest.h>

using namespace eng;
using eng::test::Recorder;
using eng::test::trace;

namespace {

// sched keeps using the fixture's time, so time is declared before it and a change to the clock is
// seen at the next pass. The frame number and the game time move separately, which lets a test
// advance one without the other.
struct SchedulerTest : ::testing::Test {
    void SetUp() override {
        eng::log().setEcho(false);
        eng::log().clear();
        trace().clear();
        test::registerTestTypes();
        time.frame = 1;
    }
    // Adding the component already writes creation entries to the trace, so it is cleared here and
    // tests see just what the scheduler causes. That also wipes earlier entries, so create
    // recorders before the calls to be checked.
    Recorder* recorder(std::string label) {
        auto* r = world.createObject(label)->addComponent<Recorder>();
        r->label = std::move(label);
        trace().clear();
        return r;
    }
    void nextFrame(double dt) {
        ++time.frame;
        time.gameTime += dt;
    }
    World world;
    FrameTime time;
    Scheduler sched{time, eng::log()};
};

TEST_F(SchedulerTest, DueEntriesRunInDueThenSchedulingOrder) {
    Recorder* a = recorder("a");
    Recorder* b = recorder("b");
    sched.scheduleInvoke(*a, "Hit", 0.5f);
    sched.scheduleInvoke(*b, "Hit", 0.25f);
    sched.scheduleInvoke(*b, "Hit", 0.5f);
    sched.scheduleInvoke(*a, "Hit", -1.0f); // a negative delay means the next pass
    EXPECT_EQ(sched.pendingTimers(), 4u);
    // Quarter steps are exact in binary, so the clock reaches 0.25 and 0.5 without rounding and an
    // entry due at that time does run.
    nextFrame(0.25);
    sched.runDuePass();
    EXPECT_EQ(trace(), (std::vector<std::string>{"a.Hit", "b.Hit"}));
    nextFrame(0.25);
    sched.runDuePass();
    // Both new entries are due at 0.5, and a was scheduled first, so a runs first.
    EXPECT_EQ(trace(), (std::vector<std::string>{"a.Hit", "b.Hit", "a.Hit", "b.Hit"}));
    EXPECT_EQ(sched.pendingTimers(), 0u);
}

TEST_F(SchedulerTest, OperationsThatTakeAnArgumentOrDoNotExistAreNotInvoked) {
    Recorder* a = recorder("a");
    sched.scheduleInvoke(*a, "Mark", 0);
    sched.scheduleInvoke(*a, "Nothing", 0);
    nextFrame(0.1);
    sched.runDuePass();
    EXPECT_TRUE(trace().empty());
    EXPECT_TRUE(eng::log().contains("Trying to Invoke method: Recorder.Mark couldn't be called."));
    EXPECT_TRUE(eng::log().contains("Trying to Invoke method: Recorder.Nothing couldn't be called."));
}

TEST_F(SchedulerTest, AFrameWaitResumesOnlyInALaterFrameAndEndOfFrameInTheSame) {
    Recorder* a = recorder("a");
    // The body runs up to its first wait inside startSequence, which is why seq1 is in the trace
    // before any pass.
    const SequenceRef s = sched.startSequence(*a, a->Twice(), "Twice");
    ASSERT_TRUE(s.running());
    EXPECT_EQ(trace(), (std::vector<std::string>{"a.seq1"}));
    sched.runDuePass(); // the wait was made in this frame
    EXPECT_EQ(trace().size(), 1u);
    // The clock stands still and only the frame number grows, so the wait must compare frame
    // numbers and not times.
    nextFrame(0.0); // also at time scale 0
    sched.runDuePass();
    EXPECT_EQ(trace(), (std::vector<std::string>{"a.seq1", "a.seq2"}));
    EXPECT_FALSE(s.running());
    EXPECT_EQ(sched.runningSequences(), 0u);

    int step = 0;
    // The counter is passed as a parameter because a coroutine keeps its parameters, but not the
    // captures of the lambda it came from. As a reference it needs step to outlive the sequence.
    auto body = [](int& n) -> Co {
        n = 1;
        co_await endOfFrame();
        n = 2;
    };
    (void)sched.startSequence(*a, body(step), {});
    EXPECT_EQ(step, 1);
    sched.runEndOfFrame();
    EXPECT_EQ(step, 2);
}

TEST_F(SchedulerTest, CallsMadeDuringTheLatePhaseThatAreDueRunInItsSecondPass) {
    Recorder* a = recorder("a");
    sched.beginLatePhase();
    sched.scheduleInvoke(*a, "Hit", 0);
    EXPECT_EQ(sched.pendingTimers(), 0u) << "held beside the queue, not in it";
    // The held call runs here, within the frame that made it. After endLatePhase an equal call
    // goes to the ordinary queue again.
    sched.runLateCalls();
    sched.endLatePhase();
    EXPECT_EQ(a->hits, 1);
    sched.scheduleInvoke(*a, "Hit", 0);
    EXPECT_EQ(sched.pendingTimers(), 1u);
}

TEST_F(SchedulerTest, CancelAndStopByNameTouchOnlyWhatTheyName) {
    Recorder* a = recorder("a");
    Recorder* b = recorder("b");
    sched.scheduleInvoke(*a, "Hit", 0);
    sched.scheduleInvoke(*a, "Fail", 0);
    sched.scheduleInvoke(*b, "Hit", 0);
    sched.cancelInvokes(*a, "Hit");
    // Two sequences share the name, so the stop below has to end both and not just the first it
    // finds.
    const SequenceRef s1 = sched.startSequence(*a, a->Twice(), "Twice");
    const SequenceRef s2 = sched.startSequence(*a, a->Twice(), "Twice");
    const SequenceRef byHandle = sched.startSequence(*a, a->Twice(), {});
    sched.stopSequences(*a, "Twice");
    EXPECT_FALSE(s1.running());
    EXPECT_FALSE(s2.running());
    EXPECT_TRUE(byHandle.running()) << "only sequences started under the name";
    sched.stopSequence(*b, byHandle);
    EXPECT_TRUE(byHandle.running()) << "a handle stops only on its own component";
    sched.stopAllSequences(*a);
    EXPECT_FALSE(byHandle.running());
    trace().clear();
    nextFrame(0.1);
    sched.runDuePass();
    // The Hit on a was cancelled, and its Fail raises an error that is logged with component,
    // object and operation. The pass goes on after it, so b still gets its call.
    EXPECT_EQ(trace(), (std::vector<std::string>{"b.Hit"}));
    EXPECT_TRUE(eng::log().contains("error in Recorder on 'a' (Fail): deliberate"));
}

TEST_F(SchedulerTest, EntriesOfDestroyedComponentsAreInertAndSweptOut) {
    Recorder* a = recorder("a");
    Recorder* b = recorder("b");
    for (int i = 0; i < 3; ++i)
        sched.scheduleInvoke(*a, "Hit", 5.0f);
    sched.scheduleInvoke(*b, "Hit", 5.0f);
    (void)sched.startSequence(*a, a->Twice(), {});
    sched.stopAllSequences(*a); // as the world's destruction does; its frame wait stays queued
    // The object is deleted during the frame below, so a must not be used after it.
    world.destroy(&a->gameObject());
    world.frame(0); // the world's purge deletes a
    // Three calls on a, one on b and the frame wait of the stopped sequence make five.
    EXPECT_EQ(sched.pendingTimers(), 5u);
    sched.markStale();
    sched.sweep(false);
    EXPECT_EQ(sched.pendingTimers(), 5u) << "a small queue waits for the periodic sweep";
    // Passing true sweeps regardless of the queue's size. The four entries tied to a go and the
    // one for b stays, still due at 5.0.
    sched.sweep(true);
    EXPECT_EQ(sched.pendingTimers(), 1u);
    trace().clear();
    nextFrame(5.0);
    sched.runDuePass();
    EXPECT_EQ(trace(), (std::vector<std::string>{"b.Hit"}));
}

} // namespace

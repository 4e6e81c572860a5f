#pragma once
// Delayed calls and timed sequences of one world. The timer queue is ordered by (due, seq): a
// delayed call falls due `delay` seconds of game time after it was made, a seconds wait likewise,
// a one-frame wait at once but only in a later frame than the one it was made in. End-of-frame
// waits sit in their own first-in-first-out list. The World calls the pass functions below at
// their points of the frame; nothing here runs on its own. Main thread only.
#include "platform/coroutine.h"
#include "platform/frame_time.h"
#include "platform/handle.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <queue>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace eng {

class Component;
class Log;
class Scheduler;

// A running sequence. Owned by its Scheduler; queue entries name it by id.
struct Sequence {
    std::uint64_t id = 0;
    Scheduler* scheduler = nullptr;
    Ref<Component> owner;
    const Component* ownerKey = nullptr; // the owner's address, only compared (the owner may be gone)
    std::string name;                    // set when started by name
    Co::Handle handle;
    std::uint64_t waiter = 0; // sequence resumed when this one ends
    bool running = false;     // on the stack right now
    bool killed = false;
};

class Scheduler {
public:
    Scheduler(const FrameTime& time, Log& log);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Runs the named registered operation of c after `delay` seconds of game time (zero or less:
    // the next pass). Scheduling the same name again adds another call.
    void scheduleInvoke(Component& c, std::string method, float delay);
    // Removes c's pending delayed calls of that name, or all of them when the name is empty.
    void cancelInvokes(Component& c, std::string_view method = {});

    // Runs the body at once up to its first wait. Fails (empty result and a log line) when c's
    // object is inactive.
    [[nodiscard]] SequenceRef startSequence(Component& c, Co body, std::string name);
    // Ends every sequence of c that was started under this name.
    void stopSequences(Component& c, std::string_view name);
    void stopSequence(Component& c, SequenceRef s);
    void stopAllSequences(Component& c);
    [[nodiscard]] bool sequenceRunning(std::uint64_t id) const;

    // Used by the awaitables of a suspending sequence.
    void waitSeconds(Sequence& s, float seconds);
    void waitFrame(Sequence& s);
    void waitEndOfFrame(Sequence& s);
    void waitSequence(Sequence& s, std::uint64_t inner);

    std::size_t pendingTimers() const { return m_queue.size(); }
    std::size_t runningSequences() const { return m_sequences.size(); }

    // The scheduler pass: due delayed calls and waits, in (due, seq) order. Waits and delayed
    // calls made during the pass do not run in it.
    void runDuePass();
    // Brackets the late update: delayed calls made meanwhile (or during the scheduler pass) that
    // are already due run in runLateCalls(), in the order they were made.
    void beginLatePhase() { m_inLatePhase = true; }
    void runLateCalls();
    void endLatePhase() { m_inLatePhase = false; }
    // Resumes the sequences waiting for the end of the frame, first in, first out.
    void runEndOfFrame();

    // Components were destroyed: their entries are now inert (a dead target or an ended sequence
    // is skipped) and are swept out by sweep().
    void markStale() { m_staleTimers = true; }
    // Drops inert entries; unless forced, only when the queue has doubled since the last sweep
    // or ten seconds of frames have passed.
    void sweep(bool force);
    // Destroys every sequence without running it further (world teardown).
    void clear();

private:
    struct TimerEntry {
        double due;
        std::uint64_t seq;
        std::uint64_t frameMade;
        std::uint64_t sequenceId; // 0 for a delayed call
        Ref<Component> target;    // delayed call target
        std::string method;
        bool operator>(const TimerEntry& o) const { return due != o.due ? due > o.due : seq > o.seq; }
    };

    TimerEntry takeTop();
    void pushTimer(TimerEntry&& e);
    void resume(Sequence& s);
    void killSequence(Sequence& s);
    void runInvoke(const TimerEntry& e);

    const FrameTime& m_time;
    Log& m_log;
    std::priority_queue<TimerEntry, std::vector<TimerEntry>, std::greater<>> m_queue;
    std::uint64_t m_seq = 0;
    bool m_inSchedulerPass = false;
    bool m_inLatePhase = false;
    bool m_staleTimers = false;
    std::size_t m_timersAfterSweep = 0;
    std::uint64_t m_lastSweepFrame = 0;
    std::vector<TimerEntry> m_lateCalls;
    std::vector<TimerEntry> m_madeInPass; // waits made during the scheduler pass, already due
    std::vector<std::uint64_t> m_endOfFrame;
    std::unordered_map<std::uint64_t, std::unique_ptr<Sequence>> m_sequences;
    std::unordered_map<const Component*, std::vector<std::uint64_t>> m_sequencesByOwner;
    std::uint64_t m_nextSequenceId = 1;
};

} // namespace eng

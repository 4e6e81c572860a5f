/*
 * Runs delayed method calls and coroutines of components from one queue ordered by due time. A
 * coroutine runs until it awaits something; the awaiter then files its id as a timer, an
 * end-of-frame entry or the waiter of another sequence, and a later pass looks the id up and
 * resumes it. Since entries hold ids, not pointers, stopping a sequence just erases it from
 * m_sequences, and its leftover timer does nothing when it falls due or is swept. Delayed calls
 * that become due during a pass go to a separate late list.
 */
#include "platform/scheduler.h"

#include "platform/component.h"
#include "platform/game_object.h"
#include "platform/guard.h"
#include "platform/log.h"
#include "platform/reflection.h"

#include <algorithm>
#include <cassert>

namespace eng {

bool SequenceRef::running() const { return id != 0 && scheduler && scheduler->sequenceRunning(id); }
// The awaiters here read promise().seq, which startSequence() sets before the first resume, so
// only a coroutine started there may await them.
void SequenceRef::await_suspend(Co::Handle awaiting) const {
    Sequence* s = awaiting.promise().seq;
    s->scheduler->waitSequence(*s, id);
}
void WaitSeconds::await_suspend(Co::Handle h) const {
    Sequence* s = h.promise().seq;
    s->scheduler->waitSeconds(*s, seconds);
}
void WaitNextFrame::await_suspend(Co::Handle h) const {
    Sequence* s = h.promise().seq;
    s->scheduler->waitFrame(*s);
}
void WaitEndOfFrame::await_suspend(Co::Handle h) const {
    Sequence* s = h.promise().seq;
    s->scheduler->waitEndOfFrame(*s);
}

Scheduler::Scheduler(const FrameTime& time, Log& log) : m_time(time), m_log(log) {}

Scheduler::~Scheduler() { clear(); }

// Each Sequence holds a raw coroutine handle, so its frame must be destroyed by hand before the
// record goes. Timers may stay in the queue: their ids are no longer found, and m_nextSequenceId
// isn't reset, so a new sequence can't be mistaken for an old one.
void Scheduler::clear() {
    for (auto& [id, s] : m_sequences)
        if (s->handle) s->handle.destroy();
    m_sequences.clear();
    m_sequencesByOwner.clear();
    m_endOfFrame.clear();
}

// The queue must not be empty; the callers test that first.
Scheduler::TimerEntry Scheduler::takeTop() {
    // Moving out of the top is safe: the entry is popped at once, and the heap never compares
    // the element being removed.
    TimerEntry e = std::move(const_cast<TimerEntry&>(m_queue.top()));
    m_queue.pop();
    return e;
}

void Scheduler::pushTimer(TimerEntry&& e) {
    // Made during the scheduler pass and already due: it cannot run before a later pass, so it
    // waits beside the queue instead of being popped and put back by this one.
    if (m_inSchedulerPass && e.due <= m_time.gameTime) {
        m_madeInPass.push_back(std::move(e));
        return;
    }
    m_queue.push(std::move(e));
}

void Scheduler::scheduleInvoke(Component& c, std::string method, float delay) {
    TimerEntry e{};
    // A negative delay counts as zero, so -2 is due now.
    e.due = m_time.now() + std::max(delay, 0.0f);
    e.seq = ++m_seq;
    e.frameMade = m_time.frame;
    e.sequenceId = 0;
    e.target = &c;
    e.method = std::move(method);
    // runDuePass() pops anything due, including calls made in the same frame, so a method that
    // invokes itself with no delay would keep its loop going. The late list keeps such calls out
    // of the queue being drained.
    if ((m_inSchedulerPass || m_inLatePhase) && e.due <= m_time.gameTime) {
        m_lateCalls.push_back(std::move(e));
        return;
    }
    m_queue.push(std::move(e));
}

// The queue can't erase from its middle, so it is emptied and the entries to keep are pushed back.
// An empty method name matches every queued call of the component; timers of its sequences are
// kept.
void Scheduler::cancelInvokes(Component& c, std::string_view method) {
    std::vector<TimerEntry> keep;
    keep.reserve(m_queue.size());
    while (!m_queue.empty()) {
        TimerEntry e = takeTop();
        const bool match = e.sequenceId == 0 && e.target.get() == &c && (method.empty() || e.method == method);
        if (!match) keep.push_back(std::move(e));
    }
    for (auto& e : keep)
        m_queue.push(std::move(e));
}

SequenceRef Scheduler::startSequence(Component& c, Co body, std::string name) {
    if (!body) return {};
    if (!c.gameObject().activeInHierarchy()) {
        m_log.writef("Coroutine '{}' couldn't be started because the game object '{}' is inactive!",
                     name.empty() ? std::string("(unnamed)") : name, c.gameObject().name());
        return {};
    }
    // The record must be complete and in both maps before resume(): the body may stop itself,
    // start others or run to its end within that first slice.
    auto s = std::make_unique<Sequence>();
    s->id = m_nextSequenceId++;
    s->scheduler = this;
    s->owner = &c;
    s->ownerKey = &c;
    s->name = std::move(name);
    s->handle = body.release();
    s->handle.promise().seq = s.get();
    // A body that ends in its first slice is erased by resume(), so the id is copied beforehand.
    // The returned ref then simply reports that it isn't running.
    const std::uint64_t id = s->id;
    Sequence& ref = *s;
    m_sequences.emplace(id, std::move(s));
    m_sequencesByOwner[&c].push_back(id);
    resume(ref);
    return SequenceRef{id, this};
}

// A sequence stopped during its own slice stays in the map until it suspends, so the killed flag
// is checked as well.
bool Scheduler::sequenceRunning(std::uint64_t id) const {
    auto it = m_sequences.find(id);
    return it != m_sequences.end() && !it->second->killed;
}

// Runs one slice, up to the next suspension or the end. On the end it reports an escaped
// exception, frees the sequence and continues its waiter; s must not be used after killSequence().
void Scheduler::resume(Sequence& s) {
    if (s.killed || !s.handle || s.handle.done()) return;
    assert(!s.running && "a sequence cannot resume itself");
    s.running = true;
    s.handle.resume();
    s.running = false;
    // The body was stopped during its own slice. killSequence() only marked it then, and can
    // destroy the frame now that it is suspended.
    if (s.killed) {
        killSequence(s);
        return;
    }
    if (!s.handle.done()) return;
    if (auto err = s.handle.promise().error) {
        const std::string_view step = s.name.empty() ? std::string_view("sequence") : std::string_view(s.name);
        try {
            std::rethrow_exception(err);
        } catch (const std::exception& e) {
            reportFault(s.owner.get(), step, e.what());
        } catch (...) {
            reportFault(s.owner.get(), step, "unknown exception");
        }
    }
    // Copied out because killSequence() deletes s.
    const std::uint64_t waiter = s.waiter;
    s.killed = true;
    killSequence(s);
    // The sequence that waited on this one goes on at once, within the same entry.
    if (waiter) {
        auto it = m_sequences.find(waiter);
        if (it != m_sequences.end()) resume(*it->second);
    }
}

void Scheduler::killSequence(Sequence& s) {
    s.killed = true;
    // Destroying a coroutine frame that isn't suspended is undefined behaviour, so a running one
    // is only marked.
    if (s.running) return; // destroyed by resume() once it suspends
    if (s.handle) s.handle.destroy();
    s.handle = {};
    auto owned = m_sequencesByOwner.find(s.ownerKey);
    if (owned != m_sequencesByOwner.end()) {
        std::erase(owned->second, s.id);
        if (owned->second.empty()) m_sequencesByOwner.erase(owned);
    }
    m_sequences.erase(s.id); // s is gone after this line
}

void Scheduler::stopSequences(Component& c, std::string_view name) {
    auto it = m_sequencesByOwner.find(&c);
    if (it == m_sequencesByOwner.end()) return;
    // killSequence() removes ids from the owner's vector and may erase its map entry, so the loop
    // walks a copy and looks each id up again.
    const std::vector<std::uint64_t> ids = it->second;
    for (std::uint64_t id : ids) {
        auto s = m_sequences.find(id);
        // Unnamed sequences never match, so an empty name stops nothing here, unlike in
        // cancelInvokes().
        if (s != m_sequences.end() && !s->second->name.empty() && s->second->name == name) killSequence(*s->second);
    }
}

void Scheduler::stopSequence(Component& c, SequenceRef ref) {
    auto s = m_sequences.find(ref.id);
    // A component can stop only its own sequences; a ref to another owner's is ignored.
    if (s != m_sequences.end() && s->second->ownerKey == &c) killSequence(*s->second);
}

void Scheduler::stopAllSequences(Component& c) {
    auto it = m_sequencesByOwner.find(&c);
    if (it == m_sequencesByOwner.end()) return;
    const std::vector<std::uint64_t> ids = it->second;
    for (std::uint64_t id : ids) {
        auto s = m_sequences.find(id);
        if (s != m_sequences.end()) killSequence(*s->second);
    }
}

// With now() at 10.0 and secs at 0.5 the entry is due at 10.5, and the first pass of a later frame
// whose gameTime has reached that resumes the sequence. Zero or negative waits are due at once but
// still don't resume in the frame that made them.
void Scheduler::waitSeconds(Sequence& s, float secs) {
    TimerEntry e{};
    e.due = m_time.now() + secs;
    e.seq = ++m_seq;
    e.frameMade = m_time.frame;
    e.sequenceId = s.id;
    pushTimer(std::move(e));
}

void Scheduler::waitFrame(Sequence& s) {
    TimerEntry e{};
    e.due = m_time.now();
    e.seq = ++m_seq;
    e.frameMade = m_time.frame;
    e.sequenceId = s.id;
    pushTimer(std::move(e));
}

void Scheduler::waitEndOfFrame(Sequence& s) { m_endOfFrame.push_back(s.id); }

// No timer is made: resume() continues the waiter when the inner sequence ends.
void Scheduler::waitSequence(Sequence& s, std::uint64_t inner) {
    assert(inner != s.id && "a sequence cannot wait for itself");
    auto it = m_sequences.find(inner);
    if (it != m_sequences.end()) it->second->waiter = s.id;
}

// The method is looked up by name when the call falls due, so an unknown name, or a method that
// takes an argument, is logged here and not when the call was scheduled. A target that is gone
// drops the call silently.
void Scheduler::runInvoke(const TimerEntry& e) {
    Component* c = e.target.get();
    if (!c) return;
    const OpInfo* op = c->typeInfo() ? c->typeInfo()->findOp(e.method) : nullptr;
    if (!op || op->arg != ArgKind::None) {
        m_log.writef("Trying to Invoke method: {}.{} couldn't be called.", c->typeName(), e.method);
        return;
    }
    guarded(c, e.method, [&] { op->call(*c, Arg{}); });
}

void Scheduler::runDuePass() {
    m_inSchedulerPass = true;
    std::vector<TimerEntry> later;
    while (!m_queue.empty() && m_queue.top().due <= m_time.gameTime) {
        TimerEntry e = takeTop();
        const bool madeNow = e.frameMade == m_time.frame;
        if (e.sequenceId) {
            // A wait made earlier in this frame is already due, yet must last until the next one.
            // It is set aside rather than pushed back, since the loop would pop it again at once.
            if (madeNow) {
                later.push_back(std::move(e));
                continue;
            }
            auto it = m_sequences.find(e.sequenceId);
            if (it != m_sequences.end()) resume(*it->second);
        } else {
            // (Delayed calls made in this pass that are due now went to the late list instead.)
            runInvoke(e);
        }
    }
    // Cleared before the held entries return, so from here on new timers go straight to the queue.
    m_inSchedulerPass = false;
    for (auto& e : later)
        m_queue.push(std::move(e));
    for (auto& e : m_madeInPass)
        m_queue.push(std::move(e));
    m_madeInPass.clear();
}

void Scheduler::runLateCalls() {
    // Running one may add more to the list; those run in this pass too. No sequence resumes here.
    for (std::size_t i = 0; i < m_lateCalls.size(); ++i) {
        const TimerEntry e = m_lateCalls[i]; // a copy: the list may grow while it runs
        runInvoke(e);
    }
    m_lateCalls.clear();
}

void Scheduler::runEndOfFrame() {
    std::vector<std::uint64_t> list;
    // Swapping gives this pass a fixed list: a sequence that awaits the end of frame again lands
    // in the emptied member and resumes on the next call, not in this loop.
    list.swap(m_endOfFrame);
    for (std::uint64_t id : list) {
        auto it = m_sequences.find(id);
        if (it != m_sequences.end()) resume(*it->second);
    }
}

void Scheduler::sweep(bool force) {
    // This comes before force is looked at, so a forced sweep also returns when no timers are
    // marked stale.
    if (!m_staleTimers) return;
    // Inert entries cost nothing but memory until they fall due, so the sweep (a pass over the
    // whole queue) runs when the queue has doubled since the last one or ten seconds of frames
    // have passed; a scene switch always sweeps.
    const bool grown = m_queue.size() >= 2 * m_timersAfterSweep + 64;
    if (!force && !grown && m_time.frame - m_lastSweepFrame < 600) return;
    m_staleTimers = false;
    m_lastSweepFrame = m_time.frame;
    std::vector<TimerEntry> keep;
    keep.reserve(m_queue.size());
    while (!m_queue.empty()) {
        TimerEntry e = takeTop();
        const bool live = e.sequenceId ? m_sequences.count(e.sequenceId) != 0 : e.target.get() != nullptr;
        if (live) keep.push_back(std::move(e));
    }
    // Building the heap from the whole vector takes linear time, cheaper than pushing the entries
    // one by one.
    m_queue = decltype(m_queue)(std::greater<>{}, std::move(keep));
    m_timersAfterSweep = m_queue.size();
}

} // namespace eng

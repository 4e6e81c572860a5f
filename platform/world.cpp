#include "platform/world.h"

#include "platform/audio_system.h"
#include "platform/component.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "platform/reflection.h"
#include "platform/scene_loader.h"
#include "platform/tween.h"
#include "platform/ui.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace eng {

namespace {
World* g_current = nullptr;

double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}
} // namespace

// ---- Main-thread queue ---------------------------------------------------------------------------

void MainThreadQueue::post(std::function<void()> fn) {
    std::lock_guard lock(m_mutex);
    m_items.push_back(std::move(fn));
}

void MainThreadQueue::drain(const std::function<void(const std::function<void()>&)>& run) {
    std::vector<std::function<void()>> items;
    {
        std::lock_guard lock(m_mutex);
        items.swap(m_items);
    }
    for (auto& fn : items)
        run(fn);
}

std::size_t MainThreadQueue::pending() const {
    std::lock_guard lock(m_mutex);
    return m_items.size();
}

// ---- Sequences and awaitables --------------------------------------------------------------------

bool SequenceRef::running() const {
    World* w = World::current();
    return id != 0 && w && w->sequenceRunning(id);
}
void SequenceRef::await_suspend(Co::Handle awaiting) const {
    Sequence* s = awaiting.promise().seq;
    s->world->waitSequence(*s, id);
}
void WaitSeconds::await_suspend(Co::Handle h) const {
    Sequence* s = h.promise().seq;
    s->world->waitSeconds(*s, seconds);
}
void WaitNextFrame::await_suspend(Co::Handle h) const {
    Sequence* s = h.promise().seq;
    s->world->waitFrame(*s);
}
void WaitEndOfFrame::await_suspend(Co::Handle h) const {
    Sequence* s = h.promise().seq;
    s->world->waitEndOfFrame(*s);
}

// ---- World ---------------------------------------------------------------------------------------

World::World(std::filesystem::path assetDir) : m_assetDir(std::move(assetDir)), m_log(&eng::log()) {
    m_previous = g_current;
    g_current = this;
    m_physics = std::make_unique<Physics>(*this);
    m_tweens = std::make_unique<TweenSystem>(*this);
    m_ui = std::make_unique<UiSystem>(*this);
    m_audio = std::make_unique<AudioSystem>();
    m_audio->assetDir = m_assetDir;
    m_ownPrefs = Prefs::inMemory();
    m_prefs = m_ownPrefs.get();
    registerPlatformTypes();
}

World::~World() {
    // Tear everything down with the usual steps so components can let go of what they hold.
    m_pendingScene.reset();
    for (auto& [id, s] : m_sequences)
        if (s->handle) s->handle.destroy();
    m_sequences.clear();
    m_sequencesByOwner.clear();
    std::vector<GameObject*> roots;
    for (GameObject* o : m_objects)
        if (!o->transform().parent()) roots.push_back(o);
    for (GameObject* r : roots)
        destroyNow(*r);
    compactLists();
    m_owned.clear();
    g_current = m_previous;
}

World* World::current() { return g_current; }

void World::reportFault(const Component* c, std::string_view step, std::string_view what) {
    m_log->writef("error in {} ({}): {}", c ? c->describe() : std::string("engine"), step, what);
}

// ---- Objects -------------------------------------------------------------------------------------

GameObject* World::createObject(std::string name, Transform* parent) {
    auto obj = std::make_unique<GameObject>(*this, std::move(name));
    GameObject* raw = obj.get();
    m_owned.emplace(raw, std::move(obj));
    registerObject(*raw);
    if (parent) raw->transform().setParent(parent, false);
    raw->hierarchyChanged();
    return raw;
}

void World::registerObject(GameObject& o) {
    o.m_live = true;
    o.m_id = m_nextObjectId++;
    m_objects.push_back(&o);
    for (auto& c : o.m_components) {
        c->m_order = m_nextComponentOrder++;
        m_components.push_back(c.get());
    }
}

void World::componentAttached(Component& c) {
    if (!c.m_type) Registry::setType(c, Registry::instance().find(std::type_index(typeid(c))));
    c.m_order = m_nextComponentOrder++;
    m_components.push_back(&c);
    GameObject& o = c.gameObject();
    if (o.activeInHierarchy()) {
        c.m_awoken = true;
        guarded(&c, "Awake", [&] { c.awake(); });
        if (c.m_enabled && !c.m_activeEnabled && o.activeInHierarchy()) enableComponent(c);
    }
}

void World::adopt(const std::vector<GameObject*>& staged) {
    // Register every object first (ids, lists), then bring roots to life in scene order, parents
    // before children, so a creation step may already find later objects of the scene.
    std::vector<GameObject*> roots;
    std::function<void(GameObject*)> reg = [&](GameObject* o) {
        registerObject(*o);
        for (GameObject* c : o->transform().children())
            reg(c);
    };
    for (GameObject* o : staged)
        if (!o->transform().parent()) {
            roots.push_back(o);
            reg(o);
        }
    for (GameObject* r : roots)
        r->refreshActive(true);
}

void World::objectActivated(GameObject& o) {
    for (std::size_t i = 0; i < o.m_components.size(); ++i) {
        Component& c = *o.m_components[i];
        if (!o.activeInHierarchy()) return; // a callback switched the object off again
        if (!c.m_awoken) {
            c.m_awoken = true;
            guarded(&c, "Awake", [&] { c.awake(); });
        }
        if (c.m_enabled && !c.m_activeEnabled && o.activeInHierarchy()) enableComponent(c);
    }
}

void World::objectDeactivated(GameObject& o) {
    for (std::size_t i = 0; i < o.m_components.size(); ++i) {
        Component& c = *o.m_components[i];
        if (c.m_activeEnabled) disableComponent(c);
        stopAllSequences(c);
    }
}

void World::componentEnabledChanged(Component& c) {
    if (!c.gameObject().activeInHierarchy()) return;
    if (c.m_enabled) {
        if (!c.m_awoken) {
            c.m_awoken = true;
            guarded(&c, "Awake", [&] { c.awake(); });
        }
        if (!c.m_activeEnabled && c.m_enabled) enableComponent(c);
    } else if (c.m_activeEnabled) {
        disableComponent(c);
    }
}

void World::enableComponent(Component& c) {
    c.m_activeEnabled = true;
    guarded(&c, "OnEnable", [&] { c.onEnable(); });
    if (!c.m_started && !c.m_onStartList) {
        c.m_onStartList = true;
        m_startList.emplace_back(&c);
    }
}

void World::disableComponent(Component& c) {
    c.m_activeEnabled = false;
    guarded(&c, "OnDisable", [&] { c.onDisable(); });
}

void World::destroy(GameObject* obj) {
    if (!obj || obj->m_destroyRequested) return;
    obj->m_destroyRequested = true;
    m_destroyList.push_back(obj);
}

void World::dontDestroyOnLoad(GameObject* obj) {
    if (!obj) return;
    if (obj->transform().parent()) {
        m_log->writef("dontDestroyOnLoad only works for root objects ('{}' has a parent)", obj->path());
        return;
    }
    std::function<void(GameObject*)> mark = [&](GameObject* o) {
        o->m_persistent = true;
        for (GameObject* c : o->transform().children())
            mark(c);
    };
    mark(obj);
}

std::vector<GameObject*> World::roots() const {
    std::vector<GameObject*> scene, kept;
    for (GameObject* o : m_objects)
        if (!o->transform().parent()) (o->m_persistent ? kept : scene).push_back(o);
    scene.insert(scene.end(), kept.begin(), kept.end());
    return scene;
}

GameObject* World::findPath(std::string_view path) const {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    if (parts.empty() || parts[0].empty()) return nullptr;
    for (GameObject* root : roots()) {
        if (root->name() != parts[0] || root->m_destroyRequested) continue;
        GameObject* cur = root;
        for (std::size_t i = 1; i < parts.size() && cur; ++i) {
            GameObject* next = nullptr;
            for (GameObject* c : cur->transform().children())
                if (c->name() == parts[i]) {
                    next = c;
                    break;
                }
            cur = next;
        }
        if (cur) return cur;
    }
    return nullptr;
}

GameObject* World::cloneTree(GameObject& src, Transform* parent, std::vector<GameObject*>& created,
                             std::unordered_map<const Object*, Object*>& map) {
    auto obj = std::make_unique<GameObject>(*this, src.name());
    GameObject* o = obj.get();
    m_owned.emplace(o, std::move(obj));
    created.push_back(o);
    map[&src] = o;
    o->m_tag = src.m_tag;
    o->m_activeSelf = src.m_activeSelf;
    o->transform().m_localPosition = src.transform().m_localPosition;
    o->transform().m_localRotation = src.transform().m_localRotation;
    o->transform().m_localScale = src.transform().m_localScale;
    if (parent) {
        o->transform().m_parent = &parent->gameObject();
        parent->m_children.push_back(o);
    }
    for (auto& c : src.m_components) {
        const TypeInfo* t = c->m_type;
        if (!t) {
            m_log->writef("instantiate: component of unregistered type on '{}' not copied", src.path());
            continue;
        }
        auto copy = t->create();
        for (auto& [name, f] : t->fields)
            f.copy(*c, *copy);
        copy->m_enabled = c->m_enabled;
        map[c.get()] = copy.get();
        copy->m_object = o;
        o->m_components.push_back(std::move(copy));
    }
    for (GameObject* child : src.transform().children())
        cloneTree(*child, &o->transform(), created, map);
    return o;
}

GameObject* World::instantiate(GameObject& templ, glm::vec3 position, glm::quat rotation) {
    std::vector<GameObject*> created;
    std::unordered_map<const Object*, Object*> map;
    GameObject* root = cloneTree(templ, nullptr, created, map);
    root->m_name = templ.name() + "(Clone)";
    // References inside the copied subtree point at the copies, as they did in the template.
    const RemapFn remap = [&map](Object* o) -> Object* {
        auto it = map.find(o);
        return it == map.end() ? o : it->second;
    };
    for (GameObject* o : created)
        for (auto& c : o->m_components)
            for (auto& [name, f] : c->m_type->fields)
                if (f.remap) f.remap(*c, remap);
    root->transform().m_localPosition = position;
    root->transform().setLocalRotation(rotation);
    adopt(created);
    return root;
}

// ---- Destruction ---------------------------------------------------------------------------------

void World::destroyNow(GameObject& root) {
    std::vector<GameObject*> subtree;
    std::function<void(GameObject*)> collect = [&](GameObject* o) {
        subtree.push_back(o);
        for (GameObject* c : o->transform().children())
            collect(c);
    };
    collect(&root);
    for (GameObject* o : subtree) {
        o->m_destroyRequested = true;
        for (auto& c : o->m_components)
            if (c->m_activeEnabled) disableComponent(*c);
    }
    for (GameObject* o : subtree)
        for (auto& c : o->m_components) {
            if (c->m_awoken) guarded(c.get(), "OnDestroy", [&] { c->onDestroy(); });
            stopAllSequences(*c);
        }
    // Their timer entries go inert with them (a dead target or an ended sequence is skipped);
    // the purge sweeps them out once per pass rather than once per component.
    m_staleTimers = true;
    if (GameObject* p = root.transform().m_parent) {
        auto& sib = p->transform().m_children;
        sib.erase(std::remove(sib.begin(), sib.end(), &root), sib.end());
        root.transform().m_parent = nullptr;
    }
    // Children first, so no object outlives its parent's storage by an instant.
    for (auto it = subtree.rbegin(); it != subtree.rend(); ++it) {
        GameObject* o = *it;
        o->m_live = false;
        m_deadObjects.insert(o);
        for (auto& c : o->m_components)
            m_deadComponents.insert(c.get());
        m_owned.erase(o); // deletes the object and its components; handles turn empty here
    }
    m_listsDirty = true;
}

void World::compactLists() {
    if (!m_listsDirty) return;
    m_listsDirty = false;
    // The pointers below are only compared, never followed: their objects are already deleted.
    std::erase_if(m_objects, [&](GameObject* o) { return m_deadObjects.count(o) != 0; });
    std::erase_if(m_components, [&](Component* c) { return m_deadComponents.count(c) != 0; });
    m_deadObjects.clear();
    m_deadComponents.clear();
}

void World::purge() {
    while (!m_destroyList.empty()) {
        std::vector<Ref<GameObject>> batch(m_destroyList.begin(), m_destroyList.end());
        m_destroyList.clear();
        for (auto& r : batch)
            if (GameObject* o = r.get()) destroyNow(*o);
    }
    compactLists();
    sweepTimers(false);
}

void World::sweepTimers(bool force) {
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
    m_queue = decltype(m_queue)(std::greater<>{}, std::move(keep));
    m_timersAfterSweep = m_queue.size();
}

// ---- Scheduler -----------------------------------------------------------------------------------

World::TimerEntry World::takeTop() {
    // Moving out of the top is safe: the entry is popped at once, and the heap never compares
    // the element being removed.
    TimerEntry e = std::move(const_cast<TimerEntry&>(m_queue.top()));
    m_queue.pop();
    return e;
}

void World::pushTimer(TimerEntry&& e) {
    // Made during the scheduler pass and already due: it cannot run before a later pass, so it
    // waits beside the queue instead of being popped and put back by this one.
    if (m_inSchedulerPass && e.due <= m_time.gameTime) {
        m_madeInPass.push_back(std::move(e));
        return;
    }
    m_queue.push(std::move(e));
}

void World::scheduleInvoke(Component& c, std::string method, float delay) {
    TimerEntry e{};
    e.due = now() + std::max(delay, 0.0f);
    e.seq = ++m_seq;
    e.frameMade = m_time.frame;
    e.sequenceId = 0;
    e.target = &c;
    e.method = std::move(method);
    if ((m_inSchedulerPass || m_inLatePhase) && e.due <= m_time.gameTime) {
        m_lateCalls.push_back(std::move(e));
        return;
    }
    m_queue.push(std::move(e));
}

void World::cancelInvokes(Component& c, std::string_view method) {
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

SequenceRef World::startSequence(Component& c, Co body, std::string name) {
    if (!body) return {};
    if (!c.gameObject().activeInHierarchy()) {
        m_log->writef("Coroutine '{}' couldn't be started because the game object '{}' is inactive!",
                      name.empty() ? std::string("(unnamed)") : name, c.gameObject().name());
        return {};
    }
    auto s = std::make_unique<Sequence>();
    s->id = m_nextSequenceId++;
    s->world = this;
    s->owner = &c;
    s->ownerRaw = &c;
    s->name = std::move(name);
    s->handle = body.release();
    s->handle.promise().seq = s.get();
    const std::uint64_t id = s->id;
    Sequence& ref = *s;
    m_sequences.emplace(id, std::move(s));
    m_sequencesByOwner[&c].push_back(id);
    resume(ref);
    return SequenceRef{id};
}

bool World::sequenceRunning(std::uint64_t id) const {
    auto it = m_sequences.find(id);
    return it != m_sequences.end() && !it->second->killed;
}

void World::resume(Sequence& s) {
    if (s.killed || !s.handle || s.handle.done()) return;
    s.running = true;
    s.handle.resume();
    s.running = false;
    if (s.killed) {
        killSequence(s);
        return;
    }
    if (!s.handle.done()) return;
    if (auto err = s.handle.promise().error) {
        try {
            std::rethrow_exception(err);
        } catch (const std::exception& e) {
            reportFault(s.owner.get(), s.name.empty() ? "sequence" : s.name, e.what());
        } catch (...) {
            reportFault(s.owner.get(), s.name.empty() ? "sequence" : s.name, "unknown exception");
        }
    }
    const std::uint64_t waiter = s.waiter;
    s.killed = true;
    killSequence(s);
    // The sequence that waited on this one goes on at once, within the same entry.
    if (waiter) {
        auto it = m_sequences.find(waiter);
        if (it != m_sequences.end()) resume(*it->second);
    }
}

void World::killSequence(Sequence& s) {
    s.killed = true;
    if (s.running) return; // destroyed by resume() once it suspends
    if (s.handle) s.handle.destroy();
    s.handle = {};
    auto owned = m_sequencesByOwner.find(s.ownerRaw);
    if (owned != m_sequencesByOwner.end()) {
        std::erase(owned->second, s.id);
        if (owned->second.empty()) m_sequencesByOwner.erase(owned);
    }
    m_sequences.erase(s.id); // s is gone after this line
}

void World::stopSequences(Component& c, std::string_view name) {
    auto it = m_sequencesByOwner.find(&c);
    if (it == m_sequencesByOwner.end()) return;
    const std::vector<std::uint64_t> ids = it->second;
    for (std::uint64_t id : ids) {
        auto s = m_sequences.find(id);
        if (s != m_sequences.end() && !s->second->name.empty() && s->second->name == name) killSequence(*s->second);
    }
}

void World::stopSequence(Component& c, SequenceRef ref) {
    auto s = m_sequences.find(ref.id);
    if (s != m_sequences.end() && s->second->ownerRaw == &c) killSequence(*s->second);
}

void World::stopAllSequences(Component& c) {
    auto it = m_sequencesByOwner.find(&c);
    if (it == m_sequencesByOwner.end()) return;
    const std::vector<std::uint64_t> ids = it->second;
    for (std::uint64_t id : ids) {
        auto s = m_sequences.find(id);
        if (s != m_sequences.end()) killSequence(*s->second);
    }
}

void World::waitSeconds(Sequence& s, float secs) {
    TimerEntry e{};
    e.due = now() + secs;
    e.seq = ++m_seq;
    e.frameMade = m_time.frame;
    e.sequenceId = s.id;
    pushTimer(std::move(e));
}

void World::waitFrame(Sequence& s) {
    TimerEntry e{};
    e.due = now();
    e.seq = ++m_seq;
    e.frameMade = m_time.frame;
    e.sequenceId = s.id;
    pushTimer(std::move(e));
}

void World::waitEndOfFrame(Sequence& s) { m_endOfFrame.push_back(s.id); }

void World::waitSequence(Sequence& s, std::uint64_t inner) {
    auto it = m_sequences.find(inner);
    if (it != m_sequences.end()) it->second->waiter = s.id;
}

void World::runInvoke(const TimerEntry& e) {
    Component* c = e.target.get();
    if (!c) return;
    const OpInfo* op = c->m_type ? c->m_type->findOp(e.method) : nullptr;
    if (!op || op->arg != ArgKind::None) {
        m_log->writef("Trying to Invoke method: {}.{} couldn't be called.", c->typeName(), e.method);
        return;
    }
    guarded(c, e.method.c_str(), [&] { op->call(*c, Arg{}); });
}

void World::startPass() {
    for (std::size_t i = 0; i < m_startList.size(); ++i) {
        Component* c = m_startList[i].get();
        if (!c || c->m_started || !c->m_activeEnabled || !c->gameObject().activeInHierarchy()) continue;
        c->m_started = true;
        c->m_onStartList = false;
        guarded(c, "Start", [&] {
            c->start();
            if (Co co = c->startSequence()) startSequence(*c, std::move(co), {});
        });
    }
    std::erase_if(m_startList, [](const Ref<Component>& r) {
        Component* c = r.get();
        if (!c || c->m_started) {
            if (c) c->m_onStartList = false;
            return true;
        }
        return false;
    });
}

void World::fixedStep() {
    m_time.inFixedStep = true;
    m_time.fixedTime += m_time.fixedDt;
    startPass();
    const std::size_t n = m_components.size();
    for (std::size_t i = 0; i < n; ++i) {
        Component* c = m_components[i];
        if (c->m_started && c->m_activeEnabled && c->gameObject().activeInHierarchy())
            guarded(c, "FixedUpdate", [&] { c->fixedUpdate(); });
    }
    m_physics->step();
    purge();
    m_time.inFixedStep = false;
}

void World::updatePhase() {
    m_ui->deliver();
    m_mainThread.drain([this](const std::function<void()>& fn) { guarded(nullptr, "main-thread action", fn); });
    const std::size_t n = m_components.size();
    for (std::size_t i = 0; i < n; ++i) {
        Component* c = m_components[i];
        if (c->m_started && c->m_activeEnabled && c->gameObject().activeInHierarchy())
            guarded(c, "Update", [&] { c->update(); });
    }
    m_tweens->advance(m_time.dt);
    purge();
}

void World::schedulerPass() {
    startPass();
    m_inSchedulerPass = true;
    std::vector<TimerEntry> later;
    while (!m_queue.empty() && m_queue.top().due <= m_time.gameTime) {
        TimerEntry e = takeTop();
        const bool madeNow = e.frameMade == m_time.frame;
        if (e.sequenceId) {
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
    m_inSchedulerPass = false;
    for (auto& e : later)
        m_queue.push(std::move(e));
    for (auto& e : m_madeInPass)
        m_queue.push(std::move(e));
    m_madeInPass.clear();
    purge();
}

void World::latePhase() {
    m_inLatePhase = true;
    const std::size_t n = m_components.size();
    for (std::size_t i = 0; i < n; ++i) {
        Component* c = m_components[i];
        if (c->m_started && c->m_activeEnabled && c->gameObject().activeInHierarchy())
            guarded(c, "LateUpdate", [&] { c->lateUpdate(); });
    }
    startPass();
    // Delayed calls made during the scheduler pass or the late update that are due now, and those
    // they make in turn; no sequence resumes here.
    for (std::size_t i = 0; i < m_lateCalls.size(); ++i) {
        const TimerEntry e = m_lateCalls[i]; // a copy: running it may add to the list
        runInvoke(e);
    }
    m_lateCalls.clear();
    m_inLatePhase = false;
    purge();
}

void World::endOfFramePhase() {
    std::vector<std::uint64_t> list;
    list.swap(m_endOfFrame);
    for (std::uint64_t id : list) {
        auto it = m_sequences.find(id);
        if (it != m_sequences.end()) resume(*it->second);
    }
    purge();
}

// ---- The frame -----------------------------------------------------------------------------------

void World::frame(double realDelta) {
    using Clock = std::chrono::steady_clock;
    ++m_time.frame;
    // 1. Scene switch requested in an earlier frame (or an asynchronous load that finished).
    auto t0 = Clock::now();
    if (m_pendingScene) switchScene();
    m_phaseTimes.load = msSince(t0);

    // 2. Time: the delta is capped, then scaled by the time scale as it stands now.
    if (realDelta < 0) realDelta = 0;
    m_time.realTime += realDelta;
    m_time.realDt = static_cast<float>(std::min(realDelta, static_cast<double>(m_time.maxDt)));
    const float frameScale = m_time.timeScale; // a change made during this frame counts from the next
    m_time.dt = m_time.realDt * frameScale;
    m_time.gameTime += m_time.dt;

    // 3. First-active steps of components activated since the last pass.
    // 4. Fixed steps up to the frame's game time (none at time scale 0).
    t0 = Clock::now();
    startPass();
    while (frameScale > 0 && m_time.fixedTime + m_time.fixedDt <= m_time.gameTime + 1e-9)
        fixedStep();
    m_phaseTimes.fixed = msSince(t0);

    // 5. Frame updates: UI events, the ads SDK's main-thread actions, updates, tweens.
    t0 = Clock::now();
    updatePhase();
    m_phaseTimes.update = msSince(t0);

    // 6. Scheduler pass: first-active steps, delayed calls and waits that are due.
    t0 = Clock::now();
    schedulerPass();
    m_phaseTimes.scheduler = msSince(t0);

    // 7. Late updates, then delayed calls queued during 6 and 7.
    t0 = Clock::now();
    latePhase();
    m_phaseTimes.late = msSince(t0);

    // 8. Render.
    t0 = Clock::now();
    if (onRender) onRender();
    m_phaseTimes.render = msSince(t0);

    // 9. End-of-frame resumptions.
    t0 = Clock::now();
    endOfFramePhase();
    m_phaseTimes.endOfFrame = msSince(t0);

    // 10. Asynchronous loads advance; activation happens at step 1 of the frame after they finish.
    if (m_async && !m_async->isDone && !m_pendingScene) {
        ++m_asyncFrames;
        m_async->progress = std::min(0.9f, 0.3f * static_cast<float>(m_asyncFrames));
        if (m_asyncFrames >= 3 && m_async->allowSceneActivation) m_pendingScene = m_async->target;
    }
}

// ---- Scenes --------------------------------------------------------------------------------------

void World::setBuildList(std::vector<SceneInfo> scenes) {
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        scenes[i].buildIndex = static_cast<int>(i);
        if (scenes[i].path.empty()) scenes[i].path = m_assetDir / "scenes" / (scenes[i].name + ".json");
    }
    m_buildList = std::move(scenes);
}

bool World::loadBuildList(const std::filesystem::path& file, std::string* error) {
    std::ifstream in(file);
    if (!in) {
        if (error) *error = "cannot open build list " + file.string();
        return false;
    }
    Json j = Json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("scenes") || !j["scenes"].is_array()) {
        if (error) *error = file.string() + ": expected {\"scenes\": [names...]}";
        return false;
    }
    std::vector<SceneInfo> scenes;
    for (const auto& s : j["scenes"]) {
        if (!s.is_string()) {
            if (error) *error = file.string() + ": scene names must be text";
            return false;
        }
        scenes.push_back(SceneInfo{s.get<std::string>(), -1, {}});
    }
    setBuildList(std::move(scenes));
    return true;
}

void World::settleAsyncLoad() {
    // A synchronous load makes a pending asynchronous one complete first; the synchronous
    // target is then the scene that stays, so the asynchronous one never switches in later.
    if (!m_async) return;
    m_async->progress = 1.0f;
    m_async->isDone = true;
    m_async.reset();
}

bool World::loadScene(std::string_view name) {
    for (const auto& s : m_buildList)
        if (s.name == name) {
            settleAsyncLoad();
            m_pendingScene = s;
            return true;
        }
    m_log->writef("Scene '{}' couldn't be loaded because it has not been added to the build list", name);
    return false;
}

bool World::loadScene(int buildIndex) {
    if (buildIndex < 0 || buildIndex >= static_cast<int>(m_buildList.size())) {
        m_log->writef("Scene with build index {} couldn't be loaded: the build list has {} scenes", buildIndex,
                      m_buildList.size());
        return false;
    }
    settleAsyncLoad();
    m_pendingScene = m_buildList[static_cast<std::size_t>(buildIndex)];
    return true;
}

bool World::loadSceneFile(const std::filesystem::path& file) {
    settleAsyncLoad();
    m_pendingScene = SceneInfo{file.stem().string(), -1, file};
    return true;
}

std::shared_ptr<AsyncLoad> World::loadSceneAsync(std::string_view name) {
    auto handle = std::make_shared<AsyncLoad>();
    const SceneInfo* found = nullptr;
    for (const auto& s : m_buildList)
        if (s.name == name) found = &s;
    if (!found) {
        m_log->writef("Scene '{}' couldn't be loaded because it has not been added to the build list", name);
        handle->failed = true;
        return handle;
    }
    handle->target = *found;
    m_async = handle;
    m_asyncFrames = 0;
    return handle;
}

bool World::loadSceneNow(const SceneInfo& scene) {
    m_pendingScene = scene;
    switchScene();
    startPass();
    return m_activeScene.path == scene.path && m_activeScene.name == scene.name;
}

void World::switchScene() {
    SceneInfo target = *m_pendingScene;
    m_pendingScene.reset();
    std::shared_ptr<AsyncLoad> async;
    if (m_async && m_async->target.path == target.path) async = std::exchange(m_async, nullptr);
    // Read the whole file before touching the running scene: a bad file leaves it as it is.
    std::vector<GameObject*> staged;
    std::string error;
    if (!SceneLoader::load(*this, target.path, staged, &error)) {
        m_log->write(error);
        if (async) async->failed = true;
        return;
    }
    teardownScene();
    adopt(staged);
    m_activeScene = target;
    if (async) {
        async->progress = 1.0f;
        async->isDone = true;
    }
    startPass();
}

void World::teardownScene() {
    std::vector<Ref<GameObject>> sceneRoots;
    for (GameObject* o : m_objects)
        if (!o->transform().parent() && !o->m_persistent) sceneRoots.emplace_back(o);
    for (auto& r : sceneRoots)
        if (GameObject* o = r.get()) destroyNow(*o);
    m_destroyList.clear();
    compactLists();
    sweepTimers(true);
}

void World::takeStaged(const std::vector<GameObject*>& staged) {
    for (GameObject* o : staged)
        m_owned.emplace(o, std::unique_ptr<GameObject>(o));
}

void World::dropStaged(std::vector<GameObject*>& staged) {
    // Children before parents, so no object is deleted while a child still points at it.
    for (auto it = staged.rbegin(); it != staged.rend(); ++it)
        m_owned.erase(*it);
    staged.clear();
}

// ---- Services ------------------------------------------------------------------------------------

int World::randomRange(int lo, int hi) {
    if (hi <= lo) return lo;
    std::uniform_int_distribution<int> d(lo, hi - 1);
    return d(m_rng);
}

float World::randomRange(float lo, float hi) {
    if (hi <= lo) return lo;
    std::uniform_real_distribution<float> d(lo, std::nextafter(hi, hi + 1.0f));
    return std::min(d(m_rng), hi);
}

void World::openURL(const std::string& url) {
    std::string lower;
    for (char ch : url.substr(0, 8))
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const bool webAddress = lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
    const bool clean = std::none_of(url.begin(), url.end(), [](char ch) {
        const auto u = static_cast<unsigned char>(ch);
        return u < 0x20 || u == 0x7f || u == ' ';
    });
    if (!webAddress || !clean) {
        m_log->writef("openURL refused: only http and https addresses are opened ({})", url.substr(0, 200));
        return;
    }
    if (urlOpener) {
        urlOpener(url);
        return;
    }
    // One argument of a spawned opener, never a shell command line.
    pid_t pid = 0;
    std::string prog = "xdg-open";
    char* argv[] = {prog.data(), const_cast<char*>(url.c_str()), nullptr};
    if (posix_spawnp(&pid, prog.c_str(), nullptr, nullptr, argv, environ) != 0) {
        m_log->writef("openURL: could not start xdg-open for {}", url);
        return;
    }
    m_log->writef("openURL: {}", url);
}

} // namespace eng

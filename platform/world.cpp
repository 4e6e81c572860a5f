/*
 * Owns the game's objects and drives their components through a fixed order of phases each frame.
 * New objects come in through createObject, instantiate or a loaded scene, are entered in the
 * per-phase lists and get Awake and OnEnable once active, while Start waits for the next
 * startPass. destroy() only queues an object; purge(), at the end of a phase, runs its last
 * callbacks and deletes it, then compactLists drops its pointers from the lists. Scene switches
 * happen at the start of a frame or at once through loadSceneNow, and an asynchronous build
 * advances at the frame's end.
 */
#include "platform/world.h"

#include "platform/audio_system.h"
#include "platform/component.h"
#include "platform/guard.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "platform/reflection.h"
#include "platform/render_components.h"
#include "platform/scene_loader.h"
#include "platform/tween.h"
#include "platform/ui.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <chrono>
#include <fstream>

namespace eng {

namespace {
double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}
} // namespace

// m_systems holds plain pointers into this world, so it is filled after the systems exist and is
// valid no longer than the world. Preferences start in a store kept in memory that the world owns.
World::World(std::filesystem::path assetDir) : m_log(&eng::log()), m_scenes(std::move(assetDir), *m_log) {
    m_physics = std::make_unique<Physics>();
    m_tweens = std::make_unique<TweenSystem>();
    m_ui = std::make_unique<UiSystem>(static_cast<const SceneView&>(*this));
    m_audio = std::make_unique<AudioSystem>();
    m_audio->assetDir = m_scenes.assetDir();
    m_systems =
        Systems{&m_time, &m_scheduler, m_physics.get(), m_ui.get(), m_tweens.get(), m_audio.get(), m_scenes.assetDir()};
    m_ownPrefs = Prefs::inMemory();
    m_prefs = m_ownPrefs.get();
    registerPlatformTypes();
}

World::~World() {
    // Tear everything down with the usual steps so components can let go of what they hold.
    m_scenes.cancelPending();
    m_scheduler.clear();
    // The roots are gathered before anything is deleted: m_objects keeps the pointers of deleted
    // objects until compactLists, so walking it during the teardown would follow dead ones.
    std::vector<GameObject*> roots;
    for (GameObject* o : m_objects)
        if (!o->transform().parent()) roots.push_back(o);
    for (GameObject* r : roots)
        destroyNow(*r);
    compactLists();
    m_owned.clear();
}

// The world keeps ownership of the returned object; its life ends through destroy(), not delete.
GameObject* World::createObject(std::string name, Transform* parent) {
    auto obj = std::make_unique<GameObject>(*this, std::move(name));
    GameObject* raw = obj.get();
    m_owned.emplace(raw, std::move(obj));
    registerObject(*raw);
    if (parent) raw->transform().setParent(parent, false);
    raw->hierarchyChanged();
    return raw;
}

// Ids and component orders only count up, so they show the order of registration, which is also
// the order of the lists.
void World::registerObject(GameObject& o) {
    o.m_live = true;
    o.m_id = m_nextObjectId++;
    m_objects.push_back(&o);
    for (auto& c : o.m_components) {
        c->m_order = m_nextComponentOrder++;
        track(*c);
    }
}

// Enters the component in the phase lists its type asks for; one without type information goes
// into all of them. Additions go to the end, and the phase loops fix their count beforehand, so a
// component added during a loop does not run in it.
void World::track(Component& c) {
    m_components.push_back(&c);
    const std::uint8_t steps = c.m_type ? c.m_type->frameSteps : FrameSteps::All;
    if (steps & FrameSteps::FixedUpdate) m_fixedUpdaters.push_back(&c);
    if ((steps & FrameSteps::Update) && !c.m_frameUpdateOff) m_updaters.push_back(&c);
    if (steps & FrameSteps::LateUpdate) m_lateUpdaters.push_back(&c);
    if (dynamic_cast<Camera*>(&c))
        m_renderComponents.push_back({&c, RenderKind::Camera});
    else if (dynamic_cast<MeshRenderer*>(&c))
        m_renderComponents.push_back({&c, RenderKind::MeshRenderer});
    else if (dynamic_cast<ParticleBurst*>(&c))
        m_renderComponents.push_back({&c, RenderKind::ParticleBurst});
}

// On an inactive object nothing is called yet; objectActivated makes up for Awake and OnEnable
// later.
void World::componentAttached(Component& c) {
    if (!c.m_type) Registry::setType(c, Registry::instance().find(std::type_index(typeid(c))));
    c.m_order = m_nextComponentOrder++;
    track(c);
    GameObject& o = c.gameObject();
    if (o.activeInHierarchy()) {
        // Set before the call, so that an activation triggered from inside awake() does not run it
        // again.
        c.m_awoken = true;
        guarded(&c, "Awake", [&] { c.awake(); });
        // Tested afresh because awake() may have disabled the component, switched the object off,
        // or already caused OnEnable.
        if (c.m_enabled && !c.m_activeEnabled && o.activeInHierarchy()) enableComponent(c);
    }
}

void World::adopt(StagedScene&& staged) {
    std::vector<GameObject*> objects;
    objects.reserve(staged.objects.size());
    for (auto& o : staged.objects) {
        // The plain pointer is noted before ownership moves into m_owned, which leaves o empty.
        objects.push_back(o.get());
        m_owned.emplace(o.get(), std::move(o));
    }
    staged.objects.clear();
    adoptOwned(objects);
}

void World::adoptOwned(const std::vector<GameObject*>& staged) {
    assert(std::all_of(staged.begin(), staged.end(), [this](const GameObject* o) { return &o->world() == this; }) &&
           "a world adopts only objects built for it");
    // Register every object first (ids, lists), then bring roots to life in scene order, parents
    // before children, so a creation step may already find later objects of the scene.
    std::vector<GameObject*> roots;
    std::function<void(GameObject*)> reg = [&](GameObject* o) {
        registerObject(*o);
        for (GameObject* c : o->transform().children())
            reg(c);
    };
    // The list may hold children as well as roots, as it does from instantiate; children are
    // skipped here because reg reaches them through their parent, and registering them twice would
    // give them two places in the lists.
    for (GameObject* o : staged)
        if (!o->transform().parent()) {
            roots.push_back(o);
            reg(o);
        }
    for (GameObject* r : roots)
        r->refreshActive(true);
}

// Each component gets Awake and then OnEnable before the next one gets its Awake. Awake runs for
// disabled components too. The loop goes by index and reads the size each time, since a callback
// may add components and move the array.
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

// Sequences are stopped for disabled components too. Disabling a single component through
// componentEnabledChanged, by contrast, leaves its sequences running.
void World::objectDeactivated(GameObject& o) {
    for (std::size_t i = 0; i < o.m_components.size(); ++i) {
        Component& c = *o.m_components[i];
        if (c.m_activeEnabled) disableComponent(c);
        m_scheduler.stopAllSequences(c);
    }
}

// While the object is inactive the new m_enabled value is just kept, and objectActivated acts on
// it later.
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

// The start list takes a component once, however often it is switched on and off before its Start.
// If onEnable switches it off again it is listed all the same, and startPass passes over it until
// it is active.
void World::enableComponent(Component& c) {
    c.m_activeEnabled = true;
    guarded(&c, "OnEnable", [&] { c.onEnable(); });
    if (!c.m_started && !c.m_onStartList) {
        c.m_onStartList = true;
        m_startList.emplace_back(&c);
    }
}

void World::disableComponent(Component& c) {
    // Cleared before the callback, so that switching the object off from inside onDisable does not
    // call it again.
    c.m_activeEnabled = false;
    guarded(&c, "OnDisable", [&] { c.onDisable(); });
}

// The object stays alive until the next purge(), so pointers to it hold for the rest of the
// running callback, and its own callbacks may still run in this phase. Null and repeated requests
// do nothing.
void World::destroy(GameObject* obj) {
    if (!obj || obj->m_destroyRequested) return;
    assert(&obj->world() == this && obj->m_live && "an object is destroyed by the world it lives in");
    obj->m_destroyRequested = true;
    m_destroyList.push_back(obj);
}

// Marks the subtree as it is now; children added later are not marked by this call. teardownScene
// and roots() test the mark on roots alone.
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

// The scene's own roots come before the persistent ones, so findPath prefers a scene object to a
// persistent one of the same name.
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
    // "UI/Panel" gives two parts. The <= lets a trailing slash add an empty last part: "UI/"
    // becomes "UI" and "", which matches only a child with an empty name. An empty path gives one
    // empty part and is refused below.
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
        // Takes the first child of the right name at each level and does not go back to try its
        // namesakes; if the walk fails, the next root with the same name gets its turn. Inactive
        // objects are found too.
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

// Copies the tree without registering it or calling a callback. created lists parents before their
// children, and map leads from each original object and component to its copy, which instantiate
// needs to redirect references.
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
    // Both halves of the link are set here, the child's parent and the parent's list of children;
    // destroyNow takes the same two apart.
    if (parent) {
        o->transform().linkParent(&parent->gameObject());
        parent->m_children.push_back(o);
    }
    o->transform().poseChanged();
    for (auto& c : src.m_components) {
        const TypeInfo* t = c->m_type;
        if (!t) {
            m_log->writef("instantiate: component of unregistered type on '{}' not copied", src.path());
            continue;
        }
        // Only the type's registered fields are carried over. Other state stays as create() leaves
        // it, so a member that copies must keep has to be registered.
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

// The copy gets its name, references and pose before adoptOwned wakes it, so the first callback
// already sees a finished tree. It becomes a root, keeps the template's scale, and stays inactive
// if the template is inactive. Start follows with the next startPass.
GameObject* World::instantiate(GameObject& templ, glm::vec3 position, glm::quat rotation) {
    assert(&templ.world() == this && "a template is copied within its own world");
    std::vector<GameObject*> created;
    std::unordered_map<const Object*, Object*> map;
    GameObject* root = cloneTree(templ, nullptr, created, map);
    root->m_name = templ.name() + "(Clone)";
    // References inside the copied subtree point at the copies, as they did in the template.
    const RemapFn remap = [&map](Object* o) -> Object* {
        auto it = map.find(o);
        // Anything outside the template keeps its address, so the template and its copies share
        // it.
        return it == map.end() ? o : it->second;
    };
    // A second pass is needed because a field may refer to an object that was copied after the one
    // holding it.
    for (GameObject* o : created)
        for (auto& c : o->m_components)
            for (auto& [name, f] : c->m_type->fields)
                if (f.remap) f.remap(*c, remap);
    root->transform().setLocalPosition(position);
    root->transform().setLocalRotation(rotation);
    adoptOwned(created);
    return root;
}

// Works in rounds over the whole subtree: OnDisable for the active components, then OnDestroy,
// then deletion. A callback can therefore still reach the other objects of the subtree. The object
// must not be used once this returns.
void World::destroyNow(GameObject& root) {
    std::vector<GameObject*> subtree;
    std::function<void(GameObject*)> collect = [&](GameObject* o) {
        subtree.push_back(o);
        for (GameObject* c : o->transform().children())
            collect(c);
    };
    collect(&root);
    for (GameObject* o : subtree) {
        // Marking the whole subtree makes destroy() ignore requests that the callbacks below make
        // for its members.
        o->m_destroyRequested = true;
        for (auto& c : o->m_components)
            if (c->m_activeEnabled) disableComponent(*c);
    }
    for (GameObject* o : subtree)
        for (auto& c : o->m_components) {
            // A component whose object was never active has had no Awake, so it gets no OnDestroy
            // either.
            if (c->m_awoken) guarded(c.get(), "OnDestroy", [&] { c->onDestroy(); });
            m_scheduler.stopAllSequences(*c);
        }
    // Their timer entries go inert with them; the purge sweeps them out once per pass rather
    // than once per component.
    m_scheduler.markStale();
    // The parent lives on, so its list of children must lose the pointer before the object is
    // deleted.
    if (GameObject* p = root.transform().m_parent) {
        auto& sib = p->transform().m_children;
        sib.erase(std::remove(sib.begin(), sib.end(), &root), sib.end());
        root.transform().linkParent(nullptr);
        root.transform().poseChanged();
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

// One pass serves the whole batch of deletions, and the survivors keep their order. The start list
// is left out because it holds handles, which turn empty by themselves.
void World::compactLists() {
    if (!m_listsDirty) return;
    m_listsDirty = false;
    // The pointers below are only compared, never followed: their objects are already deleted.
    std::erase_if(m_objects, [&](GameObject* o) { return m_deadObjects.count(o) != 0; });
    const auto dead = [&](Component* c) { return m_deadComponents.count(c) != 0; };
    std::erase_if(m_components, dead);
    std::erase_if(m_fixedUpdaters, dead);
    std::erase_if(m_updaters, dead);
    std::erase_if(m_lateUpdaters, dead);
    std::erase_if(m_renderComponents, [&](const RenderComponent& r) { return dead(r.component); });
    m_deadObjects.clear();
    m_deadComponents.clear();
}

void World::purge() {
    // Repeats because an OnDestroy callback may queue more objects. The batch holds handles: when
    // a parent and its child are both queued, deleting the parent empties the child's handle and
    // the child is passed over.
    while (!m_destroyList.empty()) {
        std::vector<Ref<GameObject>> batch(m_destroyList.begin(), m_destroyList.end());
        m_destroyList.clear();
        for (auto& r : batch)
            if (GameObject* o = r.get()) destroyNow(*o);
    }
    compactLists();
    m_scheduler.sweep(false);
}

// The size is read each time round, so a component that another's Start brings to life starts in
// the same pass. Both flags are settled before the callback, so a component gets Start once.
void World::startPass() {
    for (std::size_t i = 0; i < m_startList.size(); ++i) {
        Component* c = m_startList[i].get();
        if (!c || c->m_started || !c->m_activeEnabled || !c->gameObject().activeInHierarchy()) continue;
        c->m_started = true;
        c->m_onStartList = false;
        guarded(c, "Start", [&] {
            c->start();
            if (Co co = c->startSequence()) (void)m_scheduler.startSequence(*c, std::move(co), {});
        });
    }
    // Entries that are inactive at the moment stay listed with m_onStartList set, which keeps
    // enableComponent from adding them again, and are tried in later passes.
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
    // Components that a callback adds wait for the next step. The pointers stay good during the
    // loop because destroy() only queues and purge() comes after it.
    const std::size_t n = m_fixedUpdaters.size();
    for (std::size_t i = 0; i < n; ++i) {
        Component* c = m_fixedUpdaters[i];
        if (c->m_started && c->m_activeEnabled && c->gameObject().activeInHierarchy())
            guarded(c, "FixedUpdate", [&] { c->fixedUpdate(); });
    }
    // Physics moves after the fixed updates have had their say, and the contacts it finds are
    // delivered before purge() deletes objects queued in this step.
    m_physics->step();
    deliverContacts();
    purge();
    m_time.inFixedStep = false;
}

void World::deliverContacts() {
    // Each pair's two sides in turn, every component of that side's object, as long as the
    // object stays active and the other side exists.
    for (const ContactEvent& e : takeContacts()) {
        const std::pair<const Ref<Collider>*, const Ref<Collider>*> sides[] = {{&e.a, &e.b}, {&e.b, &e.a}};
        for (const auto& [selfRef, otherRef] : sides) {
            Collider* self = selfRef->get();
            Collider* other = otherRef->get();
            if (!self || !other) continue;
            GameObject& o = self->gameObject();
            if (!o.activeInHierarchy()) continue;
            for (std::size_t i = 0; i < o.components().size(); ++i) {
                Component* comp = o.components()[i].get();
                // Counts calls rather than contacts: a side whose object has three components adds
                // up to 3.
                ++m_contactsDelivered;
                if (e.enter)
                    guarded(comp, "OnTriggerEnter", [&] { comp->onTriggerEnter(*other); });
                else
                    guarded(comp, "OnTriggerExit", [&] { comp->onTriggerExit(*other); });
                if (!otherRef->get() || !o.activeInHierarchy()) break;
            }
        }
    }
}

std::vector<ContactEvent> World::takeContacts() {
    // A shape ended since the step that named it (its collider destroyed) turns into an empty side.
    auto collider = [this](ShapeId id) {
        // The owner is asked for only while the shape is alive. If either side comes out empty,
        // deliverContacts calls neither of the two, so an exit from a destroyed collider goes
        // unreported.
        return Ref<Collider>(m_physics->alive(id) ? static_cast<Collider*>(m_physics->owner(id)) : nullptr);
    };
    std::vector<ContactEvent> out;
    const std::vector<ShapeEvent> events = m_physics->takeEvents();
    out.reserve(events.size());
    for (const ShapeEvent& e : events)
        out.push_back(ContactEvent{collider(e.a), collider(e.b), e.enter});
    return out;
}

// takeEvents empties the queue first, so an event that a handler records waits for the next frame
// instead of prolonging this loop.
void World::deliverUiEvents() {
    for (const UiEvent& e : m_ui->takeEvents())
        guarded(nullptr, "UI event", [&] { UiSystem::deliver(e); });
}

// Only notes the change; updatePhase rebuilds its list at its next start. A component that turns
// its updates off during a frame's updates may thus still run in that frame.
void World::setFrameUpdate(Component& c, bool on) {
    if (c.m_frameUpdateOff == !on) return;
    c.m_frameUpdateOff = !on;
    m_updatersDirty = true;
}

void World::updatePhase() {
    if (m_updatersDirty) {
        // Rebuilt in creation order, so a component put back runs in its old place.
        m_updatersDirty = false;
        // m_components is about to be followed pointer by pointer, so deleted entries have to go
        // first.
        compactLists();
        m_updaters.clear();
        for (Component* c : m_components) {
            const std::uint8_t steps = c->m_type ? c->m_type->frameSteps : FrameSteps::All;
            if ((steps & FrameSteps::Update) && !c->m_frameUpdateOff) m_updaters.push_back(c);
        }
    }
    deliverUiEvents();
    if (onAdsStep) guarded(nullptr, "ads SDK step", onAdsStep);
    m_mainThread.drain([](const std::function<void()>& fn) { guarded(nullptr, "main-thread action", fn); });
    // Components created by the UI events or actions above are counted here, but they have had no
    // Start yet, so their first Update comes in the next frame.
    const std::size_t n = m_updaters.size();
    for (std::size_t i = 0; i < n; ++i) {
        Component* c = m_updaters[i];
        if (c->m_started && c->m_activeEnabled && c->gameObject().activeInHierarchy())
            guarded(c, "Update", [&] { c->update(); });
    }
    // Tweens move after the updates and by the scaled time step, so they stand still in a held
    // frame or at time scale 0.
    m_tweens->advance(m_time.dt);
    purge();
}

// Starting comes first, so components created during the updates get their Start, and their start
// sequence, before the due calls run.
void World::schedulerPass() {
    startPass();
    m_scheduler.runDuePass();
    purge();
}

void World::latePhase() {
    m_scheduler.beginLatePhase();
    const std::size_t n = m_lateUpdaters.size();
    for (std::size_t i = 0; i < n; ++i) {
        Component* c = m_lateUpdaters[i];
        if (c->m_started && c->m_activeEnabled && c->gameObject().activeInHierarchy())
            guarded(c, "LateUpdate", [&] { c->lateUpdate(); });
    }
    // Components started here have missed the loop above; their first LateUpdate comes in the next
    // frame.
    startPass();
    // Delayed calls made during the scheduler pass or the late update that are due now, and those
    // they make in turn; no sequence resumes here.
    m_scheduler.runLateCalls();
    m_scheduler.endLatePhase();
    purge();
}

void World::endOfFramePhase() {
    m_scheduler.runEndOfFrame();
    purge();
}

// realDelta goes uncapped into realTime, while stepDelta drives the game. With maxDt 0.1 and time
// scale 0.5, a stepDelta of 0.5 gives realDt 0.1 and dt 0.05.
void World::frame(double realDelta, double stepDelta) {
    assert(!m_inFrame && "World::frame runs one frame at a time; a callback must not run another");
    m_inFrame = true;
    using Clock = std::chrono::steady_clock;
    ++m_time.frame;
    // 1. Scene switch requested in an earlier frame (or an asynchronous load that finished).
    auto t0 = Clock::now();
    if (m_scenes.pending()) switchScene();
    m_phaseTimes.load = msSince(t0);

    // 2. Time: the delta is capped, then scaled by the time scale as it stands now.
    if (realDelta < 0) realDelta = 0;
    if (stepDelta < 0) stepDelta = 0;
    m_time.realTime += realDelta;
    m_time.realDt = static_cast<float>(std::min(stepDelta, static_cast<double>(m_time.maxDt)));
    m_frameHeld = holdFrame && holdFrame();
    // A change made during this frame counts from the next; a held frame counts as scale 0.
    const float frameScale = m_frameHeld ? 0.0f : m_time.timeScale;
    m_time.dt = m_time.realDt * frameScale;
    m_time.gameTime += m_time.dt;

    // 3. First-active steps of components activated since the last pass.
    // 4. Fixed steps up to the frame's game time (none at time scale 0).
    t0 = Clock::now();
    startPass();
    // With fixedDt 0.02, fixedTime 0 and gameTime 0.05 this runs two steps, to 0.04, and leaves
    // 0.01 for later frames. The tiny allowance keeps rounding in the sums from putting off a step
    // that is just due.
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
    advanceAsyncLoad();
    m_inFrame = false;
}

void World::advanceAsyncLoad() {
    const std::shared_ptr<AsyncLoad>& load = m_scenes.asyncLoad();
    if (!load || load->isDone) {
        m_build.reset(); // settled by a synchronous request, or none
        return;
    }
    if (m_scenes.pending()) return; // built and waiting for the switch
    // A build for another file is replaced, which drops what it had made so far.
    if (!m_build || m_build->file() != load->target.path)
        m_build = std::make_unique<SceneBuild>(*this, load->target.path);
    // Builds a limited slice per frame, so a large scene is spread over several frames instead of
    // halting one.
    const bool finished = m_build->step(asyncSliceObjects);
    if (finished && !m_build->ok()) {
        m_log->write(m_build->error());
        m_build.reset();
        m_scenes.asyncFailed();
        return;
    }
    m_scenes.advanceAsync(m_build->progress(), finished);
}

// switchScene returns no result, so success is read from the active scene: a file that cannot be
// loaded leaves the former scene in place.
bool World::loadSceneNow(const SceneInfo& scene) {
    m_scenes.request(scene);
    switchScene();
    startPass();
    const SceneInfo& active = m_scenes.activeScene();
    return active.path == scene.path && active.name == scene.name;
}

void World::switchScene() {
    std::optional<SceneManager::Switch> sw = m_scenes.takeRequest();
    if (!sw) return;
    // Read the whole file before touching the running scene: a bad file leaves it as it is.
    StagedScene staged;
    std::string error;
    // Taken out of m_build in every case, so a build that does not suit this request is dropped.
    // It is used only for an asynchronous request for the same file that built without error;
    // otherwise the file is loaded here in one go.
    std::unique_ptr<SceneBuild> built = std::move(m_build);
    if (built && !(sw->async && built->ok() && built->file() == sw->target.path)) built.reset(); // not this one
    if (built) {
        staged = built->take();
    } else if (!SceneLoader::load(*this, sw->target.path, staged, &error)) {
        m_log->write(error);
        SceneManager::failed(*sw);
        return;
    }
    // The old scene's OnDestroy callbacks finish before the new objects are registered. The new
    // objects are woken in adopt, before m_scenes learns of the switch, and get their Start after
    // it.
    teardownScene();
    adopt(std::move(staged));
    m_scenes.switched(*sw);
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
    m_scheduler.sweep(true);
}

// hi is left out: (0, 3) gives 0, 1 or 2. An empty range returns lo without drawing a number, so
// the generator does not advance.
int World::randomRange(int lo, int hi) {
    if (hi <= lo) return lo;
    std::uniform_int_distribution<int> d(lo, hi - 1);
    return d(m_rng);
}

float World::randomRange(float lo, float hi) {
    if (hi <= lo) return lo;
    // The distribution leaves out its upper bound, so the bound is moved to the next float above
    // hi to make hi itself possible; min then cuts off a result that lands beyond it.
    std::uniform_real_distribution<float> d(lo, std::nextafter(hi, hi + 1.0f));
    return std::min(d(m_rng), hi);
}

} // namespace eng

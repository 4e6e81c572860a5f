#pragma once
// The World owns every scene object and runs the frame. One World per process in the game; tests
// make their own. Main thread only, except MainThreadQueue::post.
#include "platform/component.h"
#include "platform/coroutine.h"
#include "platform/frame_time.h"
#include "platform/game_object.h"
#include "platform/handle.h"
#include "platform/main_thread_queue.h"
#include "platform/os_services.h"
#include "platform/scene_manager.h"
#include "platform/scene_view.h"
#include "platform/scheduler.h"
#include "platform/systems.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace eng {

class Component;
struct ContactEvent;
class Log;
class SceneBuild;
struct StagedScene;
class Physics;
class Prefs;
class TweenSystem;
class UiSystem;
class AudioSystem;

// Per-phase timings of the last frame, in milliseconds.
struct PhaseTimes {
    double load = 0, fixed = 0, update = 0, scheduler = 0, late = 0, render = 0, endOfFrame = 0;
};

class World final : public SceneView {
public:
    explicit World(std::filesystem::path assetDir = {});
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Runs one frame with the given real-time delta (seconds).
    void frame(double realDelta) { frame(realDelta, realDelta); }
    // Runs one frame whose clock moves by `stepDelta` (capped like any delta) while real time moves
    // by `realDelta`: one of the shorter logic frames that a long real frame is split into.
    void frame(double realDelta, double stepDelta);
    const FrameTime& time() const { return m_time; }
    float deltaTime() const { return m_time.inFixedStep ? m_time.fixedDt : m_time.dt; }
    double now() const { return m_time.now(); }
    float timeScale() const { return m_time.timeScale; }
    void setTimeScale(float s) { m_time.timeScale = s < 0 ? 0 : s; }
    const PhaseTimes& phaseTimes() const { return m_phaseTimes; }

    // Hooks of systems outside the core, each called at its point of the frame.
    std::function<void()> onRender; // step 8
    // Step 5.2, before the engine's own main-thread queue (where the ads SDK's executor queues): the ads SDK's pump.
    std::function<void()> onAdsStep;
    // Asked at step 2: true makes this a held frame, run as at time scale 0 (no game time, no
    // fixed steps) without changing the time scale (a full-screen ad is on screen).
    std::function<bool()> holdFrame;
    bool frameHeld() const { return m_frameHeld; }
    MainThreadQueue& mainThread() { return m_mainThread; }
    Physics& physics() { return *m_physics; }
    TweenSystem& tweens() { return *m_tweens; }
    UiSystem& ui() { return *m_ui; }
    AudioSystem& audio() { return *m_audio; }

    GameObject* createObject(std::string name, Transform* parent = nullptr);
    // Deferred: carried out by the purge at the end of the current phase.
    void destroy(GameObject* obj);
    void dontDestroyOnLoad(GameObject* obj);
    // Copies the template's subtree as a new root at the given pose; keeps its active switch.
    GameObject* instantiate(GameObject& templ, glm::vec3 position, glm::quat rotation);
    // Live objects in creation order (staged ones excluded).
    const std::vector<GameObject*>& objects() const { return m_objects; }
    std::vector<GameObject*> roots() const override;
    // First object found by path "Root/Child/..." (first match at each level), active scene
    // objects first, then kept ones. Inactive objects are found too.
    GameObject* findPath(std::string_view path) const;

    template <class T> T* findObjectOfType() const {
        for (Component* c : m_components)
            if (auto* t = dynamic_cast<T*>(c);
                t && c->gameObject().activeInHierarchy() && !c->gameObject().destroyRequested())
                return t;
        return nullptr;
    }
    const std::vector<Component*>& components() const override { return m_components; }
    // The live components the renderer reads (cameras, mesh renderers, particle bursts), in
    // creation order like components(), each with what it is, so a frame's list is built from
    // them alone.
    enum class RenderKind : std::uint8_t { Camera, MeshRenderer, ParticleBurst };
    struct RenderComponent {
        Component* component;
        RenderKind kind;
    };
    const std::vector<RenderComponent>& renderComponents() const { return m_renderComponents; }
    const Systems& systems() const { return m_systems; }
    // The physics' events since the last call, turned back into colliders, oldest first.
    std::vector<ContactEvent> takeContacts();
    // Calls into components made by trigger contacts and contact ends so far.
    std::uint64_t contactsDelivered() const { return m_contactsDelivered; }

    // Delayed calls and sequences; Component's invoke and coroutine calls land here.
    Scheduler& scheduler() { return m_scheduler; }
    std::size_t pendingTimers() const { return m_scheduler.pendingTimers(); }

    // Build list and scene requests (carried out at the start of the next frame): scenes().
    SceneManager& scenes() { return m_scenes; }
    const SceneManager& scenes() const { return m_scenes; }
    // Built in the background, asyncSliceObjects objects per frame (after the frame is drawn), so
    // the running scene keeps drawing; it switches in at the start of the frame after the build.
    int asyncSliceObjects = 250; // objects built per frame; a count, not a time, so runs repeat
    // Loads right now, outside the frame (start-up and tests). False when the file fails.
    [[nodiscard]] bool loadSceneNow(const SceneInfo& scene);

    Log& log() const { return *m_log; }
    Prefs& prefs() const { return *m_prefs; }
    void setPrefs(Prefs* p) { m_prefs = p; }
    // Uniform integer in [lo, hi) (hi exclusive); float in [lo, hi] inclusive.
    int randomRange(int lo, int hi);
    float randomRange(float lo, float hi);
    void seed(std::uint32_t s) { m_rng.seed(s); }
    void quit() { m_quitRequested = true; }
    bool quitRequested() const { return m_quitRequested; }
    OsServices& os() { return m_os; }

    // The one T of this world: made at the first call, kept across scene loads, gone with the
    // world. The game keeps its level-wide channels here, so each world (each test) has its own.
    template <class T> T& context() {
        static const char key = 0;
        for (const auto& [k, p] : m_contexts)
            if (k == &key) return *static_cast<T*>(p.get());
        auto made = std::make_shared<T>();
        T& t = *made;
        m_contexts.emplace_back(&key, std::move(made));
        return t;
    }
    void openURL(const std::string& url) { m_os.openURL(url); }

    // Takes a component out of the frame updates (step 5.3) or puts it back in its place, from the
    // next update phase on; its other steps are untouched. For a system that updates a group of
    // components in one pass, run from one of them.
    void setFrameUpdate(Component& c, bool on);

    // Called by GameObject/Component.
    void objectActivated(GameObject& o);
    void objectDeactivated(GameObject& o);
    void componentEnabledChanged(Component& c);
    void componentAttached(Component& c);
    void registerObject(GameObject& o);
    // Takes over the objects of a loaded file and brings them into the world, in scene order.
    void adopt(StagedScene&& staged);

private:
    void switchScene();
    void deliverContacts();
    void deliverUiEvents();
    void advanceAsyncLoad();
    void adoptOwned(const std::vector<GameObject*>& objects);
    void teardownScene();
    void startPass();
    void fixedStep();
    void updatePhase();
    void schedulerPass();
    void latePhase();
    void endOfFramePhase();
    void purge();
    void destroyNow(GameObject& root);
    void enableComponent(Component& c);
    void disableComponent(Component& c);
    void compactLists();
    void track(Component& c);
    GameObject* cloneTree(GameObject& src, Transform* parent, std::vector<GameObject*>& created,
                          std::unordered_map<const Object*, Object*>& map);

    Log* m_log;
    std::vector<std::pair<const void*, std::shared_ptr<void>>> m_contexts; // outlive the objects
    FrameTime m_time;
    PhaseTimes m_phaseTimes;
    std::unordered_map<const GameObject*, std::unique_ptr<GameObject>> m_owned; // every object of this world
    std::vector<GameObject*> m_objects;                                         // live, creation order
    std::vector<Component*> m_components;                                       // live, creation order
    // The live components whose type overrides each frame step, in creation order. A type the
    // registry does not know is in all three.
    std::vector<Component*> m_fixedUpdaters, m_updaters, m_lateUpdaters;
    std::vector<RenderComponent> m_renderComponents;
    std::uint64_t m_nextObjectId = 1;
    std::uint64_t m_nextComponentOrder = 1;
    std::vector<Ref<Component>> m_startList;
    std::vector<GameObject*> m_destroyList;
    bool m_listsDirty = false;
    bool m_updatersDirty = false; // a component's frame update was switched
    std::unordered_set<const GameObject*> m_deadObjects;
    std::unordered_set<const Component*> m_deadComponents;

    Scheduler m_scheduler{m_time, *m_log};
    SceneManager m_scenes;
    std::unique_ptr<SceneBuild> m_build; // background build of the asynchronous target
    OsServices m_os{*m_log};

    MainThreadQueue m_mainThread;
    std::unique_ptr<Physics> m_physics;
    std::unique_ptr<TweenSystem> m_tweens;
    std::unique_ptr<UiSystem> m_ui;
    std::unique_ptr<AudioSystem> m_audio;
    std::unique_ptr<Prefs> m_ownPrefs;
    Prefs* m_prefs = nullptr;
    Systems m_systems;
    std::uint64_t m_contactsDelivered = 0;
    std::mt19937 m_rng{12345};
    bool m_quitRequested = false;
    bool m_inFrame = false;
    bool m_frameHeld = false;
};

} // namespace eng

#pragma once
// The World owns every scene object and runs the frame. One World per process in the game; tests
// make their own. Main thread only, except MainThreadQueue::post.
#include "platform/component.h"
#include "platform/coroutine.h"
#include "platform/game_object.h"
#include "platform/handle.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace eng {

class Component;
class Log;
class Physics;
class Prefs;
class TweenSystem;
class UiSystem;
class AudioSystem;

struct FrameTime {
    double gameTime = 0;  // scaled seconds since the world started
    double fixedTime = 0; // game time of the last fixed step
    double realTime = 0;  // unscaled seconds
    float timeScale = 1;
    float dt = 0;     // this frame's scaled delta
    float realDt = 0; // this frame's unscaled delta, capped like dt
    float fixedDt = 0.02f;
    float maxDt = 1.0f / 3.0f;
    std::uint64_t frame = 0;
    bool inFixedStep = false;
};

// A running sequence. Owned by the World; Q and E entries name it by id.
struct Sequence {
    std::uint64_t id = 0;
    World* world = nullptr;
    Ref<Component> owner;
    Component* ownerRaw = nullptr;
    std::string name; // set when started by name
    Co::Handle handle;
    std::uint64_t waiter = 0; // sequence resumed when this one ends
    bool running = false;     // on the stack right now
    bool killed = false;
};

// Queue of actions posted from other threads, run on the main thread in the frame-update phase.
class MainThreadQueue {
public:
    void post(std::function<void()> fn);
    // Runs what was queued before the call began, in order.
    void drain(const std::function<void(const std::function<void()>&)>& run);
    std::size_t pending() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::function<void()>> m_items;
};

struct SceneInfo {
    std::string name;
    int buildIndex = -1;
    std::filesystem::path path;
};

// Handle of an asynchronous load.
struct AsyncLoad {
    float progress = 0;
    bool isDone = false;
    bool allowSceneActivation = true;
    SceneInfo target;
    bool failed = false;
};

// Per-phase timings of the last frame, in milliseconds.
struct PhaseTimes {
    double load = 0, fixed = 0, update = 0, scheduler = 0, late = 0, render = 0, endOfFrame = 0;
};

class World {
public:
    explicit World(std::filesystem::path assetDir = {});
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The world that callbacks run in (the last one constructed and not destroyed).
    static World* current();

    // ---- Frame -------------------------------------------------------------------------------
    // Runs one frame with the given real-time delta (seconds).
    void frame(double realDelta);
    const FrameTime& time() const { return m_time; }
    float deltaTime() const { return m_time.inFixedStep ? m_time.fixedDt : m_time.dt; }
    double now() const { return m_time.inFixedStep ? m_time.fixedTime : m_time.gameTime; }
    float timeScale() const { return m_time.timeScale; }
    void setTimeScale(float s) { m_time.timeScale = s < 0 ? 0 : s; }
    const PhaseTimes& phaseTimes() const { return m_phaseTimes; }

    // Hooks of systems outside the core, each called at its point of the frame.
    std::function<void()> onRender; // step 8
    MainThreadQueue& mainThread() { return m_mainThread; }
    Physics& physics() { return *m_physics; }
    TweenSystem& tweens() { return *m_tweens; }
    UiSystem& ui() { return *m_ui; }
    AudioSystem& audio() { return *m_audio; }

    // ---- Objects -----------------------------------------------------------------------------
    GameObject* createObject(std::string name, Transform* parent = nullptr);
    // Deferred: carried out by the purge at the end of the current phase.
    void destroy(GameObject* obj);
    void dontDestroyOnLoad(GameObject* obj);
    // Copies the template's subtree as a new root at the given pose; keeps its active switch.
    GameObject* instantiate(GameObject& templ, glm::vec3 position, glm::quat rotation);
    // Live objects in creation order (staged ones excluded).
    const std::vector<GameObject*>& objects() const { return m_objects; }
    std::vector<GameObject*> roots() const;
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
    const std::vector<Component*>& components() const { return m_components; }

    // ---- Scheduler ---------------------------------------------------------------------------
    void scheduleInvoke(Component& c, std::string method, float delay);
    void cancelInvokes(Component& c, std::string_view method = {});
    SequenceRef startSequence(Component& c, Co body, std::string name);
    void stopSequences(Component& c, std::string_view name);
    void stopSequence(Component& c, SequenceRef s);
    void stopAllSequences(Component& c);
    bool sequenceRunning(std::uint64_t id) const;
    // Used by the awaitables.
    void waitSeconds(Sequence& s, float seconds);
    void waitFrame(Sequence& s);
    void waitEndOfFrame(Sequence& s);
    void waitSequence(Sequence& s, std::uint64_t inner);
    std::size_t pendingTimers() const { return m_queue.size(); }

    // ---- Scenes ------------------------------------------------------------------------------
    // Build list: scene names in build-index order, files under assetDir/scenes/<name>.json.
    void setBuildList(std::vector<SceneInfo> scenes);
    const std::vector<SceneInfo>& buildList() const { return m_buildList; }
    bool loadBuildList(const std::filesystem::path& file, std::string* error);
    const std::filesystem::path& assetDir() const { return m_assetDir; }
    // Deferred to the start of the next frame. False (and a log line) for an unknown name/index.
    bool loadScene(std::string_view name);
    bool loadScene(int buildIndex);
    bool loadSceneFile(const std::filesystem::path& file);
    std::shared_ptr<AsyncLoad> loadSceneAsync(std::string_view name);
    // Loads right now, outside the frame (start-up and tests). False when the file fails.
    bool loadSceneNow(const SceneInfo& scene);
    const SceneInfo& activeScene() const { return m_activeScene; }
    bool sceneRequestPending() const { return m_pendingScene.has_value(); }

    // ---- Services ----------------------------------------------------------------------------
    Log& log() const { return *m_log; }
    Prefs& prefs() const { return *m_prefs; }
    void setPrefs(Prefs* p) { m_prefs = p; }
    // Uniform integer in [lo, hi) (hi exclusive); float in [lo, hi] inclusive.
    int randomRange(int lo, int hi);
    float randomRange(float lo, float hi);
    void seed(std::uint32_t s) { m_rng.seed(s); }
    void quit() { m_quitRequested = true; }
    bool quitRequested() const { return m_quitRequested; }
    // Opens http/https addresses in the desktop browser as one argument of a spawned opener,
    // never through a shell; anything else is refused with a log line. Headless: only logged.
    void openURL(const std::string& url);
    std::function<bool(const std::string&)> urlOpener; // replaces the spawn, for tests
    int sleepTimeout = 0;                              // -1: never sleep
    // The current UTC time; tests and the headless runner may replace the clock.
    std::function<std::chrono::system_clock::time_point()> utcClock = [] { return std::chrono::system_clock::now(); };
    std::chrono::system_clock::time_point utcNow() const { return utcClock(); }

    // Runs fn at the callback boundary: an exception is logged with who and where, and dropped.
    template <class F> void guarded(const Component* c, const char* step, F&& fn) {
        try {
            fn();
        } catch (const std::exception& e) {
            reportFault(c, step, e.what());
        } catch (...) {
            reportFault(c, step, "unknown exception");
        }
    }
    void reportFault(const Component* c, std::string_view step, std::string_view what);

    // Called by GameObject/Component.
    void objectActivated(GameObject& o);
    void objectDeactivated(GameObject& o);
    void componentEnabledChanged(Component& c);
    void componentAttached(Component& c);
    void registerObject(GameObject& o);
    // Brings staged objects (created but not yet in the world) into it, in order.
    void adopt(const std::vector<GameObject*>& staged);
    // The loader hands over (or gives back) objects it built but that are not yet adopted.
    void takeStaged(const std::vector<GameObject*>& staged);
    void dropStaged(std::vector<GameObject*>& staged);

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

    void switchScene();
    void settleAsyncLoad();
    void sweepTimers(bool force);
    TimerEntry takeTop();
    void pushTimer(TimerEntry&& e);
    void teardownScene();
    void startPass();
    void fixedStep();
    void updatePhase();
    void schedulerPass();
    void latePhase();
    void endOfFramePhase();
    void purge();
    void destroyNow(GameObject& root);
    void resume(Sequence& s);
    void killSequence(Sequence& s);
    void runInvoke(const TimerEntry& e);
    void activateSubtree(GameObject& o);
    void deactivateSubtree(GameObject& o);
    void enableComponent(Component& c);
    void disableComponent(Component& c);
    void compactLists();
    GameObject* cloneTree(GameObject& src, Transform* parent, std::vector<GameObject*>& created,
                          std::unordered_map<const Object*, Object*>& map);
    bool applySceneFile(const SceneInfo& scene);

    std::filesystem::path m_assetDir;
    FrameTime m_time;
    PhaseTimes m_phaseTimes;
    std::unordered_map<const GameObject*, std::unique_ptr<GameObject>> m_owned; // every object, live or staged
    std::vector<GameObject*> m_objects;                                         // live, creation order
    std::vector<Component*> m_components;                                       // live, creation order
    std::uint64_t m_nextObjectId = 1;
    std::uint64_t m_nextComponentOrder = 1;
    std::vector<Ref<Component>> m_startList;
    std::vector<GameObject*> m_destroyList;
    bool m_listsDirty = false;
    std::unordered_set<const GameObject*> m_deadObjects;
    std::unordered_set<const Component*> m_deadComponents;

    std::priority_queue<TimerEntry, std::vector<TimerEntry>, std::greater<>> m_queue;
    std::uint64_t m_seq = 0;
    bool m_inSchedulerPass = false;
    bool m_staleTimers = false; // destroyed components may have left inert timer entries
    std::size_t m_timersAfterSweep = 0;
    std::uint64_t m_lastSweepFrame = 0;
    bool m_inLatePhase = false;
    // Delayed calls made during the scheduler pass or the late update that are already due: they
    // run in the late update's second pass, in the order they were made.
    std::vector<TimerEntry> m_lateCalls;
    std::vector<TimerEntry> m_madeInPass; // waits made during the scheduler pass, already due
    std::vector<std::uint64_t> m_endOfFrame;
    std::unordered_map<std::uint64_t, std::unique_ptr<Sequence>> m_sequences;
    std::unordered_map<const Component*, std::vector<std::uint64_t>> m_sequencesByOwner;
    std::uint64_t m_nextSequenceId = 1;

    std::vector<SceneInfo> m_buildList;
    SceneInfo m_activeScene;
    std::optional<SceneInfo> m_pendingScene;
    std::shared_ptr<AsyncLoad> m_async;
    int m_asyncFrames = 0;

    MainThreadQueue m_mainThread;
    std::unique_ptr<Physics> m_physics;
    std::unique_ptr<TweenSystem> m_tweens;
    std::unique_ptr<UiSystem> m_ui;
    std::unique_ptr<AudioSystem> m_audio;
    std::unique_ptr<Prefs> m_ownPrefs;
    Prefs* m_prefs = nullptr;
    Log* m_log;
    std::mt19937 m_rng{12345};
    bool m_quitRequested = false;
    World* m_previous = nullptr;
};

} // namespace eng

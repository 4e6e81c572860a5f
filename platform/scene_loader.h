#pragma once
// Reads scene and template files (JSON, see docs/scene-format.md) into staged objects: built,
// fields set and references resolved, but not yet part of the world (no creation steps run).
// A bad file fails as a whole with one message naming the file and the object path, and leaves
// nothing behind.
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace eng {

class GameObject;
class World;

// Objects a load built, every one in scene order (roots and descendants), owned here until
// World::adopt takes them over. Dropping a staged scene deletes its objects, children first.
struct StagedScene {
    StagedScene();
    StagedScene(StagedScene&&) noexcept;
    StagedScene& operator=(StagedScene&&) noexcept;
    ~StagedScene();
    void clear();
    bool empty() const { return objects.empty(); }
    std::vector<std::unique_ptr<GameObject>> objects;
};

class SceneLoader {
public:
    // On success `staged` holds the file's objects; on failure it is left empty.
    [[nodiscard]] static bool load(World& world, const std::filesystem::path& file, StagedScene& staged,
                                   std::string* error);
    // The same from text already in memory (for the fuzzer and tests); `name` is used in messages.
    [[nodiscard]] static bool loadText(World& world, const std::string& text, const std::string& name,
                                       StagedScene& staged, std::string* error);
};

// The build of one scene file spread over frames, for asynchronous loads: each step() builds up to
// a number of objects and returns, so the running scene keeps drawing between slices.
//
// The builder is recursive (templates inside templates), so it runs on a thread of its own that
// is handed the turn by step() and hands it back after its slice: the two threads never run at the
// same time, and every hand-over goes through one mutex, so the build may touch what the main
// thread owns (the handle table, the type registry) as if it ran on it. Create, step and destroy
// on the main thread.
class SceneBuild {
public:
    SceneBuild(World& world, std::filesystem::path file);
    ~SceneBuild(); // an unfinished build is cancelled; objects built and not taken are freed
    SceneBuild(const SceneBuild&) = delete;
    SceneBuild& operator=(const SceneBuild&) = delete;

    // Builds up to about `objects` more objects (reading a template counts as several); true once
    // the build has finished (or failed).
    bool step(int objects);
    bool finished() const { return m_finished; }
    bool ok() const { return m_finished && m_error.empty(); }
    const std::string& error() const { return m_error; }
    const std::filesystem::path& file() const { return m_file; }
    // Objects built over the objects the file describes (templates expanded), 0 to 1.
    float progress() const;
    // The objects of a finished, good build (once; empty afterwards).
    StagedScene take();

private:
    void work();
    void yieldPoint(int cost); // on the build thread, before each object and template read
    enum class Turn { Main, Build };

    World& m_world;
    std::filesystem::path m_file;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    Turn m_turn = Turn::Main;
    bool m_cancel = false;
    bool m_finished = false;
    int m_budget = 0;
    std::size_t m_built = 0, m_total = 0;
    std::string m_error;
    StagedScene m_staged;
    std::thread m_thread;
};

} // namespace eng

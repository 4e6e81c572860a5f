#pragma once
// The build list and the bookkeeping of scene requests. A synchronous request waits for the start
// of the next frame; an asynchronous one is built in the background over frames (its progress
// follows the build, up to 0.9) and then becomes the pending request. The switch itself (tearing the old scene down,
// bringing the new one in) is the World's; it asks takeRequest() at the start of a frame and reports back with
// switched() or failed(). Main thread only.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace eng {

class Log;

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

class SceneManager {
public:
    SceneManager(std::filesystem::path assetDir, Log& log);

    // Scene names in build-index order; a scene without a path is assetDir/scenes/<name>.json.
    void setBuildList(std::vector<SceneInfo> scenes);
    const std::vector<SceneInfo>& buildList() const { return m_buildList; }
    // Reads {"scenes": [names...]}. On failure the build list is unchanged and error says why.
    [[nodiscard]] bool loadBuildList(const std::filesystem::path& file, std::string* error);
    const std::filesystem::path& assetDir() const { return m_assetDir; }

    // Synchronous requests: false (and a log line) for a name or index not in the build list.
    // A request settles any pending asynchronous load first (it completes and never switches in).
    bool request(std::string_view name);
    bool request(int buildIndex);
    void requestFile(const std::filesystem::path& file);
    void request(const SceneInfo& scene);
    // An asynchronous request; the handle is marked failed at once for an unknown name.
    std::shared_ptr<AsyncLoad> requestAsync(std::string_view name);

    [[nodiscard]] bool pending() const { return m_pending.has_value(); }
    void cancelPending() { m_pending.reset(); }

    struct Switch {
        SceneInfo target;
        std::shared_ptr<AsyncLoad> async; // set when the asynchronous load of this target completes
    };
    // Takes the pending request, if any.
    [[nodiscard]] std::optional<Switch> takeRequest();
    // The world brought the target in: it is the active scene now and its handle is done.
    void switched(const Switch& s);
    // The target's file failed to load: the active scene stays, the handle reports the failure.
    static void failed(const Switch& s);
    // The asynchronous load in progress, or nullptr (none, or settled by a synchronous request).
    const std::shared_ptr<AsyncLoad>& asyncLoad() const { return m_async; }
    // Once per frame at its end, with the state of the background build of the asynchronous
    // target: its progress shows the built fraction (up to 0.9), and once built it becomes the
    // pending request when activation is allowed.
    void advanceAsync(float builtFraction, bool built);
    // The background build failed: the handle reports it and the active scene stays.
    void asyncFailed();

    const SceneInfo& activeScene() const { return m_active; }
    // How many scenes have switched in so far (a reload of the same scene counts too).
    [[nodiscard]] std::uint64_t switchCount() const { return m_switches; }

private:
    void settleAsync();
    const SceneInfo* find(std::string_view name) const;

    std::filesystem::path m_assetDir;
    Log& m_log;
    std::vector<SceneInfo> m_buildList;
    SceneInfo m_active;
    std::optional<SceneInfo> m_pending;
    std::shared_ptr<AsyncLoad> m_async;
    std::uint64_t m_switches = 0;
};

} // namespace eng

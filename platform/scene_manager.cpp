/*
 * Keeps the list of known scenes and at most one pending switch, and tracks one asynchronous load
 * through a handle shared with its caller. Requests only record a target; takeRequest() hands it
 * out, and switched() or failed() then writes the outcome to the handle travelling with it. An
 * asynchronous target reaches the same pending slot through advanceAsync() once it is built and
 * allowed to activate. No scene file is opened here, only the build list.
 */
#include "platform/scene_manager.h"

#include "platform/log.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

namespace eng {

SceneManager::SceneManager(std::filesystem::path assetDir, Log& log) : m_assetDir(std::move(assetDir)), m_log(log) {}

// The position in the vector decides the index, whatever buildIndex held before: a third entry
// "cave" without a path gets index 2 and assetDir/scenes/cave.json.
void SceneManager::setBuildList(std::vector<SceneInfo> scenes) {
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        scenes[i].buildIndex = static_cast<int>(i);
        if (scenes[i].path.empty()) scenes[i].path = m_assetDir / "scenes" / (scenes[i].name + ".json");
    }
    m_buildList = std::move(scenes);
}

bool SceneManager::loadBuildList(const std::filesystem::path& file, std::string* error) {
    std::ifstream in(file);
    if (!in) {
        if (error) *error = "cannot open build list " + file.string();
        return false;
    }
    // With exceptions switched off, malformed text yields a discarded value, which the next test
    // turns into an error message.
    const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("scenes") || !j["scenes"].is_array()) {
        if (error) *error = file.string() + ": expected {\"scenes\": [names...]}";
        return false;
    }
    // Names gather in a local list, so a bad entry halfway through leaves the current build list
    // as it was.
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

// The pointer refers into m_buildList and is good only until the list is replaced, so request()
// copies the entry.
const SceneInfo* SceneManager::find(std::string_view name) const {
    for (const auto& s : m_buildList)
        if (s.name == name) return &s;
    return nullptr;
}

void SceneManager::settleAsync() {
    // A synchronous load makes a pending asynchronous one complete first; the synchronous
    // target is then the scene that stays, so the asynchronous one never switches in later.
    if (!m_async) return;
    m_async->progress = 1.0f;
    m_async->isDone = true;
    m_async.reset();
}

bool SceneManager::request(std::string_view name) {
    const SceneInfo* s = find(name);
    if (!s) {
        m_log.writef("Scene '{}' couldn't be loaded because it has not been added to the build list", name);
        return false;
    }
    // Settling comes after the name check, so an unknown name leaves a running asynchronous load
    // alone.
    settleAsync();
    m_pending = *s;
    return true;
}

bool SceneManager::request(int buildIndex) {
    if (buildIndex < 0 || buildIndex >= static_cast<int>(m_buildList.size())) {
        m_log.writef("Scene with build index {} couldn't be loaded: the build list has {} scenes", buildIndex,
                     m_buildList.size());
        return false;
    }
    settleAsync();
    m_pending = m_buildList[static_cast<std::size_t>(buildIndex)];
    return true;
}

void SceneManager::requestFile(const std::filesystem::path& file) {
    settleAsync();
    // The index stays -1 because the file is named directly, not through the build list;
    // "levels/cave.json" is given the name "cave".
    m_pending = SceneInfo{file.stem().string(), -1, file};
}

void SceneManager::request(const SceneInfo& scene) { m_pending = scene; }

std::shared_ptr<AsyncLoad> SceneManager::requestAsync(std::string_view name) {
    auto handle = std::make_shared<AsyncLoad>();
    const SceneInfo* found = nullptr;
    for (const auto& s : m_buildList)
        if (s.name == name) found = &s;
    if (!found) {
        m_log.writef("Scene '{}' couldn't be loaded because it has not been added to the build list", name);
        handle->failed = true;
        return handle;
    }
    handle->target = *found;
    m_async = handle;
    return handle;
}

std::optional<SceneManager::Switch> SceneManager::takeRequest() {
    if (!m_pending) return std::nullopt;
    Switch s{std::move(*m_pending), nullptr};
    // A moved-from optional still holds a value, so without this reset the same request would be
    // taken again.
    m_pending.reset();
    // Paths tell whether this switch completes the asynchronous load. The handle then leaves
    // m_async, so a later request can't settle it.
    if (m_async && m_async->target.path == s.target.path) s.async = std::exchange(m_async, nullptr);
    return s;
}

void SceneManager::switched(const Switch& s) {
    m_active = s.target;
    ++m_switches;
    if (s.async) {
        s.async->progress = 1.0f;
        s.async->isDone = true;
    }
}

void SceneManager::failed(const Switch& s) {
    if (s.async) s.async->failed = true;
}

void SceneManager::advanceAsync(float builtFraction, bool built) {
    if (!m_async || m_async->isDone || m_pending) return;
    // Half built shows as 0.45; the last tenth is added only by switched() or settleAsync(). While
    // activation is held back, the value rests at 0.9 and each call tests the flag again.
    m_async->progress = std::min(0.9f, 0.9f * std::clamp(builtFraction, 0.0f, 1.0f));
    if (built && m_async->allowSceneActivation) m_pending = m_async->target;
}

void SceneManager::asyncFailed() {
    if (!m_async) return;
    m_async->failed = true;
    m_async.reset();
}

} // namespace eng

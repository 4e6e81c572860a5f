#pragma once
// Reads scene and template files (JSON, see docs/scene-format.md) into staged objects: built,
// fields set and references resolved, but not yet part of the world (no creation steps run).
// A bad file fails as a whole with one message naming the file and the object path, and leaves
// nothing behind.
#include <filesystem>
#include <memory>
#include <string>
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

} // namespace eng

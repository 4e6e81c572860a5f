#pragma once
// Reads scene and template files (JSON, see docs/scene-format.md) into staged objects: built,
// fields set and references resolved, but not yet part of the world (no creation steps run).
// A bad file fails as a whole with one message naming the file and the object path, and leaves
// nothing behind.
#include <filesystem>
#include <string>
#include <vector>

namespace eng {

class GameObject;
class World;

class SceneLoader {
public:
    // On success `staged` holds every created object in scene order (roots and descendants).
    static bool load(World& world, const std::filesystem::path& file, std::vector<GameObject*>& staged,
                     std::string* error);
    // The same from text already in memory (for the fuzzer and tests); `name` is used in messages.
    static bool loadText(World& world, const std::string& text, const std::string& name,
                         std::vector<GameObject*>& staged, std::string* error);
    // Deletes staged objects that were never adopted.
    static void discard(World& world, std::vector<GameObject*>& staged);
};

} // namespace eng

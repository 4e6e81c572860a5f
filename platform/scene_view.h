#pragma once
// Read access to the objects of a world, for subsystems that walk the scene (UI hit tests and
// drawing) without depending on the World itself.
#include <vector>

namespace eng {

class Component;
class GameObject;

class SceneView {
public:
    // Root objects, the active scene's first, then those kept across loads.
    virtual std::vector<GameObject*> roots() const = 0;
    // Live components in creation order.
    virtual const std::vector<Component*>& components() const = 0;

protected:
    ~SceneView() = default;
};

} // namespace eng

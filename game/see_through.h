#pragma once
// A gate's body that would hide the chain fades: on a gate (or any prop the chain passes through),
// every mesh of its object and children that stands between the drawn camera and the runner or
// one of the first `items` chained items eases to `alpha` of its own opacity, and back once the
// view is clear. Only what is shown changes (the meshes' own materials' opacity); colliders,
// tags and the game's state are untouched. Main thread only.
#include "platform/component.h"
#include "platform/handle.h"

#include <glm/glm.hpp>
#include <vector>

namespace eng {
template <class T> class TypeBuilder;
class MeshRenderer;
} // namespace eng

namespace chainrunner {

class SeeThrough : public eng::Component {
public:
    float alpha = 0.25f;    // opacity share while it hides the chain
    float fadeTime = 0.15f; // seconds of game time to fade either way
    int items = 100;        // chained items (from the runner back) that must not be hidden
    float reach = 40.0f;    // beyond this distance from the runner plus the chain's length it never fades

    void start() override;
    void lateUpdate() override;
    void onDisable() override;
    // Meshes that stood between the camera and the chain in the last frame.
    int hiding() const { return m_hiding; }
    static void reflect(eng::TypeBuilder<SeeThrough>& t);

private:
    struct Part {
        eng::Ref<eng::MeshRenderer> renderer;
        float opacity = 1.0f;     // its own alpha
        bool transparent = false; // its own blending
        float shown = 1.0f;       // share of its own opacity now shown
    };
    void show(Part& part, float share);
    std::vector<Part> m_parts;
    bool m_collected = false;
    int m_hiding = 0; // parts that hid the chain in the last frame
};

} // namespace chainrunner

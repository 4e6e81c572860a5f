#pragma once
// The main menu's camera on a screen of any shape. The camera's pose in the scene is the view on
// the reference canvas; on a taller screen the 3D view keeps its width and shows more above and
// below, which left an empty band between the title and the buttons around a showcase of the same
// size. ShowcaseView, on the menu camera, frames the showcase into the band between two widgets
// (`above`'s bottom edge and `below`'s top edge) instead: it comes closer along the line to the
// focus (the `focus` object's position raised by `focusHeight`) until a sphere of `radius` around
// it takes `fill` of the band's height, at most by `growth`, looking down more steeply as it comes
// (by `tilt` at full growth); it stays at the scene's pose unless the band is too narrow for the
// sphere to take at most `room` of it (a notch on a short screen), when it moves back. It aims so
// the focus lies in the middle of the band. Looks only; main thread.
#include "platform/component.h"
#include "platform/game_object.h"
#include "platform/handle.h"
#include "platform/ui.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace eng {
template <class T> class TypeBuilder;
}

namespace chainrunner {

class ShowcaseView : public eng::Component {
public:
    eng::Ref<eng::GameObject> focus;
    float focusHeight = 0.0f;
    eng::Ref<eng::RectTransform> above, below;
    float radius = 5.0f;                      // world units around the focus that the band frames
    float fill = 0.8f;                        // share of the band's height that sphere takes
    float growth = 1.3f;                      // the most the view comes closer by (its size on screen grows so much)
    float tilt = 0.0f;                        // degrees it looks down more steeply at full growth
    float room = 0.9f;                        // the most of the band's height the sphere takes (it moves back for it)
    static constexpr float kLeastZoom = 0.5f; // it moves back to twice the scene's distance at most

    void start() override;
    void lateUpdate() override;
    // How much larger than the scene's pose the showcase is drawn now (1 on the reference shape).
    float magnification() const { return m_zoom; }
    static void reflect(eng::TypeBuilder<ShowcaseView>& t);

private:
    void place();
    bool m_based = false;
    glm::vec3 m_basePosition{0.0f};
    float m_zoom = 1.0f;
};

} // namespace chainrunner

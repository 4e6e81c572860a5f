#pragma once
// Camera rules as scene data: a CameraRig on a camera object places that camera every late
// update, so a level only sets numbers. Two modes:
//  - "chase": above and behind the runner, looking a little ahead; it pulls back and up as the
//    chain grows (per chained cup, up to maxCups), and never drops below `clearance` above the
//    track, so it passes over gates and finish banners instead of through them. With frameCups
//    above 0 it also frames the chain itself: when the first frameCups chained items (and the
//    runner with a little track ahead) would not all be in view, it looks down more steeply at
//    the middle of what it frames and stands back just far enough, pushing its camera's fog out
//    as far as it stands back. Both bands of the screen it frames in (frameTop, frameBottom)
//    grow by the safe area's insets, and feetFromBottom tilts the view to the screen's shape.
//  - "finish": frames the runner, the first maxCups cups of the chain and the `podium` object
//    together, seen from `viewDirection` (in the rig's parent axes).
// Both ease toward their target pose (followSpeed, per second of game time, so a paused game
// holds the camera still) and add the shared shake. The rig only moves its own object; which
// camera is on stays the game's business. Main thread only.
#include "platform/component.h"
#include "platform/game_object.h"
#include "platform/handle.h"

#include <glm/glm.hpp>
#include <string>

namespace eng {
class World;
template <class T> class TypeBuilder;
} // namespace eng

namespace chainrunner {

class CameraRig : public eng::Component {
public:
    std::string mode = "chase";
    // chase
    float height = 6.5f;          // above the runner, with no chain
    float distance = 8.0f;        // behind the runner, with no chain
    float heightPerCup = 0.22f;   // extra height per chained cup
    float distancePerCup = 0.28f; // extra distance per chained cup
    int maxCups = 30;             // the pull-back stops growing here
    float lookAhead = 3.0f;       // the aim point, ahead of the runner
    float lookHeight = 0.6f;      // the aim point, above the runner's feet
    float chainFocus = 0.35f;     // the aim point slides back along the chain by this many units per cup
    float clearance = 5.6f;       // lowest eye height above the track
    int frameCups = 0;            // chained items kept in view (0: only the per-cup pull-back)
    float framePitch = 0.6f;      // 0..1: how much steeper the view gets as the framed chain grows
    float frameMargin = 1.1f;     // >1 leaves a margin around the framed chain
    float frameTop = 0.0f;        // share of the screen's height above the framed chain (under the HUD)
    float frameBottom = 0.0f;     // share of the screen's height below it (over the steering and the banner)
    // Where the runner's feet stand on screen with no chain, in canvas pixels above the bottom of
    // the safe area (0: wherever the pose puts them). The steering controls are laid out up from
    // there, so this keeps the runner clear of them on any screen shape and home bar; on a tall
    // screen the extra height goes to the track ahead rather than to the ground behind. The whole
    // chase view tilts by the same angle as the chain grows.
    float feetFromBottom = 0.0f;
    // finish
    eng::Ref<eng::GameObject> podium;
    glm::vec3 viewDirection{0.55f, 0.75f, 0.9f}; // from the framed centre toward the eye, parent axes
    float framing = 1.15f;                       // >1 leaves a margin around what is framed
    float minRadius = 6.0f;                      // the closest the finish view comes, units from the framed centre
    // both
    float followSpeed = 4.0f;  // per second; 0 snaps
    float shakeAmount = 0.35f; // units of eye offset at full shake

    void start() override;
    void onEnable() override;
    void lateUpdate() override;

    // A short shake of the world's drawn camera (0..1, adds up to 1); it dies away within about
    // half a second. The shake is the level's (LevelContext::cameraShake), not a rig's.
    static void shake(eng::World& world, float strength);
    static float shakeLevel(eng::World& world);

    // The pose the rig aims for this frame, before easing and shake (for tests and benches).
    void targetPose(glm::vec3& eye, glm::vec3& look) const;
    // Puts the camera at its target pose now, without easing or shake, with its own fog where it
    // does not stand back (benches comparing views of one frame).
    void place();

    static void reflect(eng::TypeBuilder<CameraRig>& t);

private:
    // standBack, when given: how much farther than the per-cup pull-back the chain framing stands.
    void chasePose(glm::vec3& eye, glm::vec3& look, float* standBack = nullptr) const;
    // Stands the chase pose back to frame the chain (frameCups); unchanged when it already does.
    void frameChain(glm::vec3 feet, glm::vec3 fwd, glm::vec3& eye, glm::vec3& look) const;
    // How much more steeply (radians, negative: less steeply) the chase view looks down so the
    // runner's feet sit feetFromBottom above the safe area's bottom, in the pose with no chain.
    float feetTilt() const;
    void finishPose(glm::vec3& eye, glm::vec3& look) const;
    glm::vec3 m_eye{0.0f}, m_look{0.0f};
    bool m_placed = false;
    float m_shakeTime = 0.0f;
    float m_fogStart = -1.0f, m_fogEnd = -1.0f; // the camera's own fog, before standing back
};

} // namespace chainrunner

#pragma once
// The runner's body language, on the runner rig: a running cycle while the path follower moves
// it (legs and arms swinging in opposition, the body bobbing), a cheer at the finish (arms up,
// little jumps) and a stumble when the level fails (the body pitches forward and drops). It
// poses only the looks under the holder (body, head, limbs, hands), never the holder itself,
// whose local x is the steering. Game time, so a pause freezes it. Main thread only.
#include "platform/component.h"
#include "platform/game_object.h"
#include "platform/handle.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <string>
#include <vector>

namespace eng {
template <class T> class TypeBuilder;
}

namespace chainrunner {

class RunCycle : public eng::Component {
public:
    float stride = 0.55f; // cycles per unit run
    float swing = 38.0f;  // degrees of leg and arm swing
    float bob = 0.08f;    // units the body rises twice per cycle
    float stumbleTime = 0.55f;

    enum class Pose { Idle, Run, Cheer, Stumble };
    Pose pose() const { return m_pose; }

    void start() override;
    void lateUpdate() override;
    static void reflect(eng::TypeBuilder<RunCycle>& t);

private:
    struct Part {
        eng::Ref<eng::GameObject> object;
        glm::vec3 position{0.0f};
        glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
        int limb = 0; // 0 body, 1 left leg, 2 right leg, 3 left arm, 4 right arm
    };
    Pose decide() const;
    std::vector<Part> m_parts;
    Pose m_pose = Pose::Idle;
    float m_phase = 0.0f;
    float m_poseTime = 0.0f;
    glm::vec3 m_lastPosition{0.0f};
    bool m_hasLast = false;
};

} // namespace chainrunner

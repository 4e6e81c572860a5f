/*
 * Animates the character in code by turning its separate body parts about fixed joints. At start
 * the children of the player's holder are recorded with their rest pose and a limb number. Each
 * lateUpdate then picks a pose from the state of the runner and level, advances the phase and pose
 * clocks, derives limb angles, lift and pitch, and writes every live part's local transform from
 * its rest pose. Without a runner or holder no parts are recorded and nothing is animated.
 */
#include "game/run_cycle.h"

#include "game/game_manager.h"
#include "game/ia.h"
#include "platform/reflection.h"
#include "platform/spline.h"
#include "platform/transform.h"
#include "platform/world.h"

#include <algorithm>
#include <cmath>

namespace chainrunner {
namespace {

constexpr float kPi = 3.14159265f;

const char* poseName(RunCycle::Pose p) {
    switch (p) {
    case RunCycle::Pose::Idle:
        return "Idle";
    case RunCycle::Pose::Run:
        return "Run";
    case RunCycle::Pose::Cheer:
        return "Cheer";
    case RunCycle::Pose::Stumble:
        return "Stumble";
    }
    return "?";
}

// Where each limb turns: hips for legs, shoulders for arms (holder space).
constexpr glm::vec3 kHipL{-0.14f, 0.6f, 0.5f}, kHipR{0.14f, 0.6f, 0.5f};
// The pivots share the space of the parts' local positions, so they must be changed together with
// the model's proportions.
constexpr glm::vec3 kShoulderL{-0.33f, 1.15f, 0.45f}, kShoulderR{0.33f, 1.15f, 0.45f};
constexpr glm::vec3 kFeet{0.0f, 0.0f, 0.5f};

glm::quat aboutX(float degrees) { return glm::angleAxis(glm::radians(degrees), glm::vec3(1, 0, 0)); }

} // namespace

void RunCycle::start() {
    IA* ia = gameObject().getComponent<IA>();
    eng::GameObject* holder = ia ? ia->PlayerHolderActual.get() : nullptr;
    if (!holder) return;
    for (eng::GameObject* c : holder->transform().children()) {
        const std::string& n = c->name();
        // Parts that match no limb name keep 0: they follow the body's pitch and lift but have no
        // swing of their own.
        int limb = 0;
        if (n == "LegL")
            limb = 1;
        else if (n == "LegR")
            limb = 2;
        else if (n == "ArmL" || n == "HandL")
            limb = 3;
        else if (n == "ArmR" || n == "HandR")
            limb = 4;
        // The rest pose is kept because each frame is computed from it; building on the previous
        // frame's result would add up the rotations.
        m_parts.push_back({c, c->transform().localPosition(), c->transform().localRotation(), limb});
    }
}

RunCycle::Pose RunCycle::decide() const {
    IA* ia = gameObject().getComponent<IA>();
    if (!ia) return Pose::Idle;
    // Tested first, so the finish camera gives the cheer even while the path follower is still
    // moving.
    if (ia->lastbuildcamera && ia->lastbuildcamera->activeInHierarchy()) return Pose::Cheer;
    const bool moving = ia->PathFollower && ia->PathFollower->follow;
    if (moving) return Pose::Run;
    const GameManager* gm = GameManager::inst.get();
    // Standing still with an empty chain counts as a stumble only once play has started; before
    // that it is Idle.
    if (gm && gm->StartGame && ia->Cups.empty()) return Pose::Stumble;
    return Pose::Idle;
}

void RunCycle::lateUpdate() {
    if (m_parts.empty()) return;
    const float dt = world().deltaTime();
    const Pose next = decide();
    if (next != m_pose) {
        m_pose = next;
        // Only the pose clock restarts, which lets the stumble play from its beginning; m_phase
        // runs on across poses.
        m_poseTime = 0.0f;
    }
    m_poseTime += dt;
    IA* ia = gameObject().getComponent<IA>();
    // The phase grows with distance covered, so stride is cycles per unit of path: speed 5 with
    // stride 0.5 gives 2.5 cycles a second.
    if (m_pose == Pose::Run && ia && ia->PathFollower) m_phase += ia->PathFollower->speed * dt * stride * 2.0f * kPi;
    if (m_pose == Pose::Cheer) m_phase += dt * 2.0f * kPi * 1.6f;
    const float s = std::sin(m_phase);

    // The whole body: a lift (bob, jumps) and a pitch about the feet (the stumble).
    float lift = 0.0f, pitch = 0.0f;
    float legs = 0.0f, arms = 0.0f, armsUp = 0.0f;
    switch (m_pose) {
    case Pose::Run:
        // The absolute cosine peaks twice per cycle, when the legs pass each other, and is zero at
        // full swing.
        lift = bob * std::abs(std::cos(m_phase));
        legs = swing * s;
        arms = -swing * 0.9f * s;
        pitch = 8.0f;
        break;
    case Pose::Cheer:
        // The negative half of the sine is cut off, so the body jumps for half of each cycle and
        // stays down for the other.
        lift = 0.35f * std::max(0.0f, std::sin(m_phase));
        armsUp = 150.0f + 15.0f * s;
        legs = 10.0f * s;
        break;
    case Pose::Stumble: {
        // Progress runs from 0 to 1 and then holds, leaving the body down; the lower limit avoids
        // dividing by zero. Halfway, pitch is 20 degrees and lift 0.25; at the end they are 80 and
        // about 0.
        const float k = std::clamp(m_poseTime / std::max(stumbleTime, 1e-3f), 0.0f, 1.0f);
        // A trip: a short hop, then the body goes down on its front.
        pitch = 80.0f * k * k;
        lift = 0.25f * std::sin(k * kPi);
        arms = -70.0f * k;
        legs = 25.0f * k;
        break;
    }
    case Pose::Idle:
        lift = 0.02f * std::sin(world().time().gameTime * 2.0f);
        break;
    }
    // Forward is holder +z; a forward pitch turns the top toward +z.
    const glm::quat body = aboutX(pitch);
    for (const Part& p : m_parts) {
        eng::GameObject* o = p.object.get();
        if (!o) continue;
        glm::vec3 pos = p.position;
        glm::quat rot = p.rotation;
        auto turn = [&](glm::vec3 pivot, glm::quat q) {
            // Moves the part around the pivot and turns it by the same rotation, so it stays
            // attached at the joint.
            pos = pivot + q * (pos - pivot);
            rot = q * rot;
        };
        switch (p.limb) {
        case 1:
            turn(kHipL, aboutX(legs));
            break;
        case 2:
            turn(kHipR, aboutX(-legs));
            break;
        case 3:
            // Subtracting armsUp on both sides raises the arms together, while arms itself has
            // opposite signs left and right to make them alternate.
            turn(kShoulderL, aboutX(arms - armsUp));
            break;
        case 4:
            turn(kShoulderR, aboutX(-arms - armsUp));
            break;
        default:
            break;
        }
        // The body turn follows the limb turn because the joint pivots are given for the upright
        // body; the lift comes last so that the pitch does not tilt it.
        turn(kFeet, body);
        pos.y += lift;
        o->transform().setLocalPosition(pos);
        o->transform().setLocalRotation(rot);
    }
}

void RunCycle::reflect(eng::TypeBuilder<RunCycle>& t) {
    t.state("m_pose", [](const RunCycle& r) { return poseName(r.m_pose); });
    t.state("m_phase", &RunCycle::m_phase);
    t.state("m_poseTime", &RunCycle::m_poseTime);
    t.state("m_lastPosition", &RunCycle::m_lastPosition);
    t.state("m_hasLast", &RunCycle::m_hasLast);
    t.field("stride", &RunCycle::stride);
    t.field("swing", &RunCycle::swing);
    t.field("bob", &RunCycle::bob);
    t.field("stumbleTime", &RunCycle::stumbleTime);
}

} // namespace chainrunner

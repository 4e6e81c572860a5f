#pragma once
// The way along the track, for levels whose road really bends. The path is sampled once into
// short straight steps; a point is then placed on it by a walk from where it was last placed,
// which costs a step or two per frame for an object that moves with the runner.
//
// ChainTrail, placed in a level scene with its `path`, makes the chained items trail their leader
// back along the road instead of along world +z: an item aims at the point its trailing offset
// further back along the road than its leader, as far to the side of the road and as high above
// it as the leader, plus its height offset. On a straight road along -z that is the same point as
// the leader's position plus the offsets; round a bend the chain keeps to the road instead of
// sticking straight out across it. Levels without one keep the world-axis trail.
#include "platform/component.h"
#include "platform/handle.h"
#include "platform/spline.h"

#include <glm/glm.hpp>
#include <vector>

namespace eng {
template <class T> class TypeBuilder;
}

namespace chainrunner {

class TrackFrame {
public:
    // Samples `path` (world space) every `step` units; an empty frame when there is no path.
    void build(const eng::SplinePath* path, float step = 0.5f);
    bool empty() const { return m_points.size() < 2; }
    // Moves `hint` to the sample at or just before `p` along the road (a local walk).
    void settle(const glm::vec3& p, int& hint) const;
    // The unit direction along the road at `p` (forward, the way the runner goes).
    glm::vec3 forward(const glm::vec3& p, int& hint) const;
    // Distance along the road and sideways offset (along the runner's right axis, as its
    // follower turns it) of `p`.
    glm::vec2 locate(const glm::vec3& p, int& hint) const;
    // The point `lateral` to the side of the road at distance `along` (clamped to the road),
    // `up` above it.
    glm::vec3 place(float along, float lateral, float up) const;

private:
    std::vector<glm::vec3> m_points, m_tangents, m_rights; // rights: level, unit, the follower's
    float m_step = 0.5f;
};

class ChainTrail : public eng::Component {
public:
    // The trail of the loaded level scene (first live one wins), or none.
    static inline eng::Ref<ChainTrail> current;
    eng::Ref<eng::SplinePath> path;

    void awake() override;
    void start() override;
    const TrackFrame& frame() const { return m_frame; }
    // The point a chained item aims at: `leader` + (0, yOffset, 0) + zOffset x the road's
    // backward direction at the leader. `hint` is the item's own place on the road.
    glm::vec3 target(const glm::vec3& leader, float yOffset, float zOffset, int& hint) const;

    static void reflect(eng::TypeBuilder<ChainTrail>& t);

private:
    TrackFrame m_frame;
};

} // namespace chainrunner

#pragma once
// A path through control points (Catmull-Rom, open or closed) with an arc-length table, so that
// a distance along the path maps to a point to within a small tolerance; and a follower that
// rides an object along such a path at a speed in units per second of game time.
#include "platform/component.h"
#include "platform/handle.h"

#include <glm/glm.hpp>
#include <vector>

namespace eng {

template <class T> class TypeBuilder;

class SplinePath : public Component {
public:
    static constexpr int kMaxPoints = 10000; // bounded in scene files: it sizes the arc-length table
    // Also bounded in scene files: every coordinate, and the length of the line through the points
    // (which the curve is at least as long as). Beyond that, distances along the path kept as floats
    // no longer move by a frame's step, and a follower would stand still.
    static constexpr float kMaxExtent = 1.0e6f;
    std::vector<glm::vec3> points; // in the path object's local space
    bool closed = false;

    void awake() override { rebuild(); }
    // Recomputes the arc-length table; call after changing points.
    void rebuild();
    float length() const { return m_length; }
    // World-space point and unit tangent at a distance along the path (clamped, or wrapped when
    // closed).
    glm::vec3 pointAt(float distance) const;
    glm::vec3 tangentAt(float distance) const;

    static void reflect(TypeBuilder<SplinePath>& t);

private:
    glm::vec3 localAt(float u) const; // u in [0, segments]
    glm::dvec3 localAtD(double u) const;
    void controls(double u, int& segment, double& t, glm::dvec3 c[4]) const;
    double speedAt(double u) const;
    double arcBetween(double a, double b) const;
    double uAt(double distance) const;
    std::vector<float> m_table; // cumulative length at each sample
    // The last distance looked up and its parameter: a follower asks for its point and its
    // tangent at the same distance every frame, and the lookup refines on the curve.
    mutable double m_lastDistance = -1.0, m_lastU = 0.0;
    mutable bool m_lastValid = false;
    float m_length = 0;
    int m_samplesPerSegment = 32;
};

class SplineFollower : public Component {
public:
    Ref<SplinePath> spline; // the path to follow; also set at run time through setPath
    bool follow = false;    // the follow switch
    float speed = 10.0f;    // units per second of game time
    float startDistance = 0.0f;
    glm::vec2 offset{0.0f}; // sideways (+x right of the path) and vertical offset
    bool orient = true;     // turn the object to face along the path

    void setPath(SplinePath* path);
    void start() override;
    void update() override;
    float distance() const { return m_distance; }
    void setDistance(float d);
    bool atEnd() const;

    static void reflect(TypeBuilder<SplineFollower>& t);

private:
    void place();
    float m_distance = 0.0f;
    bool m_placed = false;
};

} // namespace eng

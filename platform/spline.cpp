#include "platform/spline.h"

#include "platform/frame_time.h"
#include "platform/game_object.h"
#include "platform/reflection.h"
#include "platform/systems.h"

#include <algorithm>
#include <cmath>
#include <glm/gtx/spline.hpp>

namespace eng {

void SplinePath::reflect(TypeBuilder<SplinePath>& t) {
    t.field("points", &SplinePath::points);
    t.field("closed", &SplinePath::closed);
}

glm::vec3 SplinePath::localAt(float u) const {
    const int n = static_cast<int>(points.size());
    if (n == 0) return glm::vec3(0.0f);
    if (n == 1) return points[0];
    const int segments = closed ? n : n - 1;
    u = std::clamp(u, 0.0f, static_cast<float>(segments));
    int i = std::min(static_cast<int>(u), segments - 1);
    const float t = u - static_cast<float>(i);
    auto at = [&](int k) -> const glm::vec3& {
        if (closed) return points[static_cast<std::size_t>(((k % n) + n) % n)];
        return points[static_cast<std::size_t>(std::clamp(k, 0, n - 1))];
    };
    // Open ends reuse the end point as its own neighbour, so the curve starts and ends on them.
    return glm::catmullRom(at(i - 1), at(i), at(i + 1), at(i + 2), t);
}

void SplinePath::rebuild() {
    m_table.clear();
    m_length = 0;
    const int n = static_cast<int>(points.size());
    if (n < 2) {
        m_table.push_back(0);
        return;
    }
    const int segments = closed ? n : n - 1;
    const int samples = segments * m_samplesPerSegment;
    m_table.reserve(static_cast<std::size_t>(samples) + 1);
    m_table.push_back(0);
    glm::vec3 prev = localAt(0);
    for (int s = 1; s <= samples; ++s) {
        const glm::vec3 p = localAt(static_cast<float>(s) / static_cast<float>(m_samplesPerSegment));
        m_length += glm::distance(prev, p);
        m_table.push_back(m_length);
        prev = p;
    }
}

float SplinePath::uAt(float d) const {
    if (m_table.size() < 2) return 0;
    if (closed && m_length > 0) {
        d = std::fmod(d, m_length);
        if (d < 0) d += m_length;
    }
    d = std::clamp(d, 0.0f, m_length);
    auto it = std::upper_bound(m_table.begin(), m_table.end(), d);
    if (it == m_table.end()) return static_cast<float>(m_table.size() - 1) / static_cast<float>(m_samplesPerSegment);
    const std::size_t hi = static_cast<std::size_t>(it - m_table.begin());
    const std::size_t lo = hi - 1;
    const float span = m_table[hi] - m_table[lo];
    const float f = span > 0 ? (d - m_table[lo]) / span : 0;
    return (static_cast<float>(lo) + f) / static_cast<float>(m_samplesPerSegment);
}

glm::vec3 SplinePath::pointAt(float d) const {
    return glm::vec3(transform().worldMatrix() * glm::vec4(localAt(uAt(d)), 1.0f));
}

glm::vec3 SplinePath::tangentAt(float d) const {
    const float u = uAt(d);
    const float e = 1e-3f;
    glm::vec3 a = localAt(std::max(0.0f, u - e)), b = localAt(u + e);
    glm::vec3 t = glm::mat3(transform().worldMatrix()) * (b - a);
    const float len = glm::length(t);
    return len > 1e-6f ? t / len : glm::vec3(0, 0, 1);
}

void SplineFollower::reflect(TypeBuilder<SplineFollower>& t) {
    t.field("spline", &SplineFollower::spline);
    t.field("follow", &SplineFollower::follow);
    t.field("speed", &SplineFollower::speed);
    t.field("startDistance", &SplineFollower::startDistance);
    t.field("offset", &SplineFollower::offset);
    t.field("orient", &SplineFollower::orient);
}

void SplineFollower::setPath(SplinePath* path) {
    spline = path;
    m_distance = startDistance;
    m_placed = false;
    if (path && !follow) place();
}

void SplineFollower::start() {
    m_distance = startDistance;
    if (spline) place();
}

void SplineFollower::setDistance(float d) {
    m_distance = d;
    place();
}

bool SplineFollower::atEnd() const {
    SplinePath* p = spline.get();
    return p && !p->closed && m_distance >= p->length();
}

void SplineFollower::update() {
    SplinePath* p = spline.get();
    if (!follow || !p) return;
    m_distance += speed * systems().time->delta();
    if (!p->closed) m_distance = std::min(m_distance, p->length());
    place();
}

void SplineFollower::place() {
    SplinePath* p = spline.get();
    if (!p) return;
    const glm::vec3 fwd = p->tangentAt(m_distance);
    glm::vec3 right = glm::cross(glm::vec3(0, 1, 0), fwd); // left-handed: up x forward = right
    if (glm::length(right) < 1e-5f) right = glm::vec3(1, 0, 0);
    right = glm::normalize(right);
    const glm::vec3 up = glm::cross(fwd, right);
    transform().setPosition(p->pointAt(m_distance) + right * offset.x + up * offset.y);
    if (orient) {
        // Columns are the object's right, up and forward axes in world space.
        const glm::mat3 basis(right, up, fwd);
        transform().setRotation(glm::quat_cast(basis));
    }
    m_placed = true;
}

} // namespace eng

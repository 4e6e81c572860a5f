/*
 * Samples a spline at short steps and converts between world points and road coordinates (distance
 * along, offset to the side), so that a trailing point can be found round a bend. build() fills
 * three parallel arrays that the lookups read; while they are empty, each lookup returns a fixed
 * straight-road answer. Lookups from a world point first settle the caller's hint, which must be
 * kept between calls for the walk to stay short. target() joins both directions: it locates the
 * leader, steps back along the road and places the result.
 */
#include "game/chain_trail.h"

#include "platform/reflection.h"

#include <algorithm>
#include <cmath>

namespace chainrunner {

void TrackFrame::build(const eng::SplinePath* path, float step) {
    m_points.clear();
    m_tangents.clear();
    m_rights.clear();
    m_step = step;
    if (!path || path->length() <= 0 || step <= 0) return;
    const int n = static_cast<int>(std::ceil(path->length() / step));
    m_points.reserve(static_cast<std::size_t>(n) + 1);
    m_tangents.reserve(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
        // The last sample is held at the end of the path, so its step can be shorter: length 10.2
        // at step 0.5 gives n = 21, with the last samples at 10.0 and 10.2.
        const float d = std::min(path->length(), static_cast<float>(i) * step);
        m_points.push_back(path->pointAt(d));
        m_tangents.push_back(path->tangentAt(d));
        const glm::vec3 right = glm::cross(glm::vec3(0, 1, 0), m_tangents.back());
        const float len = glm::length(right);
        // A tangent of (0, 0, -1) gives (-1, 0, 0). A vertical tangent has no level right, so a
        // fixed axis stands in and avoids a division by zero.
        m_rights.push_back(len > 1e-5f ? right / len : glm::vec3(1, 0, 0));
    }
}

void TrackFrame::settle(const glm::vec3& p, int& hint) const {
    // Callers check empty() first, as the clamp needs at least two samples. Stopping at the last
    // but one keeps hint + 1 a valid index.
    const int last = static_cast<int>(m_points.size()) - 2;
    hint = std::clamp(hint, 0, last);
    auto along = [&](int i) {
        return glm::dot(p - m_points[static_cast<std::size_t>(i)], m_tangents[static_cast<std::size_t>(i)]);
    };
    auto walk = [&] {
        while (hint < last && along(hint + 1) >= 0)
            ++hint;
        while (hint > 0 && along(hint) < 0)
            --hint;
    };
    walk();
    // A walk from far away (a first lookup, a jump) can stop at a turn of the road that merely
    // faces the point; then the nearest sample is looked for over the whole road, once.
    const glm::vec3 d = p - m_points[static_cast<std::size_t>(hint)];
    if (glm::dot(d, d) > 8.0f * 8.0f) {
        float best = 1e30f;
        for (int i = 0; i <= last; ++i) {
            const glm::vec3 q = p - m_points[static_cast<std::size_t>(i)];
            if (glm::dot(q, q) < best) {
                best = glm::dot(q, q);
                hint = i;
            }
        }
        // The nearest sample can lie just ahead of the point; this walk steps back behind it.
        walk();
    }
}

glm::vec3 TrackFrame::forward(const glm::vec3& p, int& hint) const {
    if (empty()) return {0, 0, -1};
    settle(p, hint);
    const auto i = static_cast<std::size_t>(hint);
    const float f = std::clamp(glm::dot(p - m_points[i], m_tangents[i]) / m_step, 0.0f, 1.0f);
    const glm::vec3 t = m_tangents[i] + (m_tangents[i + 1] - m_tangents[i]) * f;
    const float len = glm::length(t);
    return len > 1e-6f ? t / len : m_tangents[i];
}

glm::vec2 TrackFrame::locate(const glm::vec3& p, int& hint) const {
    if (empty()) return {0, 0};
    settle(p, hint);
    const auto i = static_cast<std::size_t>(hint);
    const glm::vec3 d = p - m_points[i];
    // The distance is not clamped: a point before the first sample gets a negative one.
    return {static_cast<float>(hint) * m_step + glm::dot(d, m_tangents[i]), glm::dot(d, m_rights[i])};
}

glm::vec3 TrackFrame::place(float along, float lateral, float up) const {
    if (empty()) return {lateral, up, -along};
    const float u = std::clamp(along / m_step, 0.0f, static_cast<float>(m_points.size() - 1));
    // Distance 3.2 at step 0.5 gives u = 6.4, so sample 6 and blend 0.4. At the far end the min
    // keeps i + 1 in range and the blend becomes 1.
    const auto i = std::min(static_cast<std::size_t>(u), m_points.size() - 2);
    const float f = u - static_cast<float>(i);
    // Samples lie half a unit apart, so the blend of two unit rights is unit to well within a
    // hair; rights are level, so the height is the road's own.
    const glm::vec3 p = m_points[i] + (m_points[i + 1] - m_points[i]) * f;
    const glm::vec3 right = m_rights[i] + (m_rights[i + 1] - m_rights[i]) * f;
    return p + right * lateral + glm::vec3(0.0f, up, 0.0f);
}

void ChainTrail::awake() {
    if (!current) current = this;
}

// Until this has run the frame is empty and target() uses the world-axis offsets.
void ChainTrail::start() { m_frame.build(path.get()); }

glm::vec3 ChainTrail::target(const glm::vec3& leader, float yOffset, float zOffset, int& hint) const {
    if (m_frame.empty() || zOffset == 0.0f) return leader + glm::vec3(0.0f, yOffset, zOffset);
    const glm::vec2 at = m_frame.locate(leader, hint);
    const float roadHeight = m_frame.place(at.x, 0.0f, 0.0f).y; // rights are level
    // With zOffset 1, a leader at distance 12 is trailed at 11. Height is carried relative to the
    // road: a leader at y 2.3 over road at 2.0, with yOffset 0.15, gives 0.45 above the road at
    // the new point.
    return m_frame.place(at.x - zOffset, at.y, leader.y - roadHeight + yOffset);
}

void ChainTrail::reflect(eng::TypeBuilder<ChainTrail>& t) {
    t.stat("current", &ChainTrail::current);
    t.field("path", &ChainTrail::path);
}

} // namespace chainrunner

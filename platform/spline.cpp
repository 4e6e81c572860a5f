/*
 * Turns a distance into a place on a smooth curve and moves objects along it. rebuild() integrates
 * the curve's speed into a table of cumulative lengths, uAt() inverts that table to get the curve
 * parameter, and localAtD() evaluates the curve there; pointAt() carries the result into world
 * space. A follower keeps a distance, advances it in update() and has place() write the object's
 * pose. The table must be rebuilt after the points or the closed flag change, since lookups rely
 * on it.
 */
#include "platform/spline.h"

#include "platform/frame_time.h"
#include "platform/game_object.h"
#include "platform/reflection.h"
#include "platform/systems.h"

#include <algorithm>
#include <cmath>

namespace eng {

void SplinePath::reflect(TypeBuilder<SplinePath>& t) {
    t.field("points", &SplinePath::points, Limit{0, SplinePath::kMaxPoints},
            [](const std::vector<glm::vec3>& points) -> std::string {
                double line = 0;
                for (std::size_t i = 0; i < points.size(); ++i) {
                    const glm::vec3& p = points[i];
                    // Written as a negated <= so that a NaN coordinate, which fails the
                    // comparison, is refused too.
                    if (!(std::abs(p.x) <= kMaxExtent && std::abs(p.y) <= kMaxExtent && std::abs(p.z) <= kMaxExtent))
                        return fmt::format("point {} ({}, {}, {}) lies beyond {} units: a path the game cannot use", i,
                                           p.x, p.y, p.z, kMaxExtent);
                    if (i > 0) line += glm::distance(glm::dvec3(points[i - 1]), glm::dvec3(p));
                }
                if (line > kMaxExtent)
                    return fmt::format("the path is {} units long, more than {}: a path the game cannot use", line,
                                       kMaxExtent);
                return {};
            });
    t.field("closed", &SplinePath::closed);
}

namespace {

// Five-point Gauss-Legendre nodes and weights on [0, 1].
constexpr double kGaussX[] = {0.0469100770306680, 0.2307653449471585, 0.5, 0.7692346550528415, 0.9530899229693320};
constexpr double kGaussW[] = {0.1184634425280945, 0.2393143352496832, 0.2844444444444444, 0.2393143352496832,
                              0.1184634425280945};

} // namespace

// Splits u into a segment i and a fraction t in 0..1, and gathers the four points around that
// segment. The end parameter belongs to the last segment: with four open points, u = 3 gives i = 2
// and t = 1. Needs at least two points.
void SplinePath::controls(double u, int& i, double& t, glm::dvec3 c[4]) const {
    const int n = static_cast<int>(points.size());
    const int segments = closed ? n : n - 1;
    u = std::clamp(u, 0.0, static_cast<double>(segments));
    i = std::min(static_cast<int>(u), segments - 1);
    t = u - static_cast<double>(i);
    for (int k = 0; k < 4; ++k) {
        const int j = i - 1 + k;
        // Open ends reuse the end point as its own neighbour, so the curve starts and ends on them.
        const std::size_t idx =
            closed ? static_cast<std::size_t>(((j % n) + n) % n) : static_cast<std::size_t>(std::clamp(j, 0, n - 1));
        c[k] = glm::dvec3(points[idx]);
    }
}

glm::vec3 SplinePath::localAt(float u) const { return glm::vec3(localAtD(u)); }

glm::dvec3 SplinePath::localAtD(double u) const {
    const int n = static_cast<int>(points.size());
    if (n == 0) return glm::dvec3(0.0);
    if (n == 1) return glm::dvec3(points[0]);
    int i;
    double t;
    glm::dvec3 c[4];
    controls(u, i, t, c);
    const double t2 = t * t, t3 = t2 * t;
    // At t = 0 this is c[1] and at t = 1 it is c[2], so the curve passes through the control
    // points and neighbouring segments meet.
    return 0.5 * ((2.0 * c[1]) + (-c[0] + c[2]) * t + (2.0 * c[0] - 5.0 * c[1] + 4.0 * c[2] - c[3]) * t2 +
                  (-c[0] + 3.0 * c[1] - 3.0 * c[2] + c[3]) * t3);
}

// Speed of the curve with respect to its parameter: |dC/du|.
double SplinePath::speedAt(double u) const {
    int i;
    double t;
    glm::dvec3 c[4];
    controls(u, i, t, c);
    const glm::dvec3 d = 0.5 * ((-c[0] + c[2]) + 2.0 * (2.0 * c[0] - 5.0 * c[1] + 4.0 * c[2] - c[3]) * t +
                                3.0 * (-c[0] + 3.0 * c[1] - 3.0 * c[2] + c[3]) * t * t);
    return glm::length(d);
}

// Arc length between two parameters inside one sample interval.
double SplinePath::arcBetween(double a, double b) const {
    double sum = 0;
    // The weights add up to 1, so the sum is a mean speed: a constant speed of 2 over a width of
    // 0.5 gives length 1.
    for (int k = 0; k < 5; ++k)
        sum += kGaussW[k] * speedAt(a + (b - a) * kGaussX[k]);
    return sum * (b - a);
}

void SplinePath::rebuild() {
    m_lastValid = false;
    m_table.clear();
    m_length = 0;
    const int n = static_cast<int>(points.size());
    if (n < 2) {
        // With this single entry uAt() returns 0, where localAtD() gives the lone point or the
        // origin.
        m_table.push_back(0);
        return;
    }
    // The table holds the arc length (integrated, not summed chords) at each sample; between two
    // samples the distance is found by refining on the curve itself, so speeds along the path are
    // exact to far better than a per mille.
    const int segments = closed ? n : n - 1;
    // Entry s stands for parameter s / m_samplesPerSegment: four open points make 3 segments, 96
    // samples and 97 entries.
    const int samples = segments * m_samplesPerSegment;
    m_table.reserve(static_cast<std::size_t>(samples) + 1);
    m_table.push_back(0);
    double total = 0;
    for (int s = 1; s <= samples; ++s) {
        total +=
            arcBetween(static_cast<double>(s - 1) / m_samplesPerSegment, static_cast<double>(s) / m_samplesPerSegment);
        m_table.push_back(total);
    }
    m_length = static_cast<float>(total);
}

double SplinePath::uAt(double d) const {
    if (m_table.size() < 2) return 0;
    if (m_lastValid && d == m_lastDistance) return m_lastU;
    const double asked = d;
    const double length = m_table.back();
    if (closed && length > 0) {
        // fmod keeps the sign, hence the correction below: on a length of 100, 250 becomes 50 and
        // -30 becomes 70.
        d = std::fmod(d, length);
        if (d < 0) d += length;
    }
    d = std::clamp(d, 0.0, length);
    // Entry 0 is 0 and d is not below it, so hi is at least 1. Equal entries, left by coinciding
    // points, are stepped over.
    auto it = std::upper_bound(m_table.begin(), m_table.end(), d);
    if (it == m_table.end()) return static_cast<double>(m_table.size() - 1) / m_samplesPerSegment;
    const std::size_t hi = static_cast<std::size_t>(it - m_table.begin());
    const std::size_t lo = hi - 1;
    const double u0 = static_cast<double>(lo) / m_samplesPerSegment, u1 = static_cast<double>(hi) / m_samplesPerSegment;
    const double span = m_table[hi] - m_table[lo];
    // First guess by proportion: between entries 10 and 11 holding 5 and 7, d = 5.5 lies a quarter
    // of the way, so u = 0.3125 + 0.03125 / 4.
    double u = span > 0 ? u0 + (u1 - u0) * (d - m_table[lo]) / span : u0;
    // Newton steps on the arc length from the interval start, kept inside the interval.
    for (int k = 0; k < 4 && span > 0; ++k) {
        const double err = m_table[lo] + arcBetween(u0, u) - d;
        const double v = speedAt(u);
        if (v <= 1e-12) break;
        u = std::clamp(u - err / v, u0, u1);
        if (std::fabs(err) < 1e-9 * std::max(1.0, length)) break;
    }
    // Stored as asked, before wrapping and clamping, because the check at the top compares the raw
    // argument.
    m_lastDistance = asked;
    m_lastU = u;
    m_lastValid = true;
    return u;
}

glm::vec3 SplinePath::pointAt(float d) const {
    return glm::vec3(transform().worldMatrix() * glm::vec4(glm::vec3(localAtD(uAt(d))), 1.0f));
}

glm::vec3 SplinePath::tangentAt(float d) const {
    const float u = static_cast<float>(uAt(d));
    const float e = 1e-3f;
    // A difference across a small step either side of u; at an open end the clamping leaves it
    // one-sided. It is normalised only after the world matrix, whose scale changes its length.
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
    // A following object is placed by its next update() instead.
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
    // Capping keeps the follower on the end, where atEnd() turns true; on a closed path the
    // distance keeps growing and uAt() wraps it.
    if (!p->closed) m_distance = std::min(m_distance, p->length());
    place();
}

void SplineFollower::place() {
    SplinePath* p = spline.get();
    if (!p) return;
    const glm::vec3 fwd = p->tangentAt(m_distance);
    glm::vec3 right = glm::cross(glm::vec3(0, 1, 0), fwd); // left-handed: up x forward = right
    // A path going straight up or down has no sideways direction to derive, and normalising a zero
    // vector would give NaN, so world +x stands in.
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

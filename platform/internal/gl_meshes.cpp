#include "platform/internal/gl_meshes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <glm/gtc/constants.hpp>
#include <utility>

namespace eng::gl {
namespace {

// Round meshes: segments around the y axis; rings pole to pole are half as many (even, so the
// capsule can split at the equator).
struct Detail {
    int segments;
    int rings;
};

// The levels coarser than 12 x 6 are pushed out a little, so that small items keep their size on
// screen. A regular n-gon's area is n/2 sin(2 pi / n) of its circle's: seen along the axis the
// outline loses its flats, seen from the side it keeps its corners' width. Half way (in the
// logarithm) between the corner radius and the radius of the 12-gon's area keeps the size seen
// from above at a chase camera's angle. Across (x, z) by the segments; pole to pole (y) by the
// rings, whose profile is a polygon of twice as many sides.
constexpr int kAreaOfSegments = 12;
float areaScale(int sides, int referenceSides) {
    if (sides >= referenceSides) return 1.0f;
    const auto area = [](int n) {
        return static_cast<float>(n) * 0.5f * std::sin(glm::two_pi<float>() / static_cast<float>(n));
    };
    return std::sqrt(std::sqrt(area(referenceSides) / area(sides)));
}
constexpr Detail kFullDetail{24, 12};

void addQuadFace(MeshData& m, glm::vec3 centre, glm::vec3 right, glm::vec3 up, glm::vec3 normal) {
    // right/up are half extents as the face is seen from outside, so images read the right way.
    const auto base = static_cast<std::uint16_t>(m.vertices.size());
    m.vertices.push_back({centre - right - up, normal, {0.0f, 1.0f}});
    m.vertices.push_back({centre + right - up, normal, {1.0f, 1.0f}});
    m.vertices.push_back({centre + right + up, normal, {1.0f, 0.0f}});
    m.vertices.push_back({centre - right + up, normal, {0.0f, 0.0f}});
    for (int i : {0, 1, 2, 0, 2, 3})
        m.indices.push_back(static_cast<std::uint16_t>(base + i));
}

// A grid of (columns + 1) x (rows + 1) vertices, connected row to row.
void addGrid(MeshData& m, std::uint16_t base, int columns, int rows) {
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const auto a = static_cast<std::uint16_t>(base + r * (columns + 1) + c);
            const auto b = static_cast<std::uint16_t>(a + 1);
            const auto d = static_cast<std::uint16_t>(a + columns + 1);
            const auto e = static_cast<std::uint16_t>(d + 1);
            for (std::uint16_t i : {a, d, b, b, d, e})
                m.indices.push_back(i);
        }
}

glm::vec3 ringPoint(float longitude, float latitude) {
    return {std::cos(latitude) * std::cos(longitude), std::sin(latitude), std::cos(latitude) * std::sin(longitude)};
}

// Rings of (latitude, y offset) from the top pole down, radius 0.5; v runs 0..1 over [vTop, vBottom].
MeshData lathe(const std::vector<std::pair<float, float>>& rings, Detail d) {
    const int segments = d.segments;
    const float across = areaScale(d.segments, kAreaOfSegments);
    const glm::vec3 scale(across, areaScale(2 * d.rings, kAreaOfSegments), across);
    MeshData m;
    const float top = rings.front().second + 0.5f;
    const float bottom = rings.back().second - 0.5f;
    for (const auto& [latitude, offset] : rings)
        for (int s = 0; s <= segments; ++s) {
            const float longitude = glm::two_pi<float>() * static_cast<float>(s) / segments;
            const glm::vec3 n = ringPoint(longitude, latitude);
            const glm::vec3 p = n * scale * 0.5f + glm::vec3(0.0f, offset, 0.0f);
            const float y = n.y * 0.5f + offset; // the image lies as on the full mesh
            m.vertices.push_back({p, n, {static_cast<float>(s) / segments, (top - y) / (top - bottom)}});
        }
    addGrid(m, 0, segments, static_cast<int>(rings.size()) - 1);
    return m;
}

MeshData sphere(Detail d) {
    const int ringCount = d.rings;
    std::vector<std::pair<float, float>> rings;
    for (int r = 0; r <= ringCount; ++r)
        rings.emplace_back(glm::half_pi<float>() - glm::pi<float>() * static_cast<float>(r) / ringCount, 0.0f);
    return lathe(rings, d);
}

MeshData capsule(Detail d) {
    const int ringCount = d.rings;
    // A sphere cut at the equator with its halves pushed 0.5 apart; the doubled equator ring
    // makes the straight part.
    std::vector<std::pair<float, float>> rings;
    for (int r = 0; r <= ringCount; ++r) {
        const float latitude = glm::half_pi<float>() - glm::pi<float>() * static_cast<float>(r) / ringCount;
        if (r <= ringCount / 2) rings.emplace_back(latitude, 0.5f);
        if (r >= ringCount / 2) rings.emplace_back(latitude, -0.5f);
    }
    return lathe(rings, d);
}

MeshData cylinder(Detail d) {
    const int segments = d.segments;
    const float across = areaScale(segments, kAreaOfSegments);
    MeshData m;
    for (int row = 0; row <= 1; ++row)
        for (int s = 0; s <= segments; ++s) {
            const float a = glm::two_pi<float>() * static_cast<float>(s) / segments;
            const glm::vec3 n(std::cos(a), 0.0f, std::sin(a));
            m.vertices.push_back({n * across * 0.5f + glm::vec3(0.0f, row == 0 ? 1.0f : -1.0f, 0.0f),
                                  n,
                                  {static_cast<float>(s) / segments, static_cast<float>(row)}});
        }
    addGrid(m, 0, segments, 1);
    for (float y : {1.0f, -1.0f}) {
        const auto centre = static_cast<std::uint16_t>(m.vertices.size());
        const glm::vec3 n(0.0f, y, 0.0f);
        m.vertices.push_back({n, n, {0.5f, 0.5f}});
        for (int s = 0; s <= segments; ++s) {
            const float a = glm::two_pi<float>() * static_cast<float>(s) / segments;
            const glm::vec2 d(std::cos(a), std::sin(a));
            m.vertices.push_back({glm::vec3(d.x * across * 0.5f, y, d.y * across * 0.5f), n, 0.5f + d * 0.5f});
        }
        for (int s = 0; s < segments; ++s)
            for (int i : {0, s + 1, s + 2})
                m.indices.push_back(static_cast<std::uint16_t>(centre + i));
    }
    return m;
}

MeshData cube() {
    MeshData m;
    const glm::vec3 x(0.5f, 0.0f, 0.0f), y(0.0f, 0.5f, 0.0f), z(0.0f, 0.0f, 0.5f);
    // Seen from outside in our left-handed world (+x right, +y up, +z away from the viewer).
    addQuadFace(m, -z, x, y, {0, 0, -1});
    addQuadFace(m, z, -x, y, {0, 0, 1});
    addQuadFace(m, x, z, y, {1, 0, 0});
    addQuadFace(m, -x, -z, y, {-1, 0, 0});
    addQuadFace(m, y, x, z, {0, 1, 0});
    addQuadFace(m, -y, -x, z, {0, -1, 0});
    return m;
}

// The face helpers pick corners for how images read, not for winding; settle winding here.
void windOutwards(MeshData& m) {
    for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        const MeshVertex& a = m.vertices[m.indices[i]];
        const MeshVertex& b = m.vertices[m.indices[i + 1]];
        const MeshVertex& c = m.vertices[m.indices[i + 2]];
        const glm::vec3 n = a.normal + b.normal + c.normal;
        if (glm::dot(glm::cross(b.position - a.position, c.position - a.position), n) < 0.0f)
            std::swap(m.indices[i + 1], m.indices[i + 2]);
    }
}

// The rows at a pole of a lathed mesh hold triangles with two corners on the pole: they cover
// nothing, yet each costs a software rasteriser its setup.
void dropDegenerate(MeshData& m) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        const glm::vec3& a = m.vertices[m.indices[i]].position;
        const glm::vec3& b = m.vertices[m.indices[i + 1]].position;
        const glm::vec3& c = m.vertices[m.indices[i + 2]].position;
        if (glm::length(glm::cross(b - a, c - a)) <= 1e-7f) continue;
        for (std::size_t k = 0; k < 3; ++k)
            m.indices[kept++] = m.indices[i + k];
    }
    m.indices.resize(kept);
}

} // namespace

bool isRound(Mesh mesh) { return mesh == Mesh::Sphere || mesh == Mesh::Cylinder || mesh == Mesh::Capsule; }

MeshData buildMesh(Mesh mesh, int level) {
    static constexpr std::array<Detail, kDetailLevels> kDetails = {
        {kFullDetail, {16, 8}, {12, 6}, {8, 4}, {6, 4}, {6, 2}}};
    const Detail detail = kDetails[static_cast<std::size_t>(std::clamp(level, 0, kDetailLevels - 1))];
    MeshData m;
    switch (mesh) {
    case Mesh::Cube:
        m = cube();
        break;
    case Mesh::Sphere:
        m = sphere(detail);
        break;
    case Mesh::Cylinder:
        m = cylinder(detail);
        break;
    case Mesh::Capsule:
        m = capsule(detail);
        break;
    case Mesh::Plane:
        addQuadFace(m, {}, {5.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 5.0f}, {0, 1, 0});
        break;
    case Mesh::Quad:
        addQuadFace(m, {}, {0.5f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.0f}, {0, 0, -1});
        break;
    }
    windOutwards(m);
    dropDegenerate(m);
    return m;
}

glm::vec3 meshHalfExtent(Mesh mesh) { return eng::meshHalfExtent(mesh); }

GpuMesh uploadMesh(const MeshData& data) {
    GpuMesh g;
    glGenVertexArrays(1, &g.vao);
    glBindVertexArray(g.vao);
    glGenBuffers(1, &g.vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, g.vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.vertices.size() * sizeof(MeshVertex)),
                 data.vertices.data(), GL_STATIC_DRAW);
    glGenBuffers(1, &g.indexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.indices.size() * sizeof(std::uint16_t)),
                 data.indices.data(), GL_STATIC_DRAW);
    const auto stride = static_cast<GLsizei>(sizeof(MeshVertex));
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(MeshVertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(MeshVertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(MeshVertex, uv)));
    glBindVertexArray(0);
    g.indexCount = static_cast<GLsizei>(data.indices.size());
    return g;
}

void destroyMesh(GpuMesh& mesh) {
    glDeleteVertexArrays(1, &mesh.vao);
    glDeleteBuffers(1, &mesh.vertexBuffer);
    glDeleteBuffers(1, &mesh.indexBuffer);
    mesh = {};
}

} // namespace eng::gl

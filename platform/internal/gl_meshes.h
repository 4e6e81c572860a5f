#pragma once
// The primitive meshes every DrawItem uses, generated once at start-up. Sizes follow the
// DrawItem contract in render_list.h. Triangles are wound so cross(b - a, c - a) points out of the
// surface. Generation is pure; upload needs a current GL context (main thread).
#include "platform/gl_api.h"
#include "platform/render_list.h"

#include <array>
#include <cstdint>
#include <glm/glm.hpp>
#include <vector>

namespace eng::gl {

struct MeshVertex {
    glm::vec3 position;
    glm::vec3 normal;
    glm::vec2 uv; // v = 0 at the top of an image, as images are uploaded top row first
};

struct MeshData {
    std::vector<MeshVertex> vertices;
    std::vector<std::uint16_t> indices;
};

constexpr std::size_t kMeshCount = 6;

// Levels of detail of the round meshes, for items ever smaller on screen: 0 is the full mesh (24
// segments, 12 rings), then 16 x 8, 12 x 6, 8 x 4, 6 x 4 and 6 x 2. A level's outline is off the
// round one by at most 1 - cos(pi / n) of the radius, n the segments or twice the rings if fewer
// (0.019, 0.034, 0.076, 0.134, 0.293); the other meshes are the same at every level.
// kDetailBelowPixels: the on-screen radius under which a level is close enough (within about
// three quarters of a pixel). The far end of a chain is mostly items a few pixels across: each
// triangle spared there is one a software rasteriser sets up and bins less.
constexpr int kDetailLevels = 6;
constexpr std::array<float, kDetailLevels> kDetailBelowPixels = {1e30f, 40.0f, 24.0f, 10.0f, 5.0f, 2.5f};
MeshData buildMesh(Mesh mesh, int detail = 0);
bool isRound(Mesh mesh);

// Half the extent of the untransformed mesh along each local axis.
glm::vec3 meshHalfExtent(Mesh mesh);

// One mesh on the GPU: a vertex array with the vertex attributes at locations 0 (position),
// 1 (normal) and 2 (uv), and its index buffer bound.
struct GpuMesh {
    GLuint vao = 0;
    GLuint vertexBuffer = 0;
    GLuint indexBuffer = 0;
    GLsizei indexCount = 0;
};

GpuMesh uploadMesh(const MeshData& data);
void destroyMesh(GpuMesh& mesh);

} // namespace eng::gl

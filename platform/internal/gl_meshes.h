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

// coarse: the round meshes with half the segments and rings (a quarter of the triangles), for
// items small on screen, where the two look the same.
MeshData buildMesh(Mesh mesh, bool coarse = false);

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

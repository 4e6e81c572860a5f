#include "platform/gl_renderer.h"

#include "platform/gl_api.h"
#include "platform/internal/gl_meshes.h"
#include "platform/internal/gl_program.h"
#include "platform/internal/gl_shaders.h"
#include "platform/internal/gl_text_cache.h"
#include "platform/internal/gl_texture_cache.h"
#include "platform/letterbox.h"
#include "platform/log.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <numeric>
#include <string_view>
#include <tuple>

namespace eng {
namespace {

using gl::FontFace;
using gl::GpuMesh;
using gl::Program;

struct Instance {
    glm::mat4 world;
    glm::vec4 color;
    glm::vec4 texture; // offset xy, scale zw
    glm::vec4 normal0; // w: 1 when unlit
    glm::vec4 normal1;
    glm::vec4 normal2;
};

struct ShadowInstance {
    glm::vec4 blob; // centre x, z; radii x, z
    float opacity;
};

struct ParticleInstance {
    glm::vec4 positionSize;
    glm::vec4 color;
};

struct UiVertex {
    glm::vec2 position;
    glm::vec2 uv;
    glm::vec4 color;
    glm::vec2 local;
    glm::vec3 shape;   // half size, corner radius
    glm::vec4 outline; // a label's outline colour, alpha 0 for none
};

enum UiMode { kUiFlat = 0, kUiImage = 1, kUiText = 2 };

constexpr std::string_view kWorldTextPrefix = "text:";
constexpr int kWorldTextPixels = 96;

struct Group {
    Mesh mesh;
    std::uint8_t detail; // of a round mesh (gl_meshes.h), 0 for the others
    GLuint texture;
    bool mirrored;
    int first;
    int count;
    float nearest; // view depth of the nearest instance (opaque instances run near to far)
};

// Quads of one program and texture. A quad joins the latest batch it fits that nothing drawn
// after that batch overlaps (so the picture is the same as drawn in order), else starts one.
// Large flat quads keep to the flat program: in a text batch each of their pixels would pay for a
// texture sample. Opaque flat quads are drawn without blending, which saves reading what lies
// under them.
struct UiBatch {
    UiMode mode;
    bool round; // some quad has rounded corners
    bool opaque;
    GLuint texture;
    float area;             // drawable pixels
    std::vector<int> quads; // indices into uiQuads
    int first = 0, count = 0;
    // The UI program variant (gl_shaders.h uiFragment).
    std::size_t program() const { return static_cast<std::size_t>(mode) * 2 + (round ? 1 : 0); }
};

struct UiQuad {
    glm::vec2 min, max; // canvas pixels
    int batch;
};

// Quads this small (drawable pixels) cost less in a dearer program than a draw call of their own.
constexpr float kSmallUiQuad = 16384.0f;
// How many batches back a quad looks for one to join.
constexpr std::size_t kUiLookBack = 16;

constexpr int kOctagonCorners = 8;

// The regular octagon whose sides touch the unit circle, as a triangle strip zigzagging across it.
std::array<float, 2 * kOctagonCorners> octagonStrip() {
    const float reach = 1.0f / std::cos(glm::pi<float>() / 8.0f);
    const int order[kOctagonCorners] = {0, 1, 7, 2, 6, 3, 5, 4};
    std::array<float, 2 * kOctagonCorners> strip{};
    for (int i = 0; i < kOctagonCorners; ++i) {
        const float a = glm::pi<float>() / 8.0f + static_cast<float>(order[i]) * glm::pi<float>() / 4.0f;
        strip[static_cast<std::size_t>(i) * 2] = reach * std::cos(a);
        strip[static_cast<std::size_t>(i) * 2 + 1] = reach * std::sin(a);
    }
    return strip;
}

constexpr float kShadowOpacity = 0.45f;
constexpr float kShadowFadeHeight = 8.0f;         // blobs vanish for items this far above the ground
constexpr float kOverlayFontSize = 24.0f;         // canvas pixels
const glm::vec3 kShadowColor(0.08f, 0.1f, 0.18f); // a cool, soft dark

// Colours in the render list are authored as screen colours (sRGB), the way a designer picks
// them; shading happens in linear light, so they are decoded on the way in.
float toLinear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
glm::vec4 toLinear(glm::vec4 c) { return {toLinear(c.r), toLinear(c.g), toLinear(c.b), c.a}; }
glm::vec3 toLinear(glm::vec3 c) { return {toLinear(c.r), toLinear(c.g), toLinear(c.b)}; }

void setInstanceAttributes(std::size_t firstInstance) {
    const auto stride = static_cast<GLsizei>(sizeof(Instance));
    const std::size_t base = firstInstance * sizeof(Instance);
    for (int i = 0; i < 4; ++i)
        glVertexAttribPointer(3 + i, 4, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(base + offsetof(Instance, world) + sizeof(glm::vec4) * i));
    glVertexAttribPointer(7, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(base + offsetof(Instance, color)));
    glVertexAttribPointer(8, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(base + offsetof(Instance, texture)));
    glVertexAttribPointer(9, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(base + offsetof(Instance, normal0)));
    glVertexAttribPointer(10, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(base + offsetof(Instance, normal1)));
    glVertexAttribPointer(11, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(base + offsetof(Instance, normal2)));
}

// Streams data into buffer, growing it as needed and orphaning the old storage each frame.
template <class T> void upload(GLuint buffer, GLenum target, const std::vector<T>& data, std::size_t& capacity) {
    glBindBuffer(target, buffer);
    const std::size_t bytes = data.size() * sizeof(T);
    if (bytes > capacity) capacity = std::max(bytes, capacity * 2);
    glBufferData(target, static_cast<GLsizeiptr>(capacity), nullptr, GL_STREAM_DRAW);
    if (bytes) glBufferSubData(target, 0, static_cast<GLsizeiptr>(bytes), data.data());
}

} // namespace

struct GlRenderer::Impl {
    // The mesh program's variants, by flat faces * 4 + textured * 2 + cut (gl_shaders.h); mesh is
    // the one in use.
    std::array<std::unique_ptr<Program>, 8> meshPrograms;
    Program* mesh = nullptr; // null after another program was put in use
    std::unique_ptr<Program> shadow, particle, occluder;
    std::array<std::unique_ptr<Program>, 6> uiPrograms;      // by uiProgramIndex
    std::array<std::unique_ptr<Program>, 2> composePrograms; // plain, edge filter

    // The scene's offscreen picture, when it is drawn smaller or filtered (see setSceneScale).
    GLuint sceneFbo = 0, sceneColor = 0, sceneDepth = 0, composeVao = 0;
    glm::ivec2 sceneSize{0};
    float sceneScale = 1.0f;
    bool edgeFilter = false;
    bool sceneTargetFailed = false;
    std::array<GpuMesh, gl::kDetailLevels * gl::kMeshCount> meshes{}; // each mesh, then each coarser level
    GLuint instanceBuffer = 0, cornerBuffer = 0, octagonBuffer = 0, shadowBuffer = 0, particleBuffer = 0, uiBuffer = 0;
    GLuint shadowVao = 0, particleVao = 0, uiVao = 0, occluderBuffer = 0, occluderVao = 0;
    std::size_t instanceCapacity = 0, shadowCapacity = 0, particleCapacity = 0, uiCapacity = 0, occluderCapacity = 0;
    std::unique_ptr<gl::TextureCache> textures;
    std::unique_ptr<gl::TextCache> text;

    // Per-frame scratch, kept to avoid reallocating.
    std::vector<Instance> instances;
    std::vector<std::size_t> instanceItem; // the item each instance draws
    std::vector<Group> groups;
    std::vector<std::size_t> order;
    std::vector<std::size_t> groupOrder;
    std::vector<float> depth;
    std::vector<float> opaqueOrder;   // what orders opaque items inside a run: depth, for planes their height above
    std::vector<glm::vec4> screenBox; // per transparent item in order: its extent in x/z, y/z (min xy, max xy)
    std::vector<int> batchOf;         // per transparent item in order: its draw call
    std::vector<std::size_t> itemBatchOrder, reordered;
    std::vector<std::size_t> batchLast; // per draw call: the order index of its last item
    std::vector<GLuint> itemTexture;
    std::vector<char> itemMirrored;
    std::vector<std::uint8_t> itemDetail;
    std::vector<ShadowInstance> shadows;
    std::vector<ParticleInstance> particles;
    std::vector<UiVertex> uiVertices, uiBatched; // in the order pushed; by batch
    std::vector<UiQuad> uiQuads;
    std::vector<UiBatch> uiBatches;
    float uiScale = 1.0f;             // drawable pixels per canvas pixel
    std::vector<glm::vec2> occluders; // triangles in canvas pixels

    FrameStats stats;
    // This frame's backdrop: full-screen flat layers at the bottom of the UI, folded into the scene
    // (rgb: their colour times alpha, sRGB; a: what of the scene shows through; see foldBackdrop).
    glm::vec4 tint{0.0f, 0.0f, 0.0f, 1.0f};
    std::size_t foldedUi = 0; // UI entries the backdrop stands for, not drawn again
    glm::ivec2 lastDrawable{0};
    bool reportedGlError = false;

    ~Impl();
    bool init(const std::string& assetDir, std::string* error);
    std::vector<glm::vec4> itemUv;
    std::vector<std::uint8_t> visible;

    // Per-pass timing (setPassTiming): the GPU is waited for at the end of every pass; else only
    // the calling thread's time is taken (FrameStats::callMs).
    bool timePasses = false;
    std::chrono::steady_clock::time_point passStart;
    // Fragment counting (setFragmentCounting): two sample queries per opaque item.
    bool countFragments = false;
    std::vector<GLuint> queries;

    struct SceneView {
        glm::mat4 viewProj, cameraToWorld;
        glm::vec3 eye, fogColor;
        glm::vec2 fog;
    };
    SceneView sceneView(const RenderList& list, const ViewportRect& vp) const;
    void drawScene(const RenderList& list, const ViewportRect& vp, float insetPixels);
    void drawOccluders(const RenderList& list, const ViewportRect& vp, float insetPixels);
    void cullItems(const std::vector<DrawItem>& items, const glm::mat4& viewProj);
    std::size_t sortItems(const std::vector<DrawItem>& items, const glm::mat4& view, float pixelsPerUnit);
    void appendGroups(const std::vector<DrawItem>& items, std::size_t begin, std::size_t end);
    void batchTransparent(const std::vector<DrawItem>& items, const glm::mat4& view, std::size_t begin);
    void setMeshUniforms(const RenderList& list, const SceneView& v);
    void setAlphaCut(float cut);
    void drawOpaque(std::size_t opaqueGroups);
    void sortOpaqueGroups(std::size_t opaqueGroups); // into groupOrder, with the pass's GL state
    std::size_t opaqueGroupCount = 0;
    void drawShadows(const std::vector<DrawItem>& items, const SceneView& v);
    void drawTransparent(std::size_t opaqueGroups);
    void drawParticles(const std::vector<Particle>& particles, const SceneView& v);
    void endPass(RenderPass pass);
    bool ensureSceneTarget(glm::ivec2 size);
    void releaseSceneTarget();
    bool drawSceneOffscreen(const RenderList& list, const ViewportRect& vp, int glY);
    GLuint itemTextureOf(const DrawItem& item, glm::vec4& uv);
    void drawGroup(const Group& g, bool cut) { drawInstances(g, cut, g.first, g.count); }
    void drawInstances(const Group& g, bool cut, int first, int count);
    void countOpaqueFragments(const std::vector<DrawItem>& items, const ViewportRect& vp);
    void foldBackdrop(const RenderList& list);
    void setTint(glm::vec4 t);
    void drawUi(const RenderList& list, const ViewportRect& vp);
    void pushUiQuad(glm::vec2 min, glm::vec2 max, glm::vec4 color, float radius, UiMode mode, GLuint texture,
                    glm::vec4 outline = glm::vec4(0.0f));
    void pushUiPiece(glm::vec2 min, glm::vec2 max, glm::vec2 centre, glm::vec3 shape, glm::vec4 color, UiMode mode,
                     GLuint texture, glm::vec4 outline, bool round);
    void checkErrors();
};

bool GlRenderer::Impl::init(const std::string& assetDir, std::string* error) {
    namespace s = gl::shaders;
    for (int v = 0; v < 8; ++v) {
        const std::string vertex = s::meshVertex(v & 4, v & 2);
        const std::string fragment = s::meshFragment(v & 4, v & 2, v & 1);
        if (!(meshPrograms[static_cast<std::size_t>(v)] =
                  Program::build("mesh", vertex.c_str(), fragment.c_str(), error)))
            return false;
    }
    for (int edge = 0; edge < 2; ++edge) {
        const std::string fragment = s::composeFragment(edge != 0);
        if (!(composePrograms[static_cast<std::size_t>(edge)] =
                  Program::build("compose", s::kComposeVertex, fragment.c_str(), error)))
            return false;
    }
    if (!(shadow = Program::build("shadow", s::kShadowVertex, s::kShadowFragment, error))) return false;
    if (!(particle = Program::build("particle", s::kParticleVertex, s::kParticleFragment, error))) return false;
    if (!(occluder = Program::build("occluder", s::kOccluderVertex, s::kOccluderFragment, error))) return false;
    for (int v = 0; v < 6; ++v) {
        const std::string fragment = s::uiFragment(v / 2, v & 1);
        if (!(uiPrograms[static_cast<std::size_t>(v)] = Program::build("ui", s::kUiVertex, fragment.c_str(), error)))
            return false;
    }

    glGenBuffers(1, &instanceBuffer);
    glGenBuffers(1, &cornerBuffer);
    glGenBuffers(1, &octagonBuffer);
    glGenBuffers(1, &shadowBuffer);
    glGenBuffers(1, &particleBuffer);
    glGenBuffers(1, &uiBuffer);
    glGenBuffers(1, &occluderBuffer);

    for (std::size_t i = 0; i < meshes.size(); ++i) {
        meshes[i] =
            gl::uploadMesh(gl::buildMesh(static_cast<Mesh>(i % gl::kMeshCount), static_cast<int>(i / gl::kMeshCount)));
        glBindVertexArray(meshes[i].vao);
        for (GLuint a = 3; a <= 11; ++a) {
            glEnableVertexAttribArray(a);
            glVertexAttribDivisor(a, 1);
        }
    }

    const float corners[8] = {-1, -1, 1, -1, -1, 1, 1, 1}; // a triangle strip
    glBindBuffer(GL_ARRAY_BUFFER, cornerBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
    // Particles are round: an octagon around the unit circle leaves out a sixth of the square's
    // pixels, which would shade to nothing. (Shadow blobs keep the square: they lie so close to
    // the ground that cutting them otherwise would change which of their pixels pass the depth
    // test.)
    glBindBuffer(GL_ARRAY_BUFFER, octagonBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(float) * 2 * kOctagonCorners, octagonStrip().data(), GL_STATIC_DRAW);

    glGenVertexArrays(1, &shadowVao);
    glBindVertexArray(shadowVao);
    glBindBuffer(GL_ARRAY_BUFFER, cornerBuffer);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, shadowBuffer);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(ShadowInstance),
                          reinterpret_cast<void*>(offsetof(ShadowInstance, blob)));
    glVertexAttribDivisor(1, 1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, sizeof(ShadowInstance),
                          reinterpret_cast<void*>(offsetof(ShadowInstance, opacity)));
    glVertexAttribDivisor(2, 1);

    glGenVertexArrays(1, &particleVao);
    glBindVertexArray(particleVao);
    glBindBuffer(GL_ARRAY_BUFFER, octagonBuffer);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, particleBuffer);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(ParticleInstance),
                          reinterpret_cast<void*>(offsetof(ParticleInstance, positionSize)));
    glVertexAttribDivisor(1, 1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(ParticleInstance),
                          reinterpret_cast<void*>(offsetof(ParticleInstance, color)));
    glVertexAttribDivisor(2, 1);

    glGenVertexArrays(1, &composeVao);
    glBindVertexArray(composeVao);
    glBindBuffer(GL_ARRAY_BUFFER, cornerBuffer);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);

    glGenVertexArrays(1, &occluderVao);
    glBindVertexArray(occluderVao);
    glBindBuffer(GL_ARRAY_BUFFER, occluderBuffer);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);

    glGenVertexArrays(1, &uiVao);
    glBindVertexArray(uiVao);
    glBindBuffer(GL_ARRAY_BUFFER, uiBuffer);
    const auto stride = static_cast<GLsizei>(sizeof(UiVertex));
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(UiVertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(UiVertex, uv)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(UiVertex, color)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(UiVertex, local)));
    glEnableVertexAttribArray(4);
    glVertexAttribPointer(4, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(UiVertex, shape)));
    glEnableVertexAttribArray(5);
    glVertexAttribPointer(5, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(UiVertex, outline)));
    glBindVertexArray(0);

    for (Program* p : {meshPrograms[2].get(), meshPrograms[3].get(), meshPrograms[6].get(), meshPrograms[7].get(),
                       uiPrograms[2].get(), uiPrograms[3].get(), uiPrograms[4].get(), uiPrograms[5].get(),
                       composePrograms[0].get(), composePrograms[1].get()}) {
        p->use();
        glUniform1i(p->uniform("uTexture"), 0);
    }
    textures = std::make_unique<gl::TextureCache>(assetDir);
    text = std::make_unique<gl::TextCache>(assetDir);
    checkErrors();
    return true;
}

GlRenderer::Impl::~Impl() {
    for (auto& m : meshes)
        if (m.vao) gl::destroyMesh(m);
    for (GLuint* b :
         {&instanceBuffer, &cornerBuffer, &octagonBuffer, &shadowBuffer, &particleBuffer, &uiBuffer, &occluderBuffer})
        if (*b) glDeleteBuffers(1, b);
    for (GLuint* v : {&shadowVao, &particleVao, &uiVao, &composeVao, &occluderVao})
        if (*v) glDeleteVertexArrays(1, v);
    releaseSceneTarget();
    if (!queries.empty()) glDeleteQueries(static_cast<GLsizei>(queries.size()), queries.data());
}

// The coarsest level of a round mesh whose outline stays within a pixel of the round one's at the
// item's radius on screen (gl_meshes.h); 0 for the other meshes and for items around the eye.
std::uint8_t detailOnScreen(const DrawItem& item, float depth, float pixelsPerUnit) {
    if (!gl::isRound(item.mesh)) return 0;
    const glm::mat3 m(item.world);
    float radius = std::max(glm::length(m[0]), glm::length(m[2])) * 0.5f;
    if (item.mesh == Mesh::Sphere) radius = std::max(radius, glm::length(m[1]) * 0.5f);
    if (depth <= radius) return 0;
    const float pixels = radius * pixelsPerUnit / depth;
    int level = 0;
    while (level + 1 < gl::kDetailLevels && pixels < gl::kDetailBelowPixels[static_cast<std::size_t>(level + 1)])
        ++level;
    return static_cast<std::uint8_t>(level);
}

void GlRenderer::Impl::checkErrors() {
    const GLenum e = glGetError();
    if (e != GL_NO_ERROR && !reportedGlError) {
        reportedGlError = true;
        log().writef("renderer: GL error 0x{:04x}", static_cast<unsigned>(e));
    }
}

void GlRenderer::Impl::drawInstances(const Group& g, bool cut, int first, int count) {
    const bool flatFaces = g.mesh == Mesh::Cube || g.mesh == Mesh::Plane || g.mesh == Mesh::Quad;
    Program* p = meshPrograms[(flatFaces ? 4 : 0) + (g.texture ? 2 : 0) + (cut ? 1 : 0)].get();
    if (p != mesh) {
        mesh = p;
        mesh->use();
    }
    const GpuMesh& m = meshes[static_cast<std::size_t>(g.mesh) + g.detail * gl::kMeshCount];
    glBindVertexArray(m.vao);
    glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
    setInstanceAttributes(static_cast<std::size_t>(first));
    glBindTexture(GL_TEXTURE_2D, g.texture);
    // Our meshes face outwards with counter-clockwise winding in a right-handed frame; the
    // z flip into GL's frame mirrors that, and a mirrored item mirrors it back.
    glFrontFace(g.mirrored ? GL_CCW : GL_CW);
    glDrawElementsInstanced(GL_TRIANGLES, m.indexCount, GL_UNSIGNED_SHORT, nullptr, count);
    ++stats.drawCalls;
}

GLuint GlRenderer::Impl::itemTextureOf(const DrawItem& item, glm::vec4& uv) {
    uv = glm::vec4(item.textureOffset, item.textureScale);
    if (item.texture.rfind(kWorldTextPrefix, 0) == 0) {
        // Signs in the world wear a rendered word: white in the display face, tinted by the colour,
        // fitted into the item keeping the word's proportions (the margin is clear texture edge).
        const gl::TextTexture* t = text->get(FontFace::Display, kWorldTextPixels, TextAlign::Center,
                                             item.texture.substr(kWorldTextPrefix.size()));
        if (!t || t->size.x <= 0 || t->size.y <= 0) return 0;
        const float w = glm::length(glm::vec3(item.world[0])), h = glm::length(glm::vec3(item.world[1]));
        const float itemAspect = h > 0.0f ? w / h : 1.0f;
        const float textAspect = static_cast<float>(t->size.x) / static_cast<float>(t->size.y);
        glm::vec2 scale(1.0f);
        if (itemAspect > textAspect)
            scale.x = itemAspect / textAspect;
        else
            scale.y = textAspect / itemAspect;
        uv = glm::vec4(-(scale.x - 1.0f) * 0.5f, -(scale.y - 1.0f) * 0.5f, scale.x, scale.y);
        return t->texture;
    }
    return textures->get(item.texture);
}

GlRenderer::Impl::SceneView GlRenderer::Impl::sceneView(const RenderList& list, const ViewportRect& vp) const {
    const CameraView& cam = list.camera;
    const float aspect = static_cast<float>(vp.width) / static_cast<float>(vp.height);
    SceneView v;
    // glm builds a right-handed projection looking down -z; our camera looks down +z.
    const glm::mat4 projection = glm::perspective(glm::radians(cam.fovYDegrees), aspect, cam.nearPlane, cam.farPlane) *
                                 glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 1.0f, -1.0f));
    v.viewProj = projection * cam.view;
    v.cameraToWorld = glm::inverse(cam.view);
    v.eye = glm::vec3(v.cameraToWorld[3]);
    v.fogColor = toLinear(glm::vec3(cam.clearColor));
    // The fog's ramp from fogStart to fogEnd as d * fog.x + fog.y (clamped to 0..1 in the shaders).
    const float span = std::max(cam.fogEnd, cam.fogStart + 1e-3f) - cam.fogStart;
    v.fog = glm::vec2(1.0f / span, -cam.fogStart / span);
    return v;
}

// Items whose bounding sphere lies wholly outside the view are left out (a level holds thousands
// of meshes, a phone screen shows a few hundred; on a software rasteriser their vertices are most
// of the cost). Their shadows go with them.
void GlRenderer::Impl::cullItems(const std::vector<DrawItem>& items, const glm::mat4& viewProj) {
    glm::vec4 planes[6];
    const glm::mat4 m = glm::transpose(viewProj);
    planes[0] = m[3] + m[0];
    planes[1] = m[3] - m[0];
    planes[2] = m[3] + m[1];
    planes[3] = m[3] - m[1];
    planes[4] = m[3] + m[2];
    planes[5] = m[3] - m[2];
    for (glm::vec4& pl : planes)
        pl /= glm::length(glm::vec3(pl));
    order.clear();
    visible.assign(items.size(), 0);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const glm::mat4& w = items[i].world;
        const glm::vec3 h = gl::meshHalfExtent(items[i].mesh);
        const glm::vec3 c(w[3]);
        const float r = glm::length(glm::vec3(w[0]) * h.x) + glm::length(glm::vec3(w[1]) * h.y) +
                        glm::length(glm::vec3(w[2]) * h.z);
        // Bit 1: the item itself may show; bit 2: its blob shadow (wider than the item) may.
        std::uint8_t v = 3;
        const float rs = r * 1.8f + 0.5f;
        for (const glm::vec4& pl : planes) {
            const float d = glm::dot(glm::vec3(pl), c) + pl.w;
            if (d < -r) v &= 2;
            if (d < -rs) v = 0;
            if (!v) break;
        }
        visible[i] = v;
        if (v & 1) order.push_back(i);
    }
}

// Opaque items sorted into runs of one mesh, texture and handedness; transparent ones back to
// front. Returns where the transparent ones start in order.
std::size_t GlRenderer::Impl::sortItems(const std::vector<DrawItem>& items, const glm::mat4& view,
                                        float pixelsPerUnit) {
    itemDetail.resize(items.size());
    depth.resize(items.size());
    itemTexture.resize(items.size());
    itemUv.resize(items.size());
    itemMirrored.resize(items.size());
    opaqueOrder.resize(items.size());
    const glm::vec3 eye(glm::inverse(view)[3]);
    // Every item's image is looked up, in view or not, so that images load on the first frame
    // instead of when their item comes into view mid-run.
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!items[i].texture.empty() && !(visible[i] & 1)) itemTextureOf(items[i], itemUv[i]);
    for (const std::size_t i : order) {
        depth[i] = (view * items[i].world[3]).z;
        opaqueOrder[i] = depth[i];
        if (items[i].mesh == Mesh::Plane) {
            // Ground planes overlap (a wide one under narrower ones a little above it): by their
            // centres a far-reaching plane under the others may come first and be shaded where they
            // cover it. Of two parallel planes the one nearer the eye along their normal is in
            // front wherever both show, whatever their size.
            const glm::vec3 n = glm::transpose(glm::inverse(glm::mat3(items[i].world))) * glm::vec3(0.0f, 1.0f, 0.0f);
            const float len = glm::length(n);
            if (len > 0.0f) opaqueOrder[i] = std::abs(glm::dot(eye - glm::vec3(items[i].world[3]), n / len));
        }
        itemTexture[i] = itemTextureOf(items[i], itemUv[i]);
        itemMirrored[i] = glm::determinant(glm::mat3(items[i].world)) < 0.0f;
        itemDetail[i] = detailOnScreen(items[i], depth[i], pixelsPerUnit);
    }
    const auto firstTransparent =
        std::stable_partition(order.begin(), order.end(), [&](std::size_t i) { return items[i].color.a >= 1.0f; });
    // Near to far inside a run, so what a near item hides is rejected before it is shaded.
    std::sort(order.begin(), firstTransparent, [&](std::size_t a, std::size_t b) {
        return std::tuple(items[a].mesh, itemDetail[a], itemTexture[a], itemMirrored[a], opaqueOrder[a]) <
               std::tuple(items[b].mesh, itemDetail[b], itemTexture[b], itemMirrored[b], opaqueOrder[b]);
    });
    std::stable_sort(firstTransparent, order.end(), [&](std::size_t a, std::size_t b) { return depth[a] > depth[b]; });
    return static_cast<std::size_t>(firstTransparent - order.begin());
}

// Transparent items must blend back to front only where they cover the same pixels. Each one
// joins the latest draw call of its kind (mesh, texture, handedness) when nothing drawn after that
// call may cover the same part of the screen; then the calls are laid out one after the other.
// Jewels in a chain, a mix of shapes, thus take a call per shape instead of one per jewel.
void GlRenderer::Impl::batchTransparent(const std::vector<DrawItem>& items, const glm::mat4& view, std::size_t begin) {
    const std::size_t n = order.size() - begin;
    constexpr std::size_t kMaxBatched = 512; // the search is quadratic; beyond this, runs as they come
    if (n < 2 || n > kMaxBatched) return;
    screenBox.resize(n);
    batchOf.assign(n, -1);
    batchLast.clear();
    auto sameKind = [&](std::size_t a, std::size_t b) {
        return items[a].mesh == items[b].mesh && itemDetail[a] == itemDetail[b] && itemTexture[a] == itemTexture[b] &&
               itemMirrored[a] == itemMirrored[b];
    };
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = order[begin + k];
        const glm::mat4& w = items[i].world;
        const glm::vec3 h = gl::meshHalfExtent(items[i].mesh);
        // The farthest corner of the mesh's box: a sphere round all of it, for any transform.
        const glm::vec3 a(w[0] * h.x), b(w[1] * h.y), e(w[2] * h.z);
        const float r = std::sqrt(std::max({glm::dot(a + b + e, a + b + e), glm::dot(a + b - e, a + b - e),
                                            glm::dot(a - b + e, a - b + e), glm::dot(a - b - e, a - b - e)}));
        const glm::vec3 c(view * w[3]);
        const float nearZ = c.z - r;
        if (nearZ <= 1e-3f) {
            screenBox[k] = glm::vec4(-1e30f, -1e30f, 1e30f, 1e30f); // around the eye: may cover anything
        } else {
            // x / z over the sphere's box: extremes at its nearest or farthest depth.
            const float farZ = c.z + r;
            const glm::vec2 lo(c.x - r, c.y - r), hi(c.x + r, c.y + r);
            screenBox[k] = glm::vec4(glm::min(lo / nearZ, lo / farZ), glm::max(hi / nearZ, hi / farZ));
        }
        // The latest call of this kind, if nothing after it overlaps.
        int join = -1;
        for (int b = static_cast<int>(batchLast.size()) - 1; b >= 0; --b)
            if (sameKind(order[begin + batchLast[static_cast<std::size_t>(b)]], i)) {
                join = b;
                break;
            }
        if (join >= 0) {
            const glm::vec4& a = screenBox[k];
            for (std::size_t j = 0; j < k && join >= 0; ++j) {
                const glm::vec4& o = screenBox[j];
                if (batchOf[j] > join && a.x < o.z && o.x < a.z && a.y < o.w && o.y < a.w) join = -1;
            }
        }
        if (join < 0) {
            join = static_cast<int>(batchLast.size());
            batchLast.push_back(k);
        }
        batchOf[k] = join;
        batchLast[static_cast<std::size_t>(join)] = k;
    }
    // Calls in the order they were opened, each call's items back to front.
    itemBatchOrder.resize(n);
    std::iota(itemBatchOrder.begin(), itemBatchOrder.end(), std::size_t{0});
    std::stable_sort(itemBatchOrder.begin(), itemBatchOrder.end(),
                     [&](std::size_t a, std::size_t b) { return batchOf[a] < batchOf[b]; });
    reordered.resize(n);
    for (std::size_t k = 0; k < n; ++k)
        reordered[k] = order[begin + itemBatchOrder[k]];
    std::copy(reordered.begin(), reordered.end(), order.begin() + static_cast<std::ptrdiff_t>(begin));
}

// Consecutive items of one mesh, texture and handedness share a draw call.
void GlRenderer::Impl::appendGroups(const std::vector<DrawItem>& items, std::size_t begin, std::size_t end) {
    const std::size_t firstGroup = groups.size();
    for (std::size_t k = begin; k < end; ++k) {
        const std::size_t i = order[k];
        const DrawItem& item = items[i];
        const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(item.world)));
        instanceItem.push_back(i);
        instances.push_back({item.world, toLinear(item.color), itemUv[i],
                             glm::vec4(normalMatrix[0], item.unlit ? 1.0f : 0.0f), glm::vec4(normalMatrix[1], 0.0f),
                             glm::vec4(normalMatrix[2], 0.0f)});
        Group* last = groups.size() > firstGroup ? &groups.back() : nullptr;
        if (last && last->mesh == item.mesh && last->detail == itemDetail[i] && last->texture == itemTexture[i] &&
            last->mirrored == (itemMirrored[i] != 0))
            ++last->count;
        else
            groups.push_back({item.mesh, itemDetail[i], itemTexture[i], itemMirrored[i] != 0,
                              static_cast<int>(instances.size() - 1), 1, depth[i]});
    }
}

void GlRenderer::Impl::setMeshUniforms(const RenderList& list, const SceneView& v) {
    const glm::vec3 toLight =
        glm::length(list.lightDirection) > 0.0f ? -glm::normalize(list.lightDirection) : glm::vec3(0.0f, 1.0f, 0.0f);
    for (const auto& p : meshPrograms) {
        p->use();
        glUniformMatrix4fv(p->uniform("uViewProj"), 1, GL_FALSE, glm::value_ptr(v.viewProj));
        glUniform3fv(p->uniform("uEye"), 1, glm::value_ptr(v.eye));
        glUniform3fv(p->uniform("uToLight"), 1, glm::value_ptr(toLight));
        glUniform3fv(p->uniform("uLightColor"), 1, glm::value_ptr(list.lightColor));
        glUniform3fv(p->uniform("uAmbient"), 1, glm::value_ptr(list.ambient));
        glUniform3fv(p->uniform("uFogColor"), 1, glm::value_ptr(v.fogColor));
        glUniform2fv(p->uniform("uFog"), 1, glm::value_ptr(v.fog));
    }
    mesh = nullptr; // the next drawGroup binds its own
    glActiveTexture(GL_TEXTURE0);
}

void GlRenderer::Impl::setAlphaCut(float cut) {
    for (int v : {1, 3, 5, 7}) {
        meshPrograms[static_cast<std::size_t>(v)]->use();
        glUniform1f(meshPrograms[static_cast<std::size_t>(v)]->uniform("uAlphaCut"), cut);
    }
    mesh = nullptr;
}

void GlRenderer::Impl::drawOpaque(std::size_t opaqueGroups) {
    sortOpaqueGroups(opaqueGroups);
    for (std::size_t g : groupOrder)
        drawGroup(groups[g], groups[g].texture != 0); // only images have holes to cut
}

// What an item counts as in FragmentCounts.
DrawKind drawKindOf(const DrawItem& item) {
    if (item.mesh == Mesh::Plane) return DrawKind::Ground;
    const glm::vec3 h = gl::meshHalfExtent(item.mesh);
    const glm::mat3 m(item.world);
    const glm::vec3 extent = glm::abs(m[0]) * h.x + glm::abs(m[1]) * h.y + glm::abs(m[2]) * h.z;
    if (item.world[3].y + extent.y <= 0.02f) return DrawKind::OnGround;
    if (std::max({extent.x, extent.y, extent.z}) >= 1.0f) return DrawKind::Large;
    const bool round = item.mesh == Mesh::Sphere || item.mesh == Mesh::Capsule || item.mesh == Mesh::Cylinder;
    return round ? DrawKind::SmallRound : DrawKind::SmallBox;
}

// The opaque pass item by item in the same order, each with a query of the samples that pass the
// depth test; before that each without the depth test, for the area it covers. The picture and
// the depth buffer come out as drawOpaque leaves them.
void GlRenderer::Impl::countOpaqueFragments(const std::vector<DrawItem>& items, const ViewportRect& vp) {
    FragmentCounts& out = stats.fragments;
    out = {};
    out.pixels = static_cast<std::uint64_t>(vp.width) * static_cast<std::uint64_t>(vp.height);
#ifdef GL_SAMPLES_PASSED
    sortOpaqueGroups(opaqueGroupCount);
    std::size_t n = 0;
    for (std::size_t g : groupOrder)
        n += static_cast<std::size_t>(groups[g].count);
    if (queries.size() < 2 * n) {
        const std::size_t had = queries.size();
        queries.resize(2 * n);
        glGenQueries(static_cast<GLsizei>(2 * n - had), queries.data() + had);
    }
    auto drawEach = [&](std::size_t queryBase) {
        std::size_t q = queryBase;
        for (std::size_t g : groupOrder)
            for (int k = 0; k < groups[g].count; ++k) {
                glBeginQuery(GL_SAMPLES_PASSED, queries[q++]);
                drawInstances(groups[g], groups[g].texture != 0, groups[g].first + k, 1);
                glEndQuery(GL_SAMPLES_PASSED);
                // One query in flight at a time: llvmpipe miscounts queries that straddle its
                // flushes (a small far item got a fifth of the screen).
                glFinish();
            }
    };
    // The area first, drawn over the cleared picture and cleared away again (a draw that writes
    // nothing may be skipped by the GL, uncounted); the occluders' depth stays.
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_FALSE);
    drawEach(n);
    glClear(GL_COLOR_BUFFER_BIT);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    drawEach(0);
    std::size_t q = 0;
    for (std::size_t g : groupOrder)
        for (int k = 0; k < groups[g].count; ++k, ++q) {
            const auto kind = static_cast<std::size_t>(
                drawKindOf(items[instanceItem[static_cast<std::size_t>(groups[g].first + k)]]));
            GLuint shaded = 0, rasterised = 0;
            glGetQueryObjectuiv(queries[q], GL_QUERY_RESULT, &shaded);
            glGetQueryObjectuiv(queries[n + q], GL_QUERY_RESULT, &rasterised);
            out.shaded[kind] += shaded;
            out.rasterised[kind] += rasterised;
            ++out.items[kind];
            out.triangles[kind] += static_cast<std::uint64_t>(
                meshes[static_cast<std::size_t>(groups[g].mesh) + groups[g].detail * gl::kMeshCount].indexCount / 3);
        }
    out.counted = true;
#else
    (void)items;
    sortOpaqueGroups(opaqueGroupCount);
    for (std::size_t g : groupOrder)
        drawGroup(groups[g], groups[g].texture != 0);
#endif
}

void GlRenderer::Impl::sortOpaqueGroups(std::size_t opaqueGroups) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    setAlphaCut(0.5f); // cut-out textures on opaque items
    // Runs with a near item first, ground planes (under everything) last.
    groupOrder.resize(opaqueGroups);
    std::iota(groupOrder.begin(), groupOrder.end(), std::size_t{0});
    std::stable_sort(groupOrder.begin(), groupOrder.end(), [&](std::size_t a, std::size_t b) {
        return std::pair(groups[a].mesh == Mesh::Plane, groups[a].nearest) <
               std::pair(groups[b].mesh == Mesh::Plane, groups[b].nearest);
    });
}

// Blob shadows under everything that asks for one.
void GlRenderer::Impl::drawShadows(const std::vector<DrawItem>& items, const SceneView& v) {
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    shadows.clear();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const DrawItem& item = items[i];
        if (!(visible[i] & 2)) continue;
        if (!item.castsShadow || item.mesh == Mesh::Plane) continue;
        const glm::vec3 h = gl::meshHalfExtent(item.mesh);
        const glm::mat3 m(item.world);
        const glm::vec3 extent = glm::abs(m[0]) * h.x + glm::abs(m[1]) * h.y + glm::abs(m[2]) * h.z;
        const glm::vec3 centre(item.world[3]);
        if (centre.y + extent.y <= 0.02f) continue; // lies on the ground or below: it is the ground
        const float height = std::max(centre.y - extent.y, 0.0f);
        const float fade = 1.0f - height / kShadowFadeHeight;
        if (fade <= 0.0f) continue;
        const float spread = 1.45f + 0.08f * height;
        shadows.push_back({glm::vec4(centre.x, centre.z, extent.x * spread, extent.z * spread),
                           kShadowOpacity * fade * std::min(item.color.a, 1.0f)});
    }
    if (shadows.empty()) return;
    upload(shadowBuffer, GL_ARRAY_BUFFER, shadows, shadowCapacity);
    shadow->use();
    glUniformMatrix4fv(shadow->uniform("uViewProj"), 1, GL_FALSE, glm::value_ptr(v.viewProj));
    glUniform3fv(shadow->uniform("uShadowColor"), 1, glm::value_ptr(kShadowColor));
    glDisable(GL_CULL_FACE);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(-1.0f, -4.0f);
    glBindVertexArray(shadowVao);
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(shadows.size()));
    ++stats.drawCalls;
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDepthFunc(GL_LESS);
}

// Transparent, already back to front. Only images have texels to cut: an item without one is
// drawn without the discard, so its pixels behind opaque ones are rejected by the depth test
// before they are shaded (nothing writes depth here, so an all but invisible item of alpha under
// the cut adds less than a step of 255 where it would have been cut).
void GlRenderer::Impl::drawTransparent(std::size_t opaqueGroups) {
    if (opaqueGroups >= groups.size()) return;
    glEnable(GL_CULL_FACE);
    setAlphaCut(0.004f);
    for (std::size_t g = opaqueGroups; g < groups.size(); ++g)
        drawGroup(groups[g], groups[g].texture != 0);
}

// Particles over everything, unsorted: they are small, soft and short-lived.
void GlRenderer::Impl::drawParticles(const std::vector<Particle>& list, const SceneView& v) {
    if (list.empty()) return;
    particles.clear();
    for (const Particle& p : list)
        particles.push_back({glm::vec4(p.position, p.size), toLinear(p.color)});
    upload(particleBuffer, GL_ARRAY_BUFFER, particles, particleCapacity);
    particle->use();
    glUniformMatrix4fv(particle->uniform("uViewProj"), 1, GL_FALSE, glm::value_ptr(v.viewProj));
    glUniform3fv(particle->uniform("uEye"), 1, glm::value_ptr(v.eye));
    glUniform3fv(particle->uniform("uCameraRight"), 1, glm::value_ptr(glm::vec3(v.cameraToWorld[0])));
    glUniform3fv(particle->uniform("uCameraUp"), 1, glm::value_ptr(glm::vec3(v.cameraToWorld[1])));
    glUniform3fv(particle->uniform("uFogColor"), 1, glm::value_ptr(v.fogColor));
    glUniform2fv(particle->uniform("uFog"), 1, glm::value_ptr(v.fog));
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glBindVertexArray(particleVao);
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, kOctagonCorners, static_cast<GLsizei>(particles.size()));
    ++stats.drawCalls;
}

void GlRenderer::Impl::endPass(RenderPass pass) {
    if (timePasses) glFinish();
    const auto now = std::chrono::steady_clock::now();
    auto& ms = timePasses ? stats.passMs : stats.callMs;
    ms[static_cast<std::size_t>(pass)] += std::chrono::duration<double, std::milli>(now - passStart).count();
    passStart = now;
}

void GlRenderer::Impl::releaseSceneTarget() {
    if (sceneFbo) glDeleteFramebuffers(1, &sceneFbo);
    if (sceneColor) glDeleteTextures(1, &sceneColor);
    if (sceneDepth) glDeleteRenderbuffers(1, &sceneDepth);
    sceneFbo = sceneColor = sceneDepth = 0;
    sceneSize = glm::ivec2(0);
}

bool GlRenderer::Impl::ensureSceneTarget(glm::ivec2 size) {
    if (sceneFbo && sceneSize == size) return true;
    releaseSceneTarget();
    glGenTextures(1, &sceneColor);
    glBindTexture(GL_TEXTURE_2D, sceneColor);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.x, size.y, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenRenderbuffers(1, &sceneDepth);
    glBindRenderbuffer(GL_RENDERBUFFER, sceneDepth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, size.x, size.y);
    glGenFramebuffers(1, &sceneFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, sceneFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, sceneColor, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, sceneDepth);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
        // Drawn straight to the screen from now on; the picture stays right, only the saving goes.
        log().writef("renderer: no offscreen scene target of {}x{}; drawing the scene at full size", size.x, size.y);
        releaseSceneTarget();
        sceneTargetFailed = true;
        return false;
    }
    sceneSize = size;
    return true;
}

// The scene into its offscreen picture at sceneScale of the viewport, then onto the viewport
// (scaled up, edge-filtered when asked). False when there is no offscreen target: nothing drawn.
bool GlRenderer::Impl::drawSceneOffscreen(const RenderList& list, const ViewportRect& vp, int glY) {
    const glm::ivec2 size =
        glm::max(glm::ivec2(glm::round(glm::vec2(vp.width, vp.height) * sceneScale)), glm::ivec2(1));
    if (sceneTargetFailed || !ensureSceneTarget(size)) return false;
    glBindFramebuffer(GL_FRAMEBUFFER, sceneFbo);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, size.x, size.y);
    const glm::vec4& c = list.camera.clearColor;
    glClearColor(c.r, c.g, c.b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    endPass(RenderPass::Clear);
    setTint(glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));                // the compose pass tints
    drawScene(list, ViewportRect{0, 0, size.x, size.y}, 2.0f); // a pixel more for the smooth scaling up

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(vp.x, glY, vp.width, vp.height);
    glScissor(vp.x, glY, vp.width, vp.height);
    glEnable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    const Program& p = *composePrograms[edgeFilter ? 1 : 0];
    p.use();
    glUniform4fv(p.uniform("uTint"), 1, glm::value_ptr(tint));
    glUniform2f(p.uniform("uTexel"), 1.0f / static_cast<float>(size.x), 1.0f / static_cast<float>(size.y));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, sceneColor);
    glBindVertexArray(composeVao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    ++stats.drawCalls;
    endPass(RenderPass::Compose);
    return true;
}

// Every flat, opaque UI rectangle hides the scene under it; its middle (inset by the rounded
// corners and insetPixels of the scene's picture, where its edge is smoothed) is laid into the
// depth buffer nearer than anything, so the scene's passes reject those pixels before shading.
void GlRenderer::Impl::drawOccluders(const RenderList& list, const ViewportRect& vp, float insetPixels) {
    occluders.clear();
    const float scale = static_cast<float>(vp.width) / list.canvasSize.x; // scene pixels per canvas pixel
    const float inset = insetPixels / scale;
    const float minSide = 16.0f / scale; // smaller ones save less than they cost
    auto add = [&](glm::vec2 a, glm::vec2 b) {
        if (b.x - a.x < minSide || b.y - a.y < minSide) return;
        for (const glm::vec2 c : {a, glm::vec2(b.x, a.y), b, a, b, glm::vec2(a.x, b.y)})
            occluders.push_back(c);
    };
    for (std::size_t k = foldedUi; k < list.ui.size(); ++k) {
        const UiDraw& d = list.ui[k];
        if (d.isText || !d.rect.texture.empty() || d.rect.color.a < 1.0f) continue;
        const glm::vec2 lo = glm::min(d.rect.min, d.rect.max), hi = glm::max(d.rect.min, d.rect.max);
        const glm::vec2 half = (hi - lo) * 0.5f;
        const float r = std::clamp(d.rect.cornerRadius, 0.0f, std::min(half.x, half.y));
        add(lo + glm::vec2(r, 0.0f) + inset, hi - glm::vec2(r, 0.0f) - inset);
        if (r > 0.0f) add(lo + glm::vec2(0.0f, r) + inset, hi - glm::vec2(0.0f, r) - inset);
    }
    if (occluders.empty()) return;
    upload(occluderBuffer, GL_ARRAY_BUFFER, occluders, occluderCapacity);
    occluder->use();
    const glm::mat4 projection = glm::ortho(0.0f, list.canvasSize.x, list.canvasSize.y, 0.0f, -1.0f, 1.0f);
    glUniformMatrix4fv(occluder->uniform("uProjection"), 1, GL_FALSE, glm::value_ptr(projection));
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glBindVertexArray(occluderVao);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(occluders.size()));
    ++stats.drawCalls;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthFunc(GL_LESS);
    mesh = nullptr;
}

void GlRenderer::Impl::drawScene(const RenderList& list, const ViewportRect& vp, float insetPixels) {
    drawOccluders(list, vp, insetPixels);
    const SceneView v = sceneView(list, vp);
    const auto& items = list.items;
    cullItems(items, v.viewProj);
    // Pixels per world unit at unit depth, for how big an item shows.
    const float pixelsPerUnit =
        static_cast<float>(vp.height) * 0.5f / std::tan(glm::radians(list.camera.fovYDegrees) * 0.5f);
    const std::size_t transparentBegin = sortItems(items, list.camera.view, pixelsPerUnit);
    batchTransparent(items, list.camera.view, transparentBegin);
    instances.clear();
    instanceItem.clear();
    groups.clear();
    appendGroups(items, 0, transparentBegin);
    const std::size_t opaqueGroups = groups.size();
    opaqueGroupCount = opaqueGroups;
    appendGroups(items, transparentBegin, order.size());
    upload(instanceBuffer, GL_ARRAY_BUFFER, instances, instanceCapacity);
    stats.items = static_cast<int>(order.size());

    setMeshUniforms(list, v);
    if (countFragments)
        countOpaqueFragments(items, vp);
    else
        drawOpaque(opaqueGroups);
    endPass(RenderPass::Opaque);
    drawShadows(items, v);
    endPass(RenderPass::Shadows);
    drawTransparent(opaqueGroups);
    endPass(RenderPass::Transparent);
    drawParticles(list.particles, v);
    endPass(RenderPass::Particles);
    glDepthMask(GL_TRUE);
}

// color is sRGB for flat and text quads (drawn as it is) and linear for images (their texels are
// decoded by the sampler, so the product is encoded in the shader). A flat rectangle's edges are
// smoothed (it may lie across pixels, a panel sliding in) and its corners rounded by radius, both
// worked out per pixel; so it is cut into its corners and a pixel-wide rim, which do that work,
// and the middle, which is covered wholly and needs none of it: the same picture for a fraction
// of the work on a large card.
void GlRenderer::Impl::pushUiQuad(glm::vec2 min, glm::vec2 max, glm::vec4 color, float radius, UiMode mode,
                                  GLuint texture, glm::vec4 outline) {
    const glm::vec2 lo = glm::min(min, max), hi = glm::max(min, max);
    const glm::vec2 centre = (lo + hi) * 0.5f;
    const glm::vec2 half = (hi - lo) * 0.5f;
    const glm::vec3 shape(half, std::clamp(radius, 0.0f, std::min(half.x, half.y)));
    const float pixel = 1.0f / uiScale; // canvas units of one drawable pixel
    const float m = std::max(shape.z, pixel);
    if (mode != kUiFlat || half.x <= 2.0f * pixel || half.y <= 2.0f * pixel ||
        4.0f * half.x * half.y * uiScale * uiScale <= kSmallUiQuad) {
        pushUiPiece(min, max, centre, shape, color, mode, texture, outline, mode == kUiFlat || shape.z > 0.0f);
        return;
    }
    const auto piece = [&](float x0, float y0, float x1, float y1, bool round) {
        if (x1 > x0 && y1 > y0) pushUiPiece({x0, y0}, {x1, y1}, centre, shape, color, kUiFlat, 0, outline, round);
    };
    // The middle: every pixel there lies a pixel or more inside the edge and clear of the corners.
    // (A pill's corners meet in the middle: it has no middle band, nor rims at its ends.)
    piece(lo.x + m, lo.y + pixel, hi.x - m, lo.y + m, false);
    piece(lo.x + pixel, lo.y + m, hi.x - pixel, hi.y - m, false);
    piece(lo.x + m, hi.y - m, hi.x - m, hi.y - pixel, false);
    // The corners and the rim between them.
    piece(lo.x, lo.y, lo.x + m, lo.y + m, true);
    piece(hi.x - m, lo.y, hi.x, lo.y + m, true);
    piece(lo.x, hi.y - m, lo.x + m, hi.y, true);
    piece(hi.x - m, hi.y - m, hi.x, hi.y, true);
    piece(lo.x + m, lo.y, hi.x - m, lo.y + pixel, true);
    piece(lo.x + m, hi.y - pixel, hi.x - m, hi.y, true);
    piece(lo.x, lo.y + m, lo.x + pixel, hi.y - m, true);
    piece(hi.x - pixel, lo.y + m, hi.x, hi.y - m, true);
}

void GlRenderer::Impl::pushUiPiece(glm::vec2 min, glm::vec2 max, glm::vec2 centre, glm::vec3 shape, glm::vec4 color,
                                   UiMode mode, GLuint texture, glm::vec4 outline, bool round) {
    const glm::vec2 corners[6] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    for (const glm::vec2& c : corners) {
        const glm::vec2 p = min + (max - min) * c;
        uiVertices.push_back({p, mode == kUiFlat ? glm::vec2(-1.0f) : c, color, p - centre, shape, outline});
    }
    const glm::vec2 lo = glm::min(min, max), hi = glm::max(min, max);
    const float area = (hi.x - lo.x) * (hi.y - lo.y) * uiScale * uiScale;
    const bool opaque = mode == kUiFlat && !round && color.a >= 1.0f;
    // Whether the quad may join batch b: one of the same program and texture, or one it would
    // turn dearer (flat quads into text ones, which sample the texture; straight into rounded
    // ones; opaque into blended ones) where the quads that would pay for it cover few pixels.
    const auto fits = [&](const UiBatch& b) {
        if (mode == kUiImage || b.mode == kUiImage) {
            if (mode != b.mode || texture != b.texture) return false;
        } else if (mode == kUiText && b.mode == kUiText) {
            if (texture != b.texture) return false;
        } else if (mode != b.mode) {
            if ((mode == kUiFlat ? area : b.area) > kSmallUiQuad) return false;
        }
        if (round != b.round && (round ? b.area : area) > kSmallUiQuad) return false;
        return opaque == b.opaque || (opaque ? area : b.area) <= kSmallUiQuad;
    };
    const int index = static_cast<int>(uiQuads.size());
    int into = -1;
    for (std::size_t k = uiBatches.size(); k-- > 0 && uiBatches.size() - k <= kUiLookBack;) {
        if (fits(uiBatches[k])) {
            into = static_cast<int>(k);
            break;
        }
        bool overlaps = false;
        for (int q : uiBatches[k].quads) {
            const UiQuad& o = uiQuads[static_cast<std::size_t>(q)];
            if (o.min.x < hi.x && lo.x < o.max.x && o.min.y < hi.y && lo.y < o.max.y) {
                overlaps = true;
                break;
            }
        }
        if (overlaps) break;
    }
    if (into < 0) {
        into = static_cast<int>(uiBatches.size());
        uiBatches.push_back({mode, round, opaque, mode == kUiFlat ? 0 : texture, 0.0f, {}});
    } else {
        UiBatch& b = uiBatches[static_cast<std::size_t>(into)];
        if (mode == kUiText) {
            b.mode = kUiText;
            b.texture = texture;
        }
        b.round = b.round || round;
        b.opaque = b.opaque && opaque;
    }
    UiBatch& b = uiBatches[static_cast<std::size_t>(into)];
    b.area += area;
    b.quads.push_back(index);
    uiQuads.push_back({lo, hi, into});
}

// Full-screen flat layers at the bottom of the UI (the dimming under a panel) change every pixel
// of the scene the same way: src * a + dst * (1 - a) in screen colours. Folded into the scene's
// programs as one tint they cost nothing, instead of a blend over the whole screen each; a layer
// that hides the scene entirely means it need not be drawn at all.
void GlRenderer::Impl::foldBackdrop(const RenderList& list) {
    tint = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    foldedUi = 0;
    for (const UiDraw& d : list.ui) {
        if (d.isText || !d.rect.texture.empty() || d.rect.cornerRadius > 0.0f) break;
        if (d.rect.min.x > 0.0f || d.rect.min.y > 0.0f || d.rect.max.x < list.canvasSize.x ||
            d.rect.max.y < list.canvasSize.y)
            break;
        const glm::vec4 c = glm::clamp(d.rect.color, 0.0f, 1.0f);
        tint = glm::vec4(glm::vec3(tint) * (1.0f - c.a) + glm::vec3(c) * c.a, tint.a * (1.0f - c.a));
        ++foldedUi;
    }
}

// The tint of the scene's own programs (the compose pass takes it instead when there is one).
void GlRenderer::Impl::setTint(glm::vec4 t) {
    for (const auto& p : meshPrograms) {
        p->use();
        glUniform4fv(p->uniform("uTint"), 1, glm::value_ptr(t));
    }
    for (Program* p : {shadow.get(), particle.get()}) {
        p->use();
        glUniform4fv(p->uniform("uTint"), 1, glm::value_ptr(t));
    }
    mesh = nullptr;
}

void GlRenderer::Impl::drawUi(const RenderList& list, const ViewportRect& vp) {
    uiVertices.clear();
    uiQuads.clear();
    uiBatches.clear();
    const float scale = static_cast<float>(vp.width) / list.canvasSize.x; // drawable pixels per canvas pixel
    uiScale = scale > 0.0f ? scale : 1.0f;

    std::vector<glm::ivec2> shifts;
    auto placeText = [&](const UiText& t, FontFace face) {
        const int px = static_cast<int>(std::lround(t.fontSize * scale));
        const glm::ivec2 fillSize = text->measure(face, px, t.align, t.text);
        if (fillSize.x <= 0) return false;
        const glm::vec2 size = glm::vec2(fillSize) / scale;
        glm::vec2 at;
        at.x = t.align == TextAlign::Left    ? t.min.x
               : t.align == TextAlign::Right ? t.max.x - size.x
                                             : (t.min.x + t.max.x - size.x) * 0.5f;
        at.y = (t.min.y + t.max.y - size.y) * 0.5f;
        const glm::vec2 fillAt = glm::round(at * scale); // whole pixels keep the glyphs crisp
        // The outline: eight copies of the letters around them, a little low, in whole pixels from
        // the fill, that survive any background. They come in the fill's texture, composed under
        // it in one quad; where each lands depends on where the fill does, as it would drawn alone.
        shifts.clear();
        glm::vec4 outline(0.0f);
        if (t.outline > 0.0f) {
            outline = t.outlineColor * glm::vec4(1, 1, 1, t.color.a);
            // An outline wider than the texture can hold (or not a number) is held to its reach.
            const float reach = static_cast<float>(gl::kMaxOutlineReach);
            for (int i = 0; i < 8; ++i) {
                const float a = static_cast<float>(i) * 0.785398f;
                const glm::vec2 shift =
                    glm::vec2(std::cos(a), std::sin(a)) * t.outline + glm::vec2(0, t.outline * 0.5f);
                glm::vec2 pixels = glm::round((at + shift) * scale) - fillAt;
                for (int k = 0; k < 2; ++k)
                    pixels[k] = std::isfinite(pixels[k]) ? std::clamp(pixels[k], -reach, reach) : 0.0f;
                shifts.push_back(glm::ivec2(pixels));
            }
        }
        const gl::TextTexture* tex = text->get(face, px, t.align, t.text, shifts);
        if (!tex) return false;
        const glm::vec2 min = (fillAt - glm::vec2(tex->origin)) / scale;
        pushUiQuad(min, min + glm::vec2(tex->size) / scale, t.color, 0.0f, kUiText, tex->texture, outline);
        return true;
    };

    stats.uiDraws += static_cast<int>(foldedUi); // drawn with the scene
    for (std::size_t k = foldedUi; k < list.ui.size(); ++k) {
        const UiDraw& d = list.ui[k];
        if (d.isText) {
            if (d.text.color.a <= 0.0f) continue; // its outline takes the fill's opacity too
            const FontFace face = d.text.display ? FontFace::Display : d.text.bold ? FontFace::Bold : FontFace::Regular;
            if (!placeText(d.text, face)) continue;
        } else {
            if (d.rect.color.a <= 0.0f) continue;
            const GLuint tex = textures->get(d.rect.texture);
            pushUiQuad(d.rect.min, d.rect.max, tex ? toLinear(d.rect.color) : d.rect.color, d.rect.cornerRadius,
                       tex ? kUiImage : kUiFlat, tex);
        }
        ++stats.uiDraws;
    }

    if (!list.overlay.empty()) {
        const float fontSize = std::max(kOverlayFontSize, 11.0f / scale);
        const int px = static_cast<int>(std::lround(fontSize * scale));
        if (const gl::TextTexture* tex = text->get(FontFace::Mono, px, TextAlign::Left, list.overlay)) {
            const glm::vec2 size = glm::vec2(tex->size) / scale;
            const float pad = 8.0f;
            const glm::vec2 at = glm::round(glm::vec2(12.0f + pad) * scale) / scale;
            pushUiQuad(glm::vec2(12.0f), at + size + pad, glm::vec4(0.0f, 0.0f, 0.0f, 0.55f), 6.0f, kUiFlat, 0);
            pushUiQuad(at, at + size, glm::vec4(1.0f), 0.0f, kUiText, tex->texture);
            stats.uiDraws += 2;
        }
    }
    if (uiVertices.empty()) return;

    uiBatched.resize(uiVertices.size());
    int first = 0;
    for (UiBatch& b : uiBatches) {
        b.first = first;
        b.count = static_cast<int>(b.quads.size()) * 6;
        for (std::size_t i = 0; i < b.quads.size(); ++i)
            std::copy_n(uiVertices.begin() + b.quads[i] * 6, 6, uiBatched.begin() + first + static_cast<int>(i) * 6);
        first += b.count;
    }
    upload(uiBuffer, GL_ARRAY_BUFFER, uiBatched, uiCapacity);
    const glm::mat4 projection = glm::ortho(0.0f, list.canvasSize.x, list.canvasSize.y, 0.0f, -1.0f, 1.0f);
    for (const auto& p : uiPrograms) {
        p->use();
        glUniformMatrix4fv(p->uniform("uProjection"), 1, GL_FALSE, glm::value_ptr(projection));
        glUniform1f(p->uniform("uPixelsPerUnit"), scale);
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(uiVao);
    std::size_t inUse = uiPrograms.size();
    int blending = -1;
    for (const UiBatch& b : uiBatches) {
        if (b.program() != inUse) uiPrograms[inUse = b.program()]->use();
        if (blending != (b.opaque ? 0 : 1)) {
            // An opaque quad's colour replaces what is under it, and its alpha would come out 1.
            if (b.opaque)
                glDisable(GL_BLEND);
            else
                glEnable(GL_BLEND);
            blending = b.opaque ? 0 : 1;
        }
        glBindTexture(GL_TEXTURE_2D, b.texture);
        glDrawArrays(GL_TRIANGLES, b.first, b.count);
        ++stats.drawCalls;
    }
    glEnable(GL_BLEND); // as the passes before the UI expect to find it
}

GlRenderer::GlRenderer() : m_impl(std::make_unique<Impl>()) {}
GlRenderer::~GlRenderer() = default;

std::unique_ptr<GlRenderer> GlRenderer::create(std::string assetDir, std::string* error) {
    std::unique_ptr<GlRenderer> r(new GlRenderer());
    if (!r->m_impl->init(assetDir, error)) return nullptr;
    return r;
}

void GlRenderer::finish() { glFinish(); }

void GlRenderer::draw(const RenderList& list, glm::ivec2 drawableSize) {
    const auto start = std::chrono::steady_clock::now();
    Impl& m = *m_impl;
    m.stats = {};
    m.text->beginFrame();
    if (m.timePasses) glFinish(); // what came before this frame is not its cost
    m.passStart = std::chrono::steady_clock::now();
    m.lastDrawable = drawableSize;
    m.foldBackdrop(list);

    const ViewportRect vp = letterboxViewport(drawableSize, list.canvasSize);
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (vp.width != drawableSize.x || vp.height != drawableSize.y) {
        glViewport(0, 0, drawableSize.x, drawableSize.y);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f); // the bars
        glClear(GL_COLOR_BUFFER_BIT);
    }
    if (vp.width > 0 && vp.height > 0) {
        const int y = glViewportY(vp, drawableSize.y);
        glViewport(vp.x, y, vp.width, vp.height);
        glScissor(vp.x, y, vp.width, vp.height);
        glEnable(GL_SCISSOR_TEST);
        const bool offscreen = list.hasCamera && m.tint.a > 0.0f && (m.sceneScale < 1.0f || m.edgeFilter);
        m.stats.sceneScale = 1.0f;
        if (offscreen && m.drawSceneOffscreen(list, vp, y)) {
            m.stats.sceneScale = m.sceneScale;
        } else {
            const glm::vec3 c = glm::vec3(list.camera.clearColor) * m.tint.a + glm::vec3(m.tint);
            glClearColor(c.r, c.g, c.b, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            m.endPass(RenderPass::Clear);
            if (list.hasCamera && m.tint.a > 0.0f) {
                m.setTint(m.tint);
                m.drawScene(list, vp, 1.0f);
            }
        }
        m.drawUi(list, vp);
        m.endPass(RenderPass::Ui);
        glDisable(GL_SCISSOR_TEST);
    }
    glBindVertexArray(0);
#ifndef __EMSCRIPTEN__
    // In the browser an error query waits for the GPU process to finish the frame, which stalls
    // every frame; there errors are checked at start-up and after read-backs only.
    m.checkErrors();
#endif
    m.stats.cpuMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

FrameStats GlRenderer::stats() const { return m_impl->stats; }

void GlRenderer::setPassTiming(bool on) { m_impl->timePasses = on; }

void GlRenderer::setFragmentCounting(bool on) { m_impl->countFragments = on; }

const char* drawKindName(DrawKind kind) {
    static constexpr const char* kNames[kDrawKindCount] = {"ground", "on ground", "large", "small round", "small box"};
    return kNames[static_cast<std::size_t>(kind)];
}

void GlRenderer::setSceneScale(float scale) {
    m_impl->sceneScale = std::isfinite(scale) ? std::clamp(scale, kMinSceneScale, 1.0f) : 1.0f;
}

float GlRenderer::sceneScale() const { return m_impl->sceneScale; }

void GlRenderer::setEdgeFilter(bool on) { m_impl->edgeFilter = on; }

const char* renderPassName(RenderPass pass) {
    static constexpr const char* kNames[kRenderPassCount] = {"clear",     "opaque",  "shadows", "transparent",
                                                             "particles", "compose", "ui"};
    return kNames[static_cast<std::size_t>(pass)];
}

bool GlRenderer::readPixels(std::vector<std::uint8_t>& rgba, glm::ivec2& size) {
    const glm::ivec2 s = m_impl->lastDrawable;
    if (s.x <= 0 || s.y <= 0) return false;
    rgba.resize(static_cast<std::size_t>(s.x) * static_cast<std::size_t>(s.y) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, s.x, s.y, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    for (std::size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 255; // screenshots are opaque
    size = s;
    m_impl->checkErrors();
    return true;
}

std::size_t GlRenderer::cachedTexts() const { return m_impl->text->entries(); }

} // namespace eng

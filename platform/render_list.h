#pragma once
// What one frame draws, built by the engine from the scene and handed to a renderer backend.
// Plain data: the renderer owns no scene state, so tests can build a list by hand.
#include <cstdint>
#include <glm/glm.hpp>
#include <string>
#include <vector>

namespace eng {

enum class Mesh : std::uint8_t { Cube, Sphere, Cylinder, Capsule, Plane, Quad };

// One mesh instance. Cube, sphere, cylinder and capsule are unit sized (cube edge 1, sphere
// diameter 1, cylinder and capsule height 2 and diameter 1, along local y); plane is 10 x 10 in
// x/z facing +y; quad is 1 x 1 in x/y facing -z.
// Half the extent of an untransformed mesh along each local axis (the sizes above).
inline glm::vec3 meshHalfExtent(Mesh mesh) {
    switch (mesh) {
    case Mesh::Cube:
    case Mesh::Sphere:
        return glm::vec3(0.5f);
    case Mesh::Cylinder:
    case Mesh::Capsule:
        return {0.5f, 1.0f, 0.5f};
    case Mesh::Plane:
        return {5.0f, 0.0f, 5.0f};
    case Mesh::Quad:
        return {0.5f, 0.5f, 0.0f};
    }
    return glm::vec3(0.5f);
}

struct DrawItem {
    Mesh mesh = Mesh::Cube;
    glm::mat4 world{1.0f};
    glm::vec4 color{1.0f}; // linear RGBA; alpha < 1 draws in the transparent pass
    std::string texture;   // asset-relative image path, "text:WORD" for a rendered word, empty for none
    glm::vec2 textureOffset{0.0f};
    glm::vec2 textureScale{1.0f};
    bool castsShadow = true; // a soft blob under the object
    bool unlit = false;
};

// Short-lived point sprites of particle bursts, in world space.
struct Particle {
    glm::vec3 position{0.0f};
    glm::vec4 color{1.0f};
    float size = 0.1f;
};

struct CameraView {
    glm::vec3 position{0.0f, 5.0f, -10.0f};
    glm::mat4 view{1.0f}; // world to camera; the camera looks along its +z (left-handed world)
    float fovYDegrees = 60.0f;
    float nearPlane = 0.1f;
    float farPlane = 500.0f;
    glm::vec4 clearColor{0.55f, 0.78f, 0.95f, 1.0f};
    float fogStart = 60.0f;
    float fogEnd = 180.0f;
};

enum class TextAlign : std::uint8_t { Left, Center, Right };

// UI primitives in canvas pixels: origin top-left, y down, on a canvas of canvasSize.
struct UiRect {
    glm::vec2 min{0.0f};
    glm::vec2 max{0.0f};
    glm::vec4 color{1.0f};
    std::string texture; // empty: a flat rectangle
    float cornerRadius = 0.0f;
};

struct UiText {
    glm::vec2 min{0.0f}; // the label's rectangle; text is centred vertically inside it
    glm::vec2 max{0.0f};
    std::string text;       // UTF-8
    float fontSize = 48.0f; // canvas pixels
    glm::vec4 color{0.0f, 0.0f, 0.0f, 1.0f};
    TextAlign align = TextAlign::Center;
    bool bold = false;
    bool display = false; // the rounded heavy face of headings and counters (else DejaVu)
    float outline = 0.0f; // canvas pixels of outline drawn under the text, 0 for none
    glm::vec4 outlineColor{0.0f, 0.0f, 0.0f, 1.0f};
};

// UI draws in list order: each entry is a rectangle or a text.
struct UiDraw {
    bool isText = false;
    UiRect rect;
    UiText text;
};

struct RenderList {
    CameraView camera;
    bool hasCamera = false;
    glm::vec3 lightDirection{-0.3f, -1.0f, 0.4f}; // direction the light travels
    glm::vec3 lightColor{1.0f, 0.97f, 0.9f};
    glm::vec3 ambient{0.45f, 0.48f, 0.55f};
    std::vector<DrawItem> items;
    std::vector<Particle> particles;
    glm::vec2 canvasSize{1080.0f, 1920.0f};
    std::vector<UiDraw> ui;
    std::string overlay; // frame statistics text, drawn top-left when not empty
};

} // namespace eng

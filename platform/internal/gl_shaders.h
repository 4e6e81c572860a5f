#pragma once
// GLSL sources of the renderer's programs (GLSL 3.30 core). Attribute locations are fixed here
// and relied on by gl_renderer.cpp.
#include <string>

namespace eng::gl::shaders {

// Shared by every program that writes colour: linear to sRGB. Above the linear toe the curve is
// fitted with one square root (a, b c, c sqrt(c) and a constant), within one step of 255 of the
// exact power everywhere: pow() costs a log and an exp per channel, a software rasteriser's
// dearest work.
#define CHAINRUNNER_GLSL_SRGB                                                                                          \
    "vec3 toSrgb(vec3 c) {\n"                                                                                          \
    "    c = clamp(c, 0.0, 1.0);\n"                                                                                    \
    "    vec3 s = sqrt(c);\n"                                                                                          \
    "    vec3 curve = (1.351568 + 0.220762 * c) * s - 0.537813 * c - 0.03072;\n"                                       \
    "    return mix(c * 12.92, curve, step(vec3(0.0031308), c));\n"                                                    \
    "}\n"

inline const char* kSrgbFunction = CHAINRUNNER_GLSL_SRGB;

// Full-screen flat UI layers at the bottom of the UI (a panel's dimming) folded into the scene:
// every scene program ends with tinted() on its screen colour, rgb = layer colour times its
// alpha, a = what of the scene shows through. Blending is affine, so blended scene colours are
// tinted exactly as the layer over them would have done.
#define CHAINRUNNER_GLSL_TINT                                                                                          \
    "uniform vec4 uTint;\n"                                                                                            \
    "vec3 tinted(vec3 c) { return c * uTint.a + uTint.rgb; }\n"

// The lighting of the mesh programs. What depends on the normal alone (sky and bounce, the
// wrapped diffuse, whether the light reaches the face) is diffuseLight, worked out per vertex for
// meshes of flat faces, where it is the same all over a face; the rest depends on the view too.
inline const char* kMeshShade = R"(
uniform vec3 uEye;
uniform vec3 uToLight;
uniform vec3 uLightColor;
uniform vec3 uAmbient;
uniform vec3 uFogColor;
uniform vec2 uFog; // distance to the fog's 0..1 ramp: scale and offset (see fogRamp)

// smoothstep(start, end, d) with the division by end - start done once for the frame.
float fogRamp(float d) {
    float t = clamp(d * uFog.x + uFog.y, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

vec4 diffuseLight(vec3 n) {
    float ndl = dot(n, uToLight);
    // A little wrap softens the terminator without flattening the shadow side.
    float diffuse = clamp((ndl + 0.1) / 1.1, 0.0, 1.0);
    // Sky from above, a dimmer bounce from below: tops bright, sides clearly darker.
    vec3 hemi = uAmbient * mix(0.55, 1.0, n.y * 0.5 + 0.5);
    return vec4(hemi + uLightColor * diffuse * 0.7, step(0.0, ndl));
}

// Soft shoulder instead of a hard clip, so bright tops keep some of their colour: 0.2 (1 - e^-y)
// with y = over / 0.2, the exponential replaced by a rational curve within 0.01 of it.
vec3 shoulder(vec3 lit) {
    vec3 y = max(lit - 0.8, 0.0) * 5.0;
    return min(lit, 0.8) + 0.2 * y * (1.0 + 0.435 * y) / (1.0 + y * (0.81 + 0.435 * y));
}

// Its slope: 1 below the shoulder, the rational curve's derivative on it.
vec3 shoulderSlope(vec3 lit) {
    vec3 y = max(lit - 0.8, 0.0) * 5.0;
    vec3 p = y * (1.0 + 0.435 * y);
    vec3 q = 1.0 + y * (0.81 + 0.435 * y);
    vec3 slope = ((1.0 + 0.87 * y) * q - p * (0.81 + 0.87 * y)) / (q * q);
    return mix(vec3(1.0), slope, step(vec3(0.8), lit));
}

// The highlight and the rim light, both dim (at most a tenth of the light and an eighth of the
// ambient), in linear light before the shoulder: (highlight, rim) from n.l, n.v and l.v, with n,
// v (towards the eye) and l of unit length. The half vector is not formed: n.h is
// (n.l + n.v) / |l + v|, and |l + v|^2 = 2 + 2 l.v.
vec2 sheenTerms(float ndl, float ndv, float ldv) {
    // Whole powers by squaring: the same curves as pow() without its exp and log.
    float rim = 1.0 - clamp(ndv, 0.0, 1.0);
    rim *= rim;
    rim *= rim;
    float spec = clamp((ndl + ndv) * inversesqrt(max(2.0 + 2.0 * ldv, 1e-6)), 0.0, 1.0);
    spec *= spec; spec *= spec; spec *= spec; spec *= spec; spec *= spec; spec *= spec;
    return vec2(spec, rim);
}

vec3 sheen(vec3 n, vec4 light, vec3 v) {
    vec2 t = sheenTerms(dot(n, uToLight), dot(n, v), dot(uToLight, v));
    return uLightColor * (t.x * light.w * 0.1) + uAmbient * (t.y * 0.12);
}

vec3 shade(vec3 base, vec3 n, vec4 light, vec3 v) {
    return shoulder(base * light.rgb + sheen(n, light, v));
}
)";

// Instanced meshes. 0 position, 1 normal, 2 uv; per instance 3-6 world, 7 colour, 8 texture
// offset (xy) and scale (zw), 9-11 normal matrix columns with 9.w = 1 for unlit. FLAT_FACES
// (cubes, planes, quads): the normal is one per face, so it arrives normalized and with its
// diffuseLight.
inline const char* kMeshVertexBody = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in mat4 iWorld;
layout(location = 7) in vec4 iColor;
layout(location = 8) in vec4 iTexture;
layout(location = 9) in vec4 iNormal0;
layout(location = 10) in vec3 iNormal1;
layout(location = 11) in vec3 iNormal2;
uniform mat4 uViewProj;
out vec3 vWorld;
out vec2 vUv;
// What is one value over a triangle is not interpolated: each pixel's inputs cost a rasteriser
// working in software a few operations per component.
flat out vec4 vColor;
flat out float vUnlit;
#if FLAT_FACES
flat out vec3 vNormal;
flat out vec4 vLight;
#if !TEXTURED
// The face's colour through the shoulder, and the highlight's and the rim's colours at the
// shoulder's slope there: what the view adds on top (sheen) is small, so the pixel takes it at
// that slope instead of the whole curve. Unlit faces: their colour, with neither.
flat out vec3 vShouldered;
flat out vec3 vSpecular;
flat out vec3 vRim;
flat out float vNdotL;
#endif
#else
out vec3 vNormal;
#endif
void main() {
    vec4 world = iWorld * vec4(aPosition, 1.0);
    vWorld = world.xyz;
    vNormal = mat3(iNormal0.xyz, iNormal1, iNormal2) * aNormal;
#if FLAT_FACES
    vNormal = normalize(vNormal);
    vLight = diffuseLight(vNormal);
#if !TEXTURED
    vec3 lit = iColor.rgb * vLight.rgb;
    vec3 slope = shoulderSlope(lit);
    bool unlit = iNormal0.w > 0.5;
    vShouldered = unlit ? iColor.rgb : shoulder(lit);
    vSpecular = unlit ? vec3(0.0) : slope * uLightColor * (0.1 * vLight.w);
    vRim = unlit ? vec3(0.0) : slope * uAmbient * 0.12;
    vNdotL = dot(vNormal, uToLight);
#endif
#endif
    vUv = iTexture.xy + aUv * iTexture.zw;
    vColor = iColor;
    vUnlit = iNormal0.w;
    gl_Position = uViewProj * world;
}
)";

// The mesh fragment shader's body; the program is built in variants (meshFragment below), since
// a software rasteriser pays for both sides of a branch: TEXTURED samples the item's image, CUT
// discards below uAlphaCut. Opaque untextured items, most of the picture, use neither, and so
// their hidden fragments are rejected by the depth test before they are shaded.
inline const char* kMeshFragmentBody = R"(
in vec3 vWorld;
in vec2 vUv;
flat in vec4 vColor;
flat in float vUnlit;
#if FLAT_FACES
flat in vec3 vNormal;
flat in vec4 vLight;
#if !TEXTURED
flat in vec3 vShouldered;
flat in vec3 vSpecular;
flat in vec3 vRim;
flat in float vNdotL;
#endif
#else
in vec3 vNormal;
#endif
uniform sampler2D uTexture;
uniform float uAlphaCut;
out vec4 fragColor;

void main() {
    vec4 base = vColor;
#if TEXTURED
    base *= texture(uTexture, vUv);
#endif
#if CUT
    if (base.a < uAlphaCut) discard;
#endif
    // One square root for the view direction and the fog's distance.
    vec3 toEye = uEye - vWorld;
    float d2 = dot(toEye, toEye);
    float inverse = inversesqrt(d2);
#if FLAT_FACES && !TEXTURED
    // The shoulder to first order round the face's own colour: within 0.01 of the whole curve
    // where the highlight is brightest, exact where there is none. No branch for unlit faces:
    // their highlight and rim colours are 0.
    vec2 t = sheenTerms(vNdotL, dot(vNormal, toEye) * inverse, dot(uToLight, toEye) * inverse);
    vec3 c = vShouldered + vSpecular * t.x + vRim * t.y;
#else
    vec3 c = base.rgb;
    if (vUnlit < 0.5) {
#if FLAT_FACES
        c = shade(c, vNormal, vLight, toEye * inverse);
#else
        vec3 n = normalize(vNormal);
        c = shade(c, n, diffuseLight(n), toEye * inverse);
#endif
    }
#endif
    // Per pixel: a distance interpolated across a long face (a road block) would fog it evenly.
    float fog = fogRamp(d2 * inverse);
    fragColor = vec4(tinted(toSrgb(mix(c, uFogColor, fog))), base.a);
}
)";

inline std::string meshDefines(bool flatFaces, bool textured, bool cut) {
    return std::string("#version 330 core\n#define FLAT_FACES ") + (flatFaces ? "1" : "0") + "\n#define TEXTURED " +
           (textured ? "1" : "0") + "\n#define CUT " + (cut ? "1" : "0") + "\n";
}

inline std::string meshVertex(bool flatFaces, bool textured) {
    return meshDefines(flatFaces, textured, false) + kMeshShade + kMeshVertexBody;
}

inline std::string meshFragment(bool flatFaces, bool textured, bool cut) {
    return meshDefines(flatFaces, textured, cut) + kSrgbFunction + CHAINRUNNER_GLSL_TINT + kMeshShade +
           kMeshFragmentBody;
}

// Shadow blobs: a unit quad (0, corners -1..1) laid on the ground; per instance 1 = centre x, z
// and radii x, z, 2 = opacity. Past the circle the blob's alpha is 0, which leaves the ground as
// it is: no discard, which measured dearer in software.
inline const char* kShadowVertex = R"(#version 330 core
layout(location = 0) in vec2 aCorner;
layout(location = 1) in vec4 iBlob;
layout(location = 2) in float iOpacity;
uniform mat4 uViewProj;
out vec2 vCorner;
flat out float vOpacity;
void main() {
    vec4 world = vec4(iBlob.x + aCorner.x * iBlob.z, 0.01, iBlob.y + aCorner.y * iBlob.w, 1.0);
    vCorner = aCorner;
    vOpacity = iOpacity;
    gl_Position = uViewProj * world;
}
)";

inline const char* kShadowFragment = "#version 330 core\n" CHAINRUNNER_GLSL_TINT R"(
in vec2 vCorner;
flat in float vOpacity;
uniform vec3 uShadowColor;
out vec4 fragColor;
void main() {
    float d = length(vCorner);
    float a = vOpacity * (1.0 - smoothstep(0.35, 1.0, d));
    fragColor = vec4(tinted(uShadowColor), a);
}
)";

// Particles: an octagon around the unit circle (0) turned to the camera; per instance 1 = position
// and size (diameter), 2 = colour.
inline const char* kParticleVertex = R"(#version 330 core
layout(location = 0) in vec2 aCorner;
layout(location = 1) in vec4 iPositionSize;
layout(location = 2) in vec4 iColor;
uniform mat4 uViewProj;
uniform vec3 uEye;
uniform vec3 uCameraRight;
uniform vec3 uCameraUp;
out vec2 vCorner;
flat out vec4 vColor;
flat out float vViewDistance; // at the centre: a particle is too small for its fog to vary
void main() {
    float radius = iPositionSize.w * 0.5;
    vec4 world = vec4(iPositionSize.xyz + (uCameraRight * aCorner.x + uCameraUp * aCorner.y) * radius, 1.0);
    vCorner = aCorner;
    vColor = iColor;
    vViewDistance = distance(iPositionSize.xyz, uEye);
    gl_Position = uViewProj * world;
}
)";

inline const char* kParticleFragment = "#version 330 core\n" CHAINRUNNER_GLSL_SRGB CHAINRUNNER_GLSL_TINT R"(
in vec2 vCorner;
flat in vec4 vColor;
flat in float vViewDistance;
uniform vec3 uFogColor;
uniform vec2 uFog; // scale and offset of the distance to the fog's 0..1 ramp
out vec4 fragColor;
void main() {
    float d = length(vCorner);
    float a = vColor.a * (1.0 - smoothstep(0.55, 1.0, d));
    if (a <= 0.004) discard;
    // A touch brighter in the middle so bursts sparkle.
    vec3 c = mix(vColor.rgb, vec3(1.0), 0.35 * (1.0 - smoothstep(0.0, 0.5, d)));
    float t = clamp(vViewDistance * uFog.x + uFog.y, 0.0, 1.0); // as the meshes' fogRamp
    float fog = t * t * (3.0 - 2.0 * t);
    fragColor = vec4(tinted(toSrgb(mix(c, uFogColor, fog))), a);
}
)";

// UI quads in canvas pixels. 0 position, 1 uv, 2 colour, 3 position relative to the rectangle's
// centre, 4 half size and corner radius, 5 outline colour (text; alpha 0 for none).
inline const char* kUiVertex = R"(#version 330 core
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec2 aLocal;
layout(location = 4) in vec3 aShape;
layout(location = 5) in vec4 aOutline;
uniform mat4 uProjection;
out vec2 vUv;
flat out vec4 vColor;
out vec2 vLocal;
flat out vec3 vShape;
flat out vec4 vOutline;
void main() {
    vUv = aUv;
    vColor = aColor;
    vLocal = aLocal;
    vShape = aShape;
    vOutline = aOutline;
    gl_Position = uProjection * vec4(aPosition, 0.0, 1.0);
}
)";

// Built in variants (uiFragment below) for the reason the mesh programs are: MODE 0 flat, 1 image,
// 2 text coverage (flat quads too, marked by a negative uv); ROUND cuts the rounded corners. Flat
// and text colours are constant over a quad, so they arrive sRGB-encoded already; only an image's
// texels are encoded here.
// An outlined label is one quad: its texture holds the fill's coverage in a and, for the outline
// (shifted copies of the fill under it), r = 1 - (1 - c1)...(1 - cn) and g = (c1 + ... + cn) / 8.
// Copies of alpha o each let (1 - o c1)...(1 - o cn) of what is under them through: exactly 1 - r
// for an opaque outline, and 1 - o sum + o^2 (sum - r) fitted to it for a fading one. The fill is
// then laid over the outline, and the two go out as one colour and coverage. A plain label's
// outline alpha is 0, which leaves the fill alone.
inline const char* kUiFragmentBody = R"(
in vec2 vUv;
flat in vec4 vColor;
in vec2 vLocal;
flat in vec3 vShape;
flat in vec4 vOutline;
uniform sampler2D uTexture;
uniform float uPixelsPerUnit;
out vec4 fragColor;
void main() {
    vec4 c = vColor;
#if MODE == 1
    c *= texture(uTexture, vUv);
#elif MODE == 2
    vec4 t = vUv.x < 0.0 ? vec4(0.0, 0.0, 0.0, 1.0) : texture(uTexture, vUv); // a flat quad: no coverage
    float o = vOutline.a;
    float sum = t.g * 8.0;
    float outline = o * sum - o * o * (sum - t.r);
    float fill = c.a * t.a;
    float under = (1.0 - fill) * clamp(outline, 0.0, 1.0);
    c.a = fill + under;
    c.rgb = (c.rgb * fill + vOutline.rgb * under) / max(c.a, 1e-6);
#endif
#if ROUND
    float r = vShape.z;
    vec2 q = abs(vLocal) - vShape.xy + r;
    float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
    c.a *= clamp(0.5 - d * uPixelsPerUnit, 0.0, 1.0);
#endif
#if MODE != 0
    if (c.a <= 0.0) discard;
#endif
#if MODE == 1
    c.rgb = toSrgb(c.rgb);
#endif
    fragColor = c;
}
)";

inline std::string uiFragment(int mode, bool round) {
    return "#version 330 core\n#define MODE " + std::to_string(mode) + "\n#define ROUND " + (round ? "1" : "0") + "\n" +
           kSrgbFunction + kUiFragmentBody;
}

// Occluders: the opaque middles of flat UI rectangles (canvas pixels, 0), laid into the depth
// buffer at the near plane before the scene, so that what the UI will cover is not shaded.
inline const char* kOccluderVertex = R"(#version 330 core
layout(location = 0) in vec2 aPosition;
uniform mat4 uProjection;
void main() {
    vec4 p = uProjection * vec4(aPosition, 0.0, 1.0);
    gl_Position = vec4(p.xy, -p.w, p.w);
}
)";

inline const char* kOccluderFragment = R"(#version 330 core
out vec4 fragColor;
void main() { fragColor = vec4(0.0); }
)";

// The scene drawn offscreen, put on screen: a quad over the viewport (0, corners -1..1) sampling
// the scene's picture with linear filtering, so a smaller picture is scaled up smoothly. EDGE
// adds an edge filter: where the brightness changes across a pixel, it blends along the edge
// (the picture is sRGB-encoded already, the space such filters judge contrast in).
inline const char* kComposeVertex = R"(#version 330 core
layout(location = 0) in vec2 aCorner;
out vec2 vUv;
void main() {
    vUv = aCorner * 0.5 + 0.5;
    gl_Position = vec4(aCorner, 0.0, 1.0);
}
)";

inline const char* kComposeFragmentBody = R"(
in vec2 vUv;
uniform sampler2D uScene;
uniform vec2 uTexel; // one pixel of the scene's picture in uv
out vec4 fragColor;
float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
void main() {
    vec3 m = texture(uScene, vUv).rgb;
#if EDGE
    float nw = luma(texture(uScene, vUv + vec2(-0.5, -0.5) * uTexel).rgb);
    float ne = luma(texture(uScene, vUv + vec2(0.5, -0.5) * uTexel).rgb);
    float sw = luma(texture(uScene, vUv + vec2(-0.5, 0.5) * uTexel).rgb);
    float se = luma(texture(uScene, vUv + vec2(0.5, 0.5) * uTexel).rgb);
    float lm = luma(m);
    float lo = min(lm, min(min(nw, ne), min(sw, se)));
    float hi = max(lm, max(max(nw, ne), max(sw, se)));
    vec2 dir = vec2((sw + se) - (nw + ne), (nw + sw) - (ne + se));
    float reduce = max((nw + ne + sw + se) * 0.03125, 1.0 / 128.0);
    dir = clamp(dir / (min(abs(dir.x), abs(dir.y)) + reduce), -8.0, 8.0) * uTexel;
    vec3 a = 0.5 * (texture(uScene, vUv - dir / 6.0).rgb + texture(uScene, vUv + dir / 6.0).rgb);
    vec3 b = a * 0.5 + 0.25 * (texture(uScene, vUv - dir * 0.5).rgb + texture(uScene, vUv + dir * 0.5).rgb);
    float lb = luma(b);
    // Flat areas (little contrast) keep their pixel; a blend that leaves the local range is too wide.
    m = hi - lo < 0.05 ? m : (lb < lo || lb > hi ? a : b);
#endif
    fragColor = vec4(tinted(m), 1.0);
}
)";

inline std::string composeFragment(bool edge) {
    return std::string("#version 330 core\n#define EDGE ") + (edge ? "1" : "0") + "\n" + CHAINRUNNER_GLSL_TINT +
           kComposeFragmentBody;
}

#undef CHAINRUNNER_GLSL_TINT
#undef CHAINRUNNER_GLSL_SRGB

} // namespace eng::gl::shaders

#pragma once
// Scene-file codecs of engine value types: sound clips, materials, meshes, text alignment.
// Included by reflection.h, so every component's reflect() can use these field types.
#include "platform/render_list.h"

#include <memory>

namespace eng {

struct AudioClip;
struct Material;

// "sfx:name" (a synthesised clip) or an asset path; a clip that cannot be loaded fails the file.
template <> struct Codec<std::shared_ptr<const AudioClip>> {
    static void read(const Json& j, std::shared_ptr<const AudioClip>& v, LoadContext& c);
    static Json write(const std::shared_ptr<const AudioClip>& v);
};
// The name of a material of assets/materials.json, or an inline material object.
template <> struct Codec<std::shared_ptr<Material>> {
    static void read(const Json& j, std::shared_ptr<Material>& v, LoadContext& c);
    static Json write(const std::shared_ptr<Material>& v);
};
template <> struct Codec<Mesh> {
    static void read(const Json& j, Mesh& v, LoadContext& c);
    static Json write(const Mesh& v);
};
template <> struct Codec<TextAlign> {
    static void read(const Json& j, TextAlign& v, LoadContext& c);
    static Json write(const TextAlign& v);
};

} // namespace eng

#pragma once
// Image textures by asset-relative path, loaded once with SDL2_image and kept for the renderer's
// life. Colour images are uploaded as sRGB so shaders sample linear values. A file that cannot be
// loaded is logged once and then reported as 0 (draw untextured). Current GL context; main thread.
#include "platform/gl_api.h"

#include <filesystem>
#include <string>
#include <unordered_map>

namespace eng::gl {

class TextureCache {
public:
    explicit TextureCache(std::filesystem::path assetDir);
    ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // The texture for assetDir / relativePath, or 0 when it could not be loaded.
    GLuint get(const std::string& relativePath);

private:
    GLuint load(const std::string& relativePath);

    std::filesystem::path m_assetDir;
    std::unordered_map<std::string, GLuint> m_textures;
    float m_maxAnisotropy = 0.0f;
};

} // namespace eng::gl

/*
 * Turns image paths into GL textures on first request and answers repeats from a map. get() calls
 * load() on a miss; load() decodes the file, converts it to four-byte RGBA, uploads it and builds
 * the mipmaps. The destructor deletes the ids, so it needs the GL context too.
 */
#include "platform/internal/gl_texture_cache.h"

#include "platform/log.h"

#include <SDL.h>
#include <SDL_image.h>
#include <algorithm>

namespace eng::gl {

TextureCache::TextureCache(std::filesystem::path assetDir) : m_assetDir(std::move(assetDir)) {
    if (hasExtension("GL_EXT_texture_filter_anisotropic"))
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &m_maxAnisotropy);
}

TextureCache::~TextureCache() {
    for (auto& [path, id] : m_textures)
        if (id) glDeleteTextures(1, &id);
}

GLuint TextureCache::get(const std::string& relativePath) {
    if (relativePath.empty()) return 0;
    auto it = m_textures.find(relativePath);
    if (it != m_textures.end()) return it->second;
    const GLuint id = load(relativePath);
    // A failed load is stored as 0 as well, so a missing file costs one disk access and one log
    // line, not one per request.
    m_textures.emplace(relativePath, id);
    return id;
}

GLuint TextureCache::load(const std::string& relativePath) {
    const std::string path = (m_assetDir / relativePath).string();
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (!loaded) {
        log().writef("renderer: texture '{}' not loaded ({}), drawing untextured", relativePath, IMG_GetError());
        return 0;
    }
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    if (!rgba) {
        log().writef("renderer: texture '{}' not converted ({}), drawing untextured", relativePath, SDL_GetError());
        return 0;
    }
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // GL counts row length in pixels and SDL's pitch is in bytes: a pitch of 1024 gives 256.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rgba->pitch / 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, rgba->w, rgba->h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba->pixels);
    // Unpack state outlives this call; a leftover row length would skew later uploads of other
    // widths.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    SDL_FreeSurface(rgba);
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Stays 0 without the extension, which skips the call; a limit of 16 is capped to 8.
    if (m_maxAnisotropy > 1.0f)
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, std::min(8.0f, m_maxAnisotropy));
    return id;
}

} // namespace eng::gl

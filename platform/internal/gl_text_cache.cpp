#include "platform/internal/gl_text_cache.h"

#include "platform/log.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace eng::gl {
namespace {

constexpr const char* kFontNames[4] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf",
                                       "Comfortaa-Bold.ttf"};
constexpr std::size_t kMaxOpenFonts = 32;

std::string findFont(const std::filesystem::path& assetDir, const char* name) {
    std::vector<std::filesystem::path> dirs{assetDir / "fonts"};
    if (const char* env = std::getenv("CHAINRUNNER_FONT_DIR")) dirs.emplace_back(env);
    for (const char* d :
         {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/dejavu", "/usr/share/fonts/truetype/comfortaa",
          "/usr/share/fonts/comfortaa", "/usr/share/fonts/TTF", "/usr/local/share/fonts", "/usr/share/fonts/truetype"})
        dirs.emplace_back(d);
    for (const auto& dir : dirs) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(dir / name, ec)) return (dir / name).string();
    }
    return {};
}

} // namespace

TextCache::TextCache(const std::filesystem::path& assetDir) {
    if (TTF_Init() != 0) {
        log().writef("renderer: SDL_ttf failed ({}), no text", TTF_GetError());
        return;
    }
    m_ttfReady = true;
    for (int i = 0; i < kFaces; ++i)
        m_fontFiles[i] = findFont(assetDir, kFontNames[i]);
    if (m_fontFiles[0].empty()) {
        log().write("renderer: DejaVuSans.ttf not found, no text");
        return;
    }
    // A missing bold or mono face falls back to the regular one; the display face to the bold one.
    for (int i = 1; i < kFaces; ++i)
        if (m_fontFiles[i].empty()) {
            const int fallback = i == static_cast<int>(FontFace::Display) ? 1 : 0;
            log().writef("renderer: {} not found, using {}", kFontNames[i], m_fontFiles[fallback]);
            m_fontFiles[i] = m_fontFiles[fallback];
        }
}

TextCache::~TextCache() {
    for (auto& e : m_lru)
        glDeleteTextures(1, &e.tex.texture);
    for (auto& [key, f] : m_fonts)
        TTF_CloseFont(f);
    if (m_ttfReady) TTF_Quit();
}

TTF_Font* TextCache::font(FontFace face, int pixelSize) {
    const auto key = std::make_pair(static_cast<int>(face), pixelSize);
    auto it = m_fonts.find(key);
    if (it != m_fonts.end()) return it->second;
    if (m_fonts.size() >= kMaxOpenFonts) {
        for (auto& [k, f] : m_fonts)
            TTF_CloseFont(f);
        m_fonts.clear();
    }
    TTF_Font* f = TTF_OpenFont(m_fontFiles[static_cast<int>(face)].c_str(), pixelSize);
    if (!f)
        log().writef("renderer: font {} at {} px failed: {}", m_fontFiles[static_cast<int>(face)], pixelSize,
                     TTF_GetError());
    else
        TTF_SetFontHinting(f, TTF_HINTING_LIGHT);
    m_fonts.emplace(key, f); // a failure is remembered too, so it is logged once
    return f;
}

const TextTexture* TextCache::get(FontFace face, int pixelSize, TextAlign align, const std::string& text) {
    if (text.empty() || !hasFonts() || pixelSize <= 0) return nullptr;
    std::string key;
    key.reserve(text.size() + 16);
    key += static_cast<char>('0' + static_cast<int>(face));
    key += static_cast<char>('0' + static_cast<int>(align));
    key += std::to_string(pixelSize);
    key += '|';
    key += text;
    if (auto it = m_index.find(key); it != m_index.end()) {
        m_lru.splice(m_lru.begin(), m_lru, it->second);
        it->second->lastFrame = m_frame;
        return &it->second->tex;
    }

    TTF_Font* f = font(face, pixelSize);
    if (!f) return nullptr;
    TTF_SetFontWrappedAlign(f, align == TextAlign::Left    ? TTF_WRAPPED_ALIGN_LEFT
                               : align == TextAlign::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                           : TTF_WRAPPED_ALIGN_CENTER);
    // Wrap length 0: break at newlines only.
    SDL_Surface* s = TTF_RenderUTF8_Blended_Wrapped(f, text.c_str(), SDL_Color{255, 255, 255, 255}, 0);
    if (!s) {
        log().writef("renderer: text '{}' not rendered: {}", text, TTF_GetError());
        return nullptr;
    }
    SDL_Surface* argb =
        s->format->format == SDL_PIXELFORMAT_ARGB8888 ? s : SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    std::vector<std::uint8_t> coverage(static_cast<std::size_t>(s->w) * static_cast<std::size_t>(s->h));
    if (argb) {
        for (int y = 0; y < argb->h; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(argb->pixels) +
                                                                     static_cast<std::size_t>(y) * argb->pitch);
            for (int x = 0; x < argb->w; ++x)
                coverage[static_cast<std::size_t>(y) * argb->w + x] = static_cast<std::uint8_t>(row[x] >> 24);
        }
        if (argb != s) SDL_FreeSurface(argb);
    }
    Entry e;
    e.key = key;
    e.lastFrame = m_frame;
    e.tex.size = {s->w, s->h};
    SDL_FreeSurface(s);

    glGenTextures(1, &e.tex.texture);
    glBindTexture(GL_TEXTURE_2D, e.tex.texture);
    // Read as white with the coverage in alpha, so a mesh can wear the text like any texture.
#ifdef __EMSCRIPTEN__
    // WebGL 2 has no texture swizzle: the white is stored (four bytes a texel instead of one).
    std::vector<std::uint8_t> rgba(coverage.size() * 4, 255);
    for (std::size_t i = 0; i < coverage.size(); ++i)
        rgba[i * 4 + 3] = coverage[i];
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, e.tex.size.x, e.tex.size.y, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
#else
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, e.tex.size.x, e.tex.size.y, 0, GL_RED, GL_UNSIGNED_BYTE, coverage.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    const GLint swizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
#endif
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    m_texels += coverage.size();
    m_lru.push_front(std::move(e));
    m_index.emplace(m_lru.front().key, m_lru.begin());
    evict();
    return &m_lru.front().tex;
}

void TextCache::evict() {
    while ((m_lru.size() > kMaxEntries || m_texels > kMaxTexels) && m_lru.back().lastFrame != m_frame) {
        Entry& e = m_lru.back();
        glDeleteTextures(1, &e.tex.texture);
        m_texels -= static_cast<std::size_t>(e.tex.size.x) * static_cast<std::size_t>(e.tex.size.y);
        m_index.erase(e.key);
        m_lru.pop_back();
    }
}

} // namespace eng::gl

#pragma once
// Rendered strings for the UI. Each distinct (face, pixel size, alignment, text) is rasterised
// once by SDL2_ttf into a single-channel coverage texture (white text; the shader tints it) and
// kept in a least-recently-used cache: up to kMaxEntries strings or kMaxTexels texels, whichever
// comes first, never evicting a string used in the current frame. Whole strings rather than a
// glyph atlas because the UI shows few, mostly steady labels, and a string rendered at its exact
// pixel size keeps SDL_ttf's kerning and hinting. Current GL context; main thread.
#include "platform/gl_api.h"
#include "platform/render_list.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <glm/glm.hpp>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

typedef struct _TTF_Font TTF_Font;

namespace eng::gl {

// Display: the rounded heavy face of headings, counters and signs (Comfortaa Bold). It has no
// symbols such as ▶ ♪ ◆: a character that a face lacks is drawn from the bold face (then the
// regular one) at the same pixel size, on the same baseline.
enum class FontFace : std::uint8_t { Regular, Bold, Mono, Display };
inline constexpr int kFaces = 4;

// A string's coverage, one byte a pixel, rows top down.
struct TextRaster {
    glm::ivec2 size{0};
    std::vector<std::uint8_t> coverage;
};

// An outlined label's picture in one texture, four bytes a pixel, rows top down: r the union of
// the outline's shifted copies, 1 - (1 - c1)...(1 - cn); g their sum over 8 (how many overlap,
// for an outline drawn less than opaque); a the fill's coverage. The fill's top-left pixel is at
// origin, since copies shifted up or left widen the picture there.
struct OutlinedRaster {
    glm::ivec2 size{0};
    glm::ivec2 origin{0};
    std::vector<std::uint8_t> rgba;
};

// The most shifted copies an outline is made of (their sum over 8 must fit a byte), and the
// farthest a copy goes in pixels each way (the picture grows by it).
inline constexpr std::size_t kMaxOutlineShifts = 8;
inline constexpr int kMaxOutlineReach = 64;

// fill's coverage with copies of it shifted by whole pixels (x right, y down), as above.
// At most kMaxOutlineShifts shifts, more are ignored; each within kMaxOutlineReach, farther ones
// are brought in to it. Empty for an empty fill.
OutlinedRaster outlineRaster(const TextRaster& fill, const std::vector<glm::ivec2>& shifts);

struct TextTexture {
    GLuint texture = 0;
    glm::ivec2 size{0};   // pixels
    glm::ivec2 origin{0}; // where the fill's top-left pixel lies (outlined labels)
};

class TextCache {
public:
    static constexpr std::size_t kMaxEntries = 256;
    static constexpr std::size_t kMaxTexels = 8u << 20;

    // Looks for DejaVu and Comfortaa in assetDir/fonts, $CHAINRUNNER_FONT_DIR and the usual system folders.
    // Without fonts (logged once) every get() returns nullptr.
    explicit TextCache(const std::filesystem::path& assetDir);
    ~TextCache();
    TextCache(const TextCache&) = delete;
    TextCache& operator=(const TextCache&) = delete;

    bool hasFonts() const { return m_ttfReady && !m_fontFiles[0].empty(); }
    // Marks the start of a frame; strings fetched since are safe from eviction until the next one.
    void beginFrame() { ++m_frame; }
    // Lines split at '\n' and aligned among themselves by align. nullptr for empty text or no font.
    // Without outline shifts the texture reads as white with the coverage in alpha, so a mesh can
    // wear it; with them it holds outlineRaster()'s channels, for the UI program to compose.
    const TextTexture* get(FontFace face, int pixelSize, TextAlign align, const std::string& text,
                           const std::vector<glm::ivec2>& outlineShifts = {});

    // The size of the fill get() would give the text (without an outline), without uploading it:
    // where an outlined label's copies land depends on where its fill does.
    glm::ivec2 measure(FontFace face, int pixelSize, TextAlign align, const std::string& text);

    // What get() uploads, without a GL context: empty (size 0) for empty text or no font.
    TextRaster rasterise(FontFace face, int pixelSize, TextAlign align, const std::string& text);

    std::size_t entries() const { return m_lru.size(); }
    std::size_t texels() const { return m_texels; }

private:
    struct Entry {
        std::string key;
        TextTexture tex;
        std::uint64_t lastFrame = 0;
    };
    TTF_Font* font(FontFace face, int pixelSize);
    // A string with characters the face lacks, laid out run by run from the faces that have them.
    TextRaster rasteriseMixed(FontFace face, int pixelSize, TextAlign align, const std::string& text);
    void evict();
    static std::string keyOf(FontFace face, int pixelSize, TextAlign align, const std::string& text,
                             const std::vector<glm::ivec2>& outlineShifts);

    bool m_ttfReady = false;
    std::string m_fontFiles[kFaces];
    std::map<std::pair<int, int>, TTF_Font*> m_fonts; // (face, pixel size)
    std::list<Entry> m_lru;                           // most recent first
    std::unordered_map<std::string, std::list<Entry>::iterator> m_index;
    std::size_t m_texels = 0;
    // measure()'s answers, and its latest raster, which the get() that follows it needs.
    std::unordered_map<std::string, glm::ivec2> m_sizes;
    std::string m_measuredKey;
    TextRaster m_measured;
    std::uint64_t m_frame = 0;
};

} // namespace eng::gl

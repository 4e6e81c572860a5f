/*
 * Turns UTF-8 labels into GL textures and keeps them in a least-recently-used cache. On a miss the
 * string is rasterised on the CPU through SDL_ttf into 8-bit coverage, widened into an outline
 * picture if shifts are given, and uploaded. Measuring a label runs the same raster and parks the
 * result, so that fetching that label next does not draw it twice. The list m_lru owns the
 * textures and m_index points into it, so the two must change together. Creating and deleting
 * textures needs a current GL context, and m_frame decides what eviction must leave alone.
 */
#include "platform/internal/gl_text_cache.h"

#include "platform/log.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace eng::gl {
namespace {

// Indexed by FontFace's value, so the order must follow the enum; the fallbacks in the constructor
// also count on 0 being the regular face and 1 the bold one.
constexpr const char* kFontNames[4] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf",
                                       "Comfortaa-Bold.ttf"};
constexpr std::size_t kMaxOpenFonts = 32;

// The first directory that holds the file wins: the game's own assets, then the environment
// variable's, then the system's. An empty string means it was found nowhere. The error_code
// overload makes an unreadable directory a miss instead of an exception.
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
    // Set only after TTF_Init succeeded, so that the destructor calls TTF_Quit exactly when there
    // is an init to match.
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
            // Going upwards matters: slot 1 is settled before the display face reads it, so with
            // both bold and display files missing the display face still ends up with the regular
            // file.
            const int fallback = i == static_cast<int>(FontFace::Display) ? 1 : 0;
            log().writef("renderer: {} not found, using {}", kFontNames[i], m_fontFiles[fallback]);
            m_fontFiles[i] = m_fontFiles[fallback];
        }
}

// Fonts have to be closed before TTF_Quit shuts down the library they belong to, and the GL
// context must still be current for the textures.
TextCache::~TextCache() {
    for (auto& e : m_lru)
        glDeleteTextures(1, &e.tex.texture);
    for (auto& [key, f] : m_fonts)
        TTF_CloseFont(f);
    if (m_ttfReady) TTF_Quit();
}

// The fonts stay owned by m_fonts. A returned pointer may be closed by a later call for another
// size once the table is full, so callers fetch it anew for each raster instead of keeping it.
// Null means the file could not be opened at this size.
TTF_Font* TextCache::font(FontFace face, int pixelSize) {
    const auto key = std::make_pair(static_cast<int>(face), pixelSize);
    auto it = m_fonts.find(key);
    if (it != m_fonts.end()) return it->second;
    if (m_fonts.size() >= kMaxOpenFonts) {
        // Sizes other than this one go: a string's faces, all at its size, stay open together.
        for (auto f = m_fonts.begin(); f != m_fonts.end();)
            if (f->first.second != pixelSize) {
                if (f->second) TTF_CloseFont(f->second);
                f = m_fonts.erase(f);
            } else {
                ++f;
            }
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

namespace {

// The next code point of UTF-8 text from `at`, which it moves past it; a byte that starts no
// well-formed sequence counts as one U+FFFD, as SDL_ttf draws it.
char32_t nextCodePoint(const std::string& text, std::size_t& at) {
    // char may be signed; without the cast a byte such as 0xC3 would be negative and pass the
    // ASCII test below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b = byte(at);
    if (b < 0x80) {
        ++at;
        return b;
    }
    const int extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 0;
    // The last continuation byte would be at index at + extra, so a sequence cut off by the end of
    // the text is caught here before anything past it is read.
    if (extra == 0 || at + static_cast<std::size_t>(extra) >= text.size()) {
        ++at;
        return 0xFFFD;
    }
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 1, 2 or 3
    // continuation bytes. For C3 A9, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 gives U+00E9.
    char32_t cp = b & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            // Only the lead byte is consumed, so the byte that broke the sequence is decoded
            // afresh and a valid character there is not lost.
            ++at;
            return 0xFFFD;
        }
        cp = (cp << 6) | (byte(at + i) & 0x3F);
    }
    at += static_cast<std::size_t>(extra) + 1;
    return cp;
}

// Control characters count as provided, or a newline would send every multi-line label down the
// slower mixed path.
bool provides(TTF_Font* f, char32_t cp) { return cp < 0x20 || TTF_GlyphIsProvided32(f, cp) != 0; }

// The alpha of a rendered surface, or nothing when it cannot be read.
std::vector<std::uint8_t> alphaOf(SDL_Surface* s) {
    // Zeroed at full size first, so a failed conversion still returns w * h bytes, and callers can
    // index the result by the surface's size without a check.
    std::vector<std::uint8_t> coverage(static_cast<std::size_t>(s->w) * static_cast<std::size_t>(s->h));
    SDL_Surface* argb =
        s->format->format == SDL_PIXELFORMAT_ARGB8888 ? s : SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    if (!argb) return coverage;
    for (int y = 0; y < argb->h; ++y) {
        // Rows are stepped by pitch, not by width, because SDL may pad them. The result is packed
        // without padding.
        const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(argb->pixels) +
                                                                 static_cast<std::size_t>(y) * argb->pitch);
        for (int x = 0; x < argb->w; ++x)
            coverage[static_cast<std::size_t>(y) * argb->w + x] = static_cast<std::uint8_t>(row[x] >> 24);
    }
    if (argb != s) SDL_FreeSurface(argb);
    return coverage;
}

} // namespace

// The usual path: one face draws the whole string, newlines included. The first character that
// face lacks hands the string to rasteriseMixed instead. Any failure returns an empty raster,
// which callers recognise by its empty coverage.
TextRaster TextCache::rasterise(FontFace face, int pixelSize, TextAlign align, const std::string& text) {
    TextRaster out;
    if (text.empty() || !hasFonts() || pixelSize <= 0) return out;
    TTF_Font* f = font(face, pixelSize);
    if (!f) return out;
    for (std::size_t at = 0; at < text.size();)
        if (!provides(f, nextCodePoint(text, at))) return rasteriseMixed(face, pixelSize, align, text);

    // Alignment is state of the font, which labels of other alignments share through m_fonts, so
    // it is set before each render.
    TTF_SetFontWrappedAlign(f, align == TextAlign::Left    ? TTF_WRAPPED_ALIGN_LEFT
                               : align == TextAlign::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                           : TTF_WRAPPED_ALIGN_CENTER);
    // Wrap length 0: break at newlines only.
    SDL_Surface* s = TTF_RenderUTF8_Blended_Wrapped(f, text.c_str(), SDL_Color{255, 255, 255, 255}, 0);
    if (!s) {
        log().writef("renderer: text '{}' not rendered: {}", text, TTF_GetError());
        return out;
    }
    out.coverage = alphaOf(s);
    out.size = {s->w, s->h};
    SDL_FreeSurface(s);
    return out;
}

// Works in two passes, since alignment needs the widest line: the first renders the runs and adds
// up line sizes, the second copies them into one bitmap. The label's own font must open, which
// rasterise has checked.
TextRaster TextCache::rasteriseMixed(FontFace face, int pixelSize, TextAlign align, const std::string& text) {
    // Each line is cut into runs of one face: the label's own face wherever it has the character,
    // else the first of the fallbacks that has it (a character none has stays with the label's
    // face, which draws its missing-glyph box). A run is drawn on its own, so kerning stops at a
    // change of face; the runs share the line's baseline, the lowest of their faces' ascents.
    TTF_Font* own = font(face, pixelSize);
    std::vector<TTF_Font*> faces{own};
    // Files are compared, not faces, because the constructor may have given two faces the same
    // file, and searching that twice would find nothing new.
    for (FontFace alt : {FontFace::Bold, FontFace::Regular})
        if (TTF_Font* a = font(alt, pixelSize);
            a && m_fontFiles[static_cast<int>(alt)] != m_fontFiles[static_cast<int>(face)])
            faces.push_back(a);

    // The surface is held from renderRun until the copying pass frees it; nothing frees it
    // automatically.
    struct Run {
        TTF_Font* font;
        SDL_Surface* surface;
    };
    struct Line {
        std::vector<Run> runs;
        int width = 0, ascent = 0, height = 0;
    };
    std::vector<Line> lines;
    // A run that fails to render is logged and adds no width, so the rest of the line closes up
    // over it.
    const auto renderRun = [&](Line& line, TTF_Font* f, const std::string& part) {
        if (part.empty()) return;
        SDL_Surface* s = TTF_RenderUTF8_Blended(f, part.c_str(), SDL_Color{255, 255, 255, 255});
        if (!s) {
            log().writef("renderer: text '{}' not rendered: {}", part, TTF_GetError());
            return;
        }
        line.runs.push_back({f, s});
        line.width += s->w;
    };
    std::size_t lineStart = 0;
    // The <= gives a text that ends in a newline its last, empty line: for "a\n" the second round
    // starts at 2, the text's size, and adds a line of the own face's height.
    while (lineStart <= text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        Line line;
        line.ascent = TTF_FontAscent(own);
        // SDL_ttf reports the descent as a negative number below the baseline; negated, it can be
        // compared and added as a height.
        int descent = -TTF_FontDescent(own);
        std::string part;
        TTF_Font* partFont = own;
        for (std::size_t at = lineStart; at < lineEnd;) {
            const std::size_t from = at;
            const char32_t cp = nextCodePoint(text, at);
            TTF_Font* f = own;
            if (!provides(own, cp))
                for (TTF_Font* a : faces)
                    if (provides(a, cp)) {
                        f = a;
                        break;
                    }
            // A change of face closes the run collected so far. If the line's very first character
            // needs a fallback, the part is still empty and renderRun ignores it.
            if (f != partFont) {
                renderRun(line, partFont, part);
                part.clear();
                partFont = f;
                line.ascent = std::max(line.ascent, TTF_FontAscent(f));
                descent = std::max(descent, -TTF_FontDescent(f));
            }
            part.append(text, from, at - from);
        }
        renderRun(line, partFont, part);
        line.height = std::max(TTF_FontLineSkip(own), line.ascent + descent);
        lines.push_back(std::move(line));
        lineStart = lineEnd + 1;
    }

    TextRaster out;
    for (const Line& l : lines) {
        out.size.x = std::max(out.size.x, l.width);
        out.size.y += l.height;
    }
    if (out.size.x > 0 && out.size.y > 0)
        out.coverage.assign(static_cast<std::size_t>(out.size.x) * static_cast<std::size_t>(out.size.y), 0);
    int top = 0;
    for (Line& l : lines) {
        int x = align == TextAlign::Left    ? 0
                : align == TextAlign::Right ? out.size.x - l.width
                                            : (out.size.x - l.width) / 2;
        for (Run& r : l.runs) {
            const std::vector<std::uint8_t> alpha = alphaOf(r.surface);
            // Lines up the baselines: in a line of ascent 20, a run whose face has ascent 15
            // starts 5 rows lower.
            const int y0 = top + l.ascent - TTF_FontAscent(r.font);
            for (int y = 0; y < r.surface->h; ++y) {
                const int cy = y0 + y;
                // A surface can be taller than the room its line was given, so rows are clipped.
                // Columns need no check, since the run widths add up to at most the picture's
                // width.
                if (cy < 0 || cy >= out.size.y) continue;
                for (int sx = 0; sx < r.surface->w; ++sx) {
                    std::uint8_t& c = out.coverage[static_cast<std::size_t>(cy) * out.size.x + x + sx];
                    // The larger value is kept, so a surface reaching into a neighbouring line's
                    // rows does not wipe out what is drawn there.
                    c = std::max(c, alpha[static_cast<std::size_t>(y) * r.surface->w + sx]);
                }
            }
            x += r.surface->w;
            SDL_FreeSurface(r.surface);
        }
        top += l.height;
    }
    // With nothing drawn the lines still added height; clearing it keeps size and coverage in
    // agreement.
    if (out.coverage.empty()) out.size = {0, 0};
    return out;
}

// Packs the fill and its outline into the one picture the UI's text shader reads: r the union of
// the copies' coverage, g their sum over 8, a the fill. Blue is left at 0.
OutlinedRaster outlineRaster(const TextRaster& fill, const std::vector<glm::ivec2>& outlineShifts) {
    OutlinedRaster out;
    if (fill.size.x <= 0 || fill.size.y <= 0) return out;
    const std::size_t n = std::min(outlineShifts.size(), kMaxOutlineShifts);
    std::vector<glm::ivec2> shifts(n);
    for (std::size_t i = 0; i < n; ++i)
        shifts[i] = glm::clamp(outlineShifts[i], glm::ivec2(-kMaxOutlineReach), glm::ivec2(kMaxOutlineReach));
    // Starting from zero keeps the unshifted fill inside the picture even when all shifts point
    // one way. Shifts (-2, 0) and (2, 1) give lo (-2, 0) and hi (2, 1), so the origin is (2, 0)
    // and the picture grows by 4 by 1.
    glm::ivec2 lo(0), hi(0);
    for (std::size_t i = 0; i < n; ++i) {
        lo = glm::min(lo, shifts[i]);
        hi = glm::max(hi, shifts[i]);
    }
    out.origin = -lo;
    out.size = fill.size + hi - lo;
    const std::size_t w = static_cast<std::size_t>(out.size.x);
    out.rgba.assign(w * static_cast<std::size_t>(out.size.y) * 4, 0);
    const auto coverageAt = [&](int x, int y) -> float {
        if (x < 0 || y < 0 || x >= fill.size.x || y >= fill.size.y) return 0.0f;
        return fill.coverage[static_cast<std::size_t>(y) * fill.size.x + x] / 255.0f;
    };
    for (int y = 0; y < out.size.y; ++y)
        for (int x = 0; x < out.size.x; ++x) {
            // This pixel of the picture is pixel (x, y) - origin of the fill, and of each copy
            // that pixel less its shift.
            const int fx = x - out.origin.x, fy = y - out.origin.y;
            float through = 1.0f, sum = 0.0f;
            for (std::size_t i = 0; i < n; ++i) {
                const float c = coverageAt(fx - shifts[i].x, fy - shifts[i].y);
                // Multiplies up what the copies let through. Two copies of coverage 0.5 leave
                // 0.25, so r stores 0.75 as 191, and their sum of 1 goes into g as 32.
                through *= 1.0f - c;
                sum += c;
            }
            std::uint8_t* p = &out.rgba[(static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * 4];
            p[0] = static_cast<std::uint8_t>(std::lround((1.0f - through) * 255.0f));
            // The 8 must match the shader's factor, and the byte holds the value only while the
            // sum is at most 8.
            p[1] = static_cast<std::uint8_t>(std::lround(sum / 8.0f * 255.0f));
            p[3] = static_cast<std::uint8_t>(std::lround(coverageAt(fx, fy) * 255.0f));
        }
    return out;
}

// The text comes last, after the '|', so no character in it can be taken for one of the other
// fields. Face 0, alignment 1, size 24, shifts (-1, 0) and (1, 0) and "Hi" make "0124@-1 0,1
// 0|Hi".
std::string TextCache::keyOf(FontFace face, int pixelSize, TextAlign align, const std::string& text,
                             const std::vector<glm::ivec2>& outlineShifts) {
    const std::size_t shifts = std::min(outlineShifts.size(), kMaxOutlineShifts);
    std::string key;
    key.reserve(text.size() + 16 + shifts * 8);
    key += static_cast<char>('0' + static_cast<int>(face));
    key += static_cast<char>('0' + static_cast<int>(align));
    key += std::to_string(pixelSize);
    for (std::size_t i = 0; i < shifts; ++i) {
        key += i == 0 ? '@' : ',';
        key += std::to_string(outlineShifts[i].x);
        key += ' ';
        key += std::to_string(outlineShifts[i].y);
    }
    key += '|';
    key += text;
    return key;
}

// The size is that of the plain label, without the room an outline adds. It creates no texture and
// does not renew a cached one's place in the list.
glm::ivec2 TextCache::measure(FontFace face, int pixelSize, TextAlign align, const std::string& text) {
    if (text.empty() || !hasFonts() || pixelSize <= 0) return glm::ivec2(0);
    std::string key = keyOf(face, pixelSize, align, text, {});
    if (auto it = m_index.find(key); it != m_index.end()) return it->second->tex.size;
    if (auto it = m_sizes.find(key); it != m_sizes.end()) return it->second;
    m_measured = rasterise(face, pixelSize, align, text);
    // Sizes are dropped all at once when the table fills; the only cost is rasterising again when
    // they are next asked for.
    if (m_sizes.size() >= 4 * kMaxEntries) m_sizes.clear();
    m_sizes.emplace(key, m_measured.size);
    m_measuredKey = std::move(key);
    return m_measured.size;
}

// The texture stays the cache's: evict will not delete it while m_frame is unchanged, so callers
// ask again each frame rather than keep the pointer. Null means there is nothing to draw.
const TextTexture* TextCache::get(FontFace face, int pixelSize, TextAlign align, const std::string& text,
                                  const std::vector<glm::ivec2>& outlineShifts) {
    if (text.empty() || !hasFonts() || pixelSize <= 0) return nullptr;
    const std::size_t shifts = std::min(outlineShifts.size(), kMaxOutlineShifts);
    const std::string key = keyOf(face, pixelSize, align, text, outlineShifts);
    if (auto it = m_index.find(key); it != m_index.end()) {
        // splice relinks the node without moving it, so the iterator in m_index and pointers
        // handed out earlier remain valid.
        m_lru.splice(m_lru.begin(), m_lru, it->second);
        it->second->lastFrame = m_frame;
        return &it->second->tex;
    }

    TextRaster raster;
    // The parked raster is the bare fill, so it is matched by the key without shifts and serves
    // outlined and plain requests alike.
    if (!m_measuredKey.empty() && m_measuredKey == keyOf(face, pixelSize, align, text, {}))
        raster = std::move(m_measured);
    else
        raster = rasterise(face, pixelSize, align, text);
    // Has to happen even after a hit: the raster was moved out, and a key left behind would hand
    // an empty one to the next request.
    m_measuredKey.clear();
    if (raster.coverage.empty()) return nullptr;
    Entry e;
    e.key = key;
    e.lastFrame = m_frame;

    glGenTextures(1, &e.tex.texture);
    glBindTexture(GL_TEXTURE_2D, e.tex.texture);
    if (shifts > 0) {
        const OutlinedRaster outlined = outlineRaster(raster, outlineShifts);
        e.tex.size = outlined.size;
        e.tex.origin = outlined.origin;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, e.tex.size.x, e.tex.size.y, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     outlined.rgba.data());
    } else {
        const std::vector<std::uint8_t>& coverage = raster.coverage;
        e.tex.size = raster.size;
        // Read as white with the coverage in alpha, so a mesh can wear the text like any texture.
#ifdef __EMSCRIPTEN__
        // WebGL 2 has no texture swizzle: the white is stored (four bytes a texel instead of one).
        std::vector<std::uint8_t> rgba(coverage.size() * 4, 255);
        for (std::size_t i = 0; i < coverage.size(); ++i)
            rgba[i * 4 + 3] = coverage[i];
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, e.tex.size.x, e.tex.size.y, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
#else
        // The one-byte rows are packed, while GL expects rows padded to 4 by default and would
        // read a row of width 5 as 8 bytes. The default is put back for other uploads.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, e.tex.size.x, e.tex.size.y, 0, GL_RED, GL_UNSIGNED_BYTE, coverage.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        const GLint swizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
#endif
    }
    // An outlined label is only ever drawn by the UI, texel on pixel: the nearest texel is what a
    // filter would give, for less work. A plain one may be worn by a mesh, at any size.
    const GLint filter = shifts > 0 ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    m_texels += static_cast<std::size_t>(e.tex.size.x) * static_cast<std::size_t>(e.tex.size.y);
    m_lru.push_front(std::move(e));
    // The key is read from the stored entry because e has been moved from.
    m_index.emplace(m_lru.front().key, m_lru.begin());
    // The new entry carries the current frame, so evict cannot remove it and the pointer returned
    // below holds.
    evict();
    return &m_lru.front().tex;
}

void TextCache::evict() {
    // Each use moves an entry to the front with the current frame, so once the back one belongs to
    // this frame the others do too. The limits may therefore be exceeded within a frame rather
    // than deleting a texture it still draws with.
    while ((m_lru.size() > kMaxEntries || m_texels > kMaxTexels) && m_lru.back().lastFrame != m_frame) {
        Entry& e = m_lru.back();
        glDeleteTextures(1, &e.tex.texture);
        m_texels -= static_cast<std::size_t>(e.tex.size.x) * static_cast<std::size_t>(e.tex.size.y);
        // Comes before pop_back, since the key lives in the entry being removed.
        m_index.erase(e.key);
        m_lru.pop_back();
    }
}

} // namespace eng::gl

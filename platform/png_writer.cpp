/*
 * Checks the buffer against the size, copies it row by row into an SDL surface and has SDL_image
 * encode that; each failure fills the optional error text and returns false.
 */
#include "platform/png_writer.h"

#include <SDL.h>
#include <SDL_image.h>
#include <cstring>

namespace eng {

bool writePng(const std::filesystem::path& path, const std::vector<std::uint8_t>& rgba, glm::ivec2 size,
              std::string* error) {
    auto fail = [&](std::string text) {
        if (error) *error = std::move(text);
        return false;
    };
    if (size.x <= 0 || size.y <= 0) return fail("png: empty image");
    // Widened before multiplying so a large width cannot overflow int; 2x3 pixels need 24 bytes.
    const std::size_t rowBytes = static_cast<std::size_t>(size.x) * 4;
    if (rgba.size() != rowBytes * static_cast<std::size_t>(size.y))
        return fail("png: " + std::to_string(rgba.size()) + " bytes for " + std::to_string(size.x) + "x" +
                    std::to_string(size.y));

    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, size.x, size.y, 32, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return fail(std::string("png: ") + SDL_GetError());
    auto* dst = static_cast<std::uint8_t*>(surface->pixels);
    // The surface may pad its rows, so the target steps by pitch and the source by rowBytes; with
    // height 3, y = 0 takes source row 2.
    for (int y = 0; y < size.y; ++y)
        std::memcpy(dst + static_cast<std::size_t>(y) * surface->pitch,
                    rgba.data() + static_cast<std::size_t>(size.y - 1 - y) * rowBytes, rowBytes);
    const int rc = IMG_SavePNG(surface, path.string().c_str());
    SDL_FreeSurface(surface);
    if (rc != 0) return fail("png: " + path.string() + ": " + IMG_GetError());
    return true;
}

} // namespace eng

// The pictures of native ad assets, drawn and written once.
#include "platform/ads/ads_runtime.h"
#include "platform/main_thread.h"
#include "platform/png_writer.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <filesystem>
#include <vector>

namespace adsdk {

// Returns the path of a native asset's picture, painting it on the first request and answering
// later ones from m_textures. The picture is computed pixel by pixel in memory from coordinates
// between 0 and 1, then written as a PNG into m_textureDir. Any name other than "icon" gets the
// badge. A failed write is remembered as an empty path, so it is logged once and not tried again.
std::string Runtime::nativeTexture(const std::string& which) {
    assert(eng::isMainThread() && "native ad textures are made on the main thread");
    if (auto it = m_textures.find(which); it != m_textures.end()) return it->second;
    const int n = 128;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(n * n * 4));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Rows follow each other with four bytes per pixel: x = 3, y = 2 starts at byte (2 *
            // 128 + 3) * 4 = 1036.
            std::uint8_t* p = &px[static_cast<std::size_t>((y * n + x) * 4)];
            // The half step samples pixel centres, which keeps the shapes symmetrical about 0.5.
            const float fx = (x + 0.5f) / n, fy = (y + 0.5f) / n;
            glm::vec4 c(0.0f);
            if (which == "icon") {
                // A rounded tile with a diagonal gradient and a white play mark.
                const float dx = std::max(0.0f, std::abs(fx - 0.5f) - 0.32f);
                const float dy = std::max(0.0f, std::abs(fy - 0.5f) - 0.32f);
                // Both distances are zero within 0.32 of the centre, and 0.32 + 0.18 reaches the
                // border at 0.5, so only the corners are cut off. Pixels outside keep the fully
                // transparent start colour.
                if (dx * dx + dy * dy <= 0.18f * 0.18f) {
                    c = glm::mix(glm::vec4(0.16f, 0.55f, 0.98f, 1), glm::vec4(0.55f, 0.25f, 0.95f, 1),
                                 (fx + fy) * 0.5f);
                    // Triangle pointing right, centred.
                    const float tx = fx - 0.40f, ty = std::abs(fy - 0.5f);
                    // The half height shrinks from 0.2 at the left edge to 0 at the tip; at tx =
                    // 0.14 it is 0.1.
                    if (tx >= 0 && tx <= 0.28f && ty <= 0.2f * (1.0f - tx / 0.28f)) c = glm::vec4(1);
                }
            } else {
                // The AdChoices mark: a light badge with a blue triangle and dot.
                c = glm::vec4(0.95f, 0.96f, 0.98f, 1);
                const float tx = fx - 0.22f, ty = std::abs(fy - 0.5f);
                if (tx >= 0 && tx <= 0.56f && ty <= 0.32f * (1.0f - tx / 0.56f)) c = glm::vec4(0.0f, 0.65f, 0.9f, 1);
                const float ddx = fx - 0.42f, ddy = fy - 0.5f;
                // Painted last so that it lies over the triangle; the radius is about 9 pixels.
                if (ddx * ddx + ddy * ddy < 0.07f * 0.07f) c = glm::vec4(1);
            }
            for (int k = 0; k < 4; ++k)
                p[k] = static_cast<std::uint8_t>(std::clamp(c[k], 0.0f, 1.0f) * 255.0f + 0.5f);
        }
    // This overload reports through ec instead of throwing; the result of writePng below decides
    // what is returned.
    std::error_code ec;
    std::filesystem::create_directories(m_textureDir, ec);
    const std::filesystem::path path = m_textureDir / (which + ".png");
    std::string why;
    if (!eng::writePng(path, px, {n, n}, &why)) {
        log("Ads: native ad texture not written: " + why);
        return m_textures[which] = "";
    }
    return m_textures[which] = path.string();
}

} // namespace adsdk

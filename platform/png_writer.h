#pragma once
// Saving frames as PNG files (screenshots, the headless `shot` command, test artefacts).
// Any thread; touches no GL.
#include <cstdint>
#include <filesystem>
#include <glm/glm.hpp>
#include <string>
#include <vector>

namespace eng {

// rgba holds size.x * size.y RGBA pixels in GL's order: the first row is the BOTTOM of the image
// (as GlRenderer::readPixels returns them); the file is written top row first. False (and *error
// set when not null) on a size mismatch or a write failure; the folder must exist.
bool writePng(const std::filesystem::path& path, const std::vector<std::uint8_t>& rgba, glm::ivec2 size,
              std::string* error);

} // namespace eng

#pragma once
// Reading the game's data files (scenes, templates, scripts) whole. Only regular files are read:
// a folder, a device such as /dev/zero or a FIFO is refused (the open never blocks), and so is a
// file larger than the bound, so a bad path can neither hang the game nor exhaust its memory.
#include <cstdint>
#include <filesystem>
#include <string>

namespace eng {

constexpr std::uintmax_t kMaxDataFileBytes = 64u << 20;

// The whole file into `out`. False with a message naming the file and what is wrong.
bool readDataFile(const std::filesystem::path& path, std::string& out, std::string* error,
                  std::uintmax_t maxBytes = kMaxDataFileBytes);

} // namespace eng

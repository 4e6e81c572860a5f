#pragma once
// Decoded sound clips: whole files held in memory as interleaved signed 16-bit samples.
//
// WAV is read with SDL (any PCM/float/ADPCM layout SDL knows, converted to S16; sample rate and
// channel count are kept as in the file). OGG Vorbis is decoded with libvorbisfile, which is
// loaded at run time (SDL_mixer already depends on it, so it is on every machine that has our
// sound); if that library can't be found, OGG falls back to SDL_mixer's decoder, which works only
// while a mixer is open (SdlAudioBackend) and then yields the mixer's own rate and channels.
// Clips are immutable once loaded and shared by pointer. Main thread only.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace eng {

struct AudioClip {
    std::string name;                  // file stem, e.g. "click"
    double lengthSeconds = 0;          // frames / sampleRate
    int sampleRate = 0;                // Hz
    int channels = 0;                  // 1 = mono, 2 = stereo
    std::vector<std::int16_t> samples; // interleaved, frames * channels values

    std::size_t frames() const { return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0; }
};

// Loads a .wav or .ogg file (the format is told by its first bytes, not its name). On any failure
// (missing, unreadable, truncated, unknown format) returns nullptr and, if `error` is given, writes
// a one-line reason naming the file. Never throws.
std::shared_ptr<const AudioClip> loadAudioClip(const std::filesystem::path& path, std::string* error = nullptr);

// Builds a clip from samples already in memory (interleaved S16). Used by tests and tools.
std::shared_ptr<const AudioClip> makeAudioClip(std::string name, int sampleRate, int channels,
                                               std::vector<std::int16_t> samples);

// Loads each file once and hands out the same clip afterwards. Failures are not remembered, so a
// file that appears later loads on the next request. Main thread only.
class ClipLibrary {
public:
    std::shared_ptr<const AudioClip> get(const std::filesystem::path& path, std::string* error = nullptr);
    bool contains(const std::filesystem::path& path) const;
    std::size_t size() const { return m_clips.size(); }
    void clear() { m_clips.clear(); }

private:
    static std::string key(const std::filesystem::path& path);
    std::unordered_map<std::string, std::shared_ptr<const AudioClip>> m_clips;
};

} // namespace eng

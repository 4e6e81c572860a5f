#pragma once
// The world's sound: the output backend (the null one until a device is opened), the global
// listener volume and the clip library.
#include "platform/audio_backend.h"
#include "platform/audio_clip.h"

#include <filesystem>
#include <memory>
#include <string>

namespace eng {

class AudioSystem {
public:
    AudioSystem();
    ~AudioSystem();
    AudioBackend& backend() { return *m_backend; }
    // Replaces the backend (the windowed game opens the sound device).
    void setBackend(std::unique_ptr<AudioBackend> b);
    NullAudioBackend* nullBackend() { return dynamic_cast<NullAudioBackend*>(m_backend.get()); }
    // The global listener volume, 0 silent to 1 full; it scales everything and stops nothing.
    void setListenerVolume(float v) { m_backend->setListenerVolume(v); }
    float listenerVolume() const { return m_backend->listenerVolume(); }
    // "sfx:name" is a synthesised clip (sfxDir/name.wav); other text a path under the assets.
    std::shared_ptr<const AudioClip> clip(const std::string& ref, std::string* error = nullptr);
    std::filesystem::path sfxDir;
    std::filesystem::path assetDir;

private:
    std::unique_ptr<AudioBackend> m_backend;
    ClipLibrary m_clips;
};

} // namespace eng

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
    AudioBackend& backend() { return m_slot->backend(); }
    // Replaces the backend (the windowed game opens the sound device). Safe while sound sources
    // exist: their channels re-bind to the new backend on their next use, and what they had
    // sounding ends with the old one. The listener volume carries over.
    void setBackend(std::unique_ptr<AudioBackend> b);
    // Shared with the channels, which keep it (and so the current backend) alive.
    const std::shared_ptr<BackendSlot>& slot() const { return m_slot; }
    NullAudioBackend* nullBackend() { return dynamic_cast<NullAudioBackend*>(&m_slot->backend()); }
    // The global listener volume, 0 silent to 1 full; it scales everything and stops nothing.
    void setListenerVolume(float v) { m_slot->backend().setListenerVolume(v); }
    float listenerVolume() const { return m_slot->backend().listenerVolume(); }
    // "sfx:name" is a synthesised clip (sfxDir/name.wav); other text a path under the assets.
    std::shared_ptr<const AudioClip> clip(const std::string& ref, std::string* error = nullptr);
    std::filesystem::path sfxDir;
    std::filesystem::path assetDir;

private:
    std::shared_ptr<BackendSlot> m_slot;
    ClipLibrary m_clips;
};

} // namespace eng

#pragma once
// One sound source: a current clip, a volume and an on/off switch, over an AudioBackend.
//
// The source has its own playback (started by play) and any number of one-shots layered on top:
//  - setClip only swaps the current clip; whatever is playing carries on.
//  - play starts the current clip from its start, cutting the source's own playback if it was
//    still going (never the one-shots). No clip: nothing happens.
//  - playOneShot layers a clip at volume × scale; the current clip and everything playing are left alone.
//  - isPlaying tells about the own playback only; one-shots never count.
//  - stop ends the own playback; one-shots play out.
//  - setEnabled(false) stops the own playback and makes play/playOneShot do nothing until enabled
//    again; enabling restarts nothing.
//  - setVolume applies at once to the own playback and to one-shots still sounding.
// Destroying the source stops its own playback and lets one-shots finish.
// A channel made on a backend reference needs that backend to outlive it; one made on a
// BackendSlot follows the slot's backend across replacements (what was sounding on the old
// backend ended with it). Main thread only.
#include "platform/audio_backend.h"

#include <memory>
#include <vector>

namespace eng {

class SoundChannel {
public:
    explicit SoundChannel(AudioBackend& backend) : m_backend(&backend) {}
    explicit SoundChannel(std::shared_ptr<const BackendSlot> slot)
        : m_backend(&slot->backend()), m_slot(std::move(slot)), m_generation(m_slot->generation()) {}
    ~SoundChannel();
    SoundChannel(SoundChannel&& other) noexcept;
    SoundChannel& operator=(SoundChannel&& other) noexcept;
    SoundChannel(const SoundChannel&) = delete;
    SoundChannel& operator=(const SoundChannel&) = delete;

    void setClip(std::shared_ptr<const AudioClip> clip) { m_clip = std::move(clip); }
    const std::shared_ptr<const AudioClip>& clip() const { return m_clip; }

    // Linear gain 0..1 (clamped); default 1.
    void setVolume(float volume);
    float volume() const { return m_volume; }

    void play();
    // `volumeScale` (>= 0, may exceed 1) multiplies the source volume; the product is clamped to 0..1.
    void playOneShot(std::shared_ptr<const AudioClip> clip, float volumeScale = 1.0f);
    bool isPlaying() const;
    // One-shots of this channel still sounding.
    std::size_t oneShotsSounding() const;
    void stop();

    void setEnabled(bool enabled);
    bool enabled() const { return m_enabled; }

private:
    struct OneShot {
        VoiceId voice;
        float scale;
    };
    void forgetFinishedOneShots();
    // The backend to use now (re-bound when the slot's backend was replaced).
    AudioBackend& backend();
    const AudioBackend* liveBackend() const; // null when the slot moved on and nothing is re-bound yet

    AudioBackend* m_backend;
    std::shared_ptr<const BackendSlot> m_slot;
    std::uint64_t m_generation = 0;
    std::shared_ptr<const AudioClip> m_clip;
    float m_volume = 1;
    bool m_enabled = true;
    VoiceId m_voice = kNoVoice;
    std::vector<OneShot> m_oneShots; // only to follow volume changes; pruned as they finish
};

} // namespace eng

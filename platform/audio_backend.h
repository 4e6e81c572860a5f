#pragma once
// Where sound goes. A backend plays clips on voices; a voice is one playing instance of one clip,
// named by a VoiceId that is never reused. Volumes are linear gains in 0..1 (values outside are
// clamped). The listener volume scales every voice, present and future, and stops nothing.
// Main thread only.
//
// NullAudioBackend is the silent backend used headless and when there is no sound device. It keeps
// a virtual clock that only advance() moves: a voice sounds from the clock time it was started
// until its clip's length has elapsed on that clock. It also records every play for tests.
#include "platform/audio_clip.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace eng {

using VoiceId = std::uint32_t;
constexpr VoiceId kNoVoice = 0;

class AudioBackend {
public:
    virtual ~AudioBackend() = default;

    // Starts the clip from its beginning. Returns kNoVoice (and plays nothing) for a null or empty clip.
    virtual VoiceId play(std::shared_ptr<const AudioClip> clip, float volume) = 0;
    // Unknown or finished voices are ignored.
    virtual void stop(VoiceId voice) = 0;
    virtual bool playing(VoiceId voice) const = 0;
    virtual void setVoiceVolume(VoiceId voice, float volume) = 0;
    virtual void setListenerVolume(float volume) = 0;
    virtual float listenerVolume() const = 0;
    // Moves the virtual clock of backends that have one; real devices keep their own time and ignore it.
    virtual void advance(double realSeconds) = 0;
};

// The backend the game currently plays through, shared by the sound system and every sound
// channel made from it. Replacing it (the windowed game opens the sound device) bumps the
// generation, so a channel notices, drops the voice ids of the old backend and plays on the new
// one: no channel can be left holding a destroyed backend.
class BackendSlot {
public:
    explicit BackendSlot(std::unique_ptr<AudioBackend> backend) : m_backend(std::move(backend)) {}
    AudioBackend& backend() const { return *m_backend; }
    std::uint64_t generation() const { return m_generation; }
    void replace(std::unique_ptr<AudioBackend> backend) {
        m_backend = std::move(backend);
        ++m_generation;
    }

private:
    std::unique_ptr<AudioBackend> m_backend;
    std::uint64_t m_generation = 0;
};

// Volume as backends store it: NaN becomes 0, everything else clamped to 0..1.
float clampVolume(float volume);

class NullAudioBackend final : public AudioBackend {
public:
    struct PlayRecord {
        std::string clip; // clip name
        float volume;     // the voice volume asked for (before the listener volume)
        double time;      // virtual clock, seconds
        VoiceId voice;
    };

    VoiceId play(std::shared_ptr<const AudioClip> clip, float volume) override;
    void stop(VoiceId voice) override;
    bool playing(VoiceId voice) const override;
    void setVoiceVolume(VoiceId voice, float volume) override;
    void setListenerVolume(float volume) override { m_listener = clampVolume(volume); }
    float listenerVolume() const override { return m_listener; }
    void advance(double realSeconds) override;

    double clock() const { return m_clock; }
    // Voices still sounding on the virtual clock.
    std::size_t activeVoices() const;
    // The voice's own volume, or -1 for a voice that isn't sounding.
    float voiceVolume(VoiceId voice) const;
    const std::vector<PlayRecord>& history() const { return m_history; }
    void clearHistory() { m_history.clear(); }

private:
    struct Voice {
        std::shared_ptr<const AudioClip> clip;
        float volume;
        double endTime;
    };
    const Voice* find(VoiceId voice) const;

    std::unordered_map<VoiceId, Voice> m_voices;
    std::vector<PlayRecord> m_history;
    double m_clock = 0;
    float m_listener = 1;
    VoiceId m_next = 1;
};

} // namespace eng

#pragma once
// Sound through SDL_mixer. Each voice is one Mix channel playing a Mix_Chunk made from the clip's
// samples, converted once per clip to the device's format and kept while the clip is alive or a
// voice still plays it. The channel volume is listener × voice volume. Starts with 32 channels and
// doubles them (up to 256) when all are busy; past that a play is dropped. This backend owns every
// Mix channel: nothing else may play chunks on the mixer (music through Mix_PlayMusic is fine).
// Main thread only; at most one instance at a time.
#include "platform/audio_backend.h"
#include "platform/log.h"

#include <memory>
#include <unordered_map>
#include <vector>

struct Mix_Chunk;

namespace eng {

class SdlAudioBackend final : public AudioBackend {
public:
    // Opens the audio subsystem and the mixer (44100 Hz, S16, stereo; the device may change rate
    // and channel count). Without a usable device returns nullptr after writing exactly one line
    // to `log` (nullptr means the process log), and the caller runs on NullAudioBackend.
    static std::unique_ptr<SdlAudioBackend> create(Log* log);
    ~SdlAudioBackend() override;
    SdlAudioBackend(const SdlAudioBackend&) = delete;
    SdlAudioBackend& operator=(const SdlAudioBackend&) = delete;

    VoiceId play(std::shared_ptr<const AudioClip> clip, float volume) override;
    void stop(VoiceId voice) override;
    bool playing(VoiceId voice) const override;
    void setVoiceVolume(VoiceId voice, float volume) override;
    void setListenerVolume(float volume) override;
    float listenerVolume() const override { return m_listener; }
    void advance(double) override {}

    // Mix channels allocated right now.
    int channelCount() const { return static_cast<int>(m_channelVoice.size()); }
    // The Mix volume (0..128) on the voice's channel, or -1 if the voice isn't sounding.
    int mixVolume(VoiceId voice) const;
    int deviceRate() const { return m_rate; }
    int deviceChannels() const { return m_channels; }

private:
    struct Chunk; // converted samples + the Mix_Chunk over them
    struct CachedChunk {
        std::weak_ptr<const AudioClip> clip;
        std::shared_ptr<Chunk> chunk;
    };
    struct Voice {
        int channel;
        float volume;
        std::shared_ptr<Chunk> chunk;
    };

    SdlAudioBackend(Log& log, int rate, unsigned short format, int channels);
    std::shared_ptr<Chunk> chunkFor(const std::shared_ptr<const AudioClip>& clip);
    const Voice* sounding(VoiceId voice) const;
    int freeChannel();
    void applyVolume(const Voice& v) const;
    void forgetFinished();

    Log& m_log;
    int m_rate;
    unsigned short m_format;
    int m_channels;
    float m_listener = 1;
    VoiceId m_next = 1;
    std::unordered_map<VoiceId, Voice> m_voices;
    std::vector<VoiceId> m_channelVoice; // which voice each Mix channel last played
    std::unordered_map<const AudioClip*, CachedChunk> m_chunks;
};

} // namespace eng

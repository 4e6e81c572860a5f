/*
 * Simulates playback without sound: play stamps a voice with its end time on the virtual clock,
 * and advance moves the clock and drops voices that have reached theirs. Queries go through find,
 * which applies the same end test.
 */
#include "platform/audio_backend.h"

#include <algorithm>
#include <cmath>

namespace eng {

namespace {
// Steps of the virtual clock add up with rounding error; a voice counts as done this close to its end.
constexpr double kClockSlack = 1e-9;
} // namespace

// std::clamp would let NaN through, as its comparisons are all false for it.
float clampVolume(float volume) { return std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f); }

VoiceId NullAudioBackend::play(std::shared_ptr<const AudioClip> clip, float volume) {
    if (!clip || clip->frames() == 0) return kNoVoice;
    const VoiceId id = m_next++;
    volume = clampVolume(volume);
    m_history.push_back({clip->name, volume, m_clock, id});
    m_voices.emplace(id, Voice{clip, volume, m_clock + clip->lengthSeconds});
    return id;
}

void NullAudioBackend::stop(VoiceId voice) { m_voices.erase(voice); }

const NullAudioBackend::Voice* NullAudioBackend::find(VoiceId voice) const {
    auto it = m_voices.find(voice);
    if (it == m_voices.end() || m_clock >= it->second.endTime - kClockSlack) return nullptr;
    return &it->second;
}

bool NullAudioBackend::playing(VoiceId voice) const { return find(voice) != nullptr; }

void NullAudioBackend::setVoiceVolume(VoiceId voice, float volume) {
    if (auto it = m_voices.find(voice); it != m_voices.end()) it->second.volume = clampVolume(volume);
}

void NullAudioBackend::advance(double realSeconds) {
    // Written as a negation so that NaN is turned away too; it would spoil the clock for good.
    if (!(realSeconds > 0)) return;
    m_clock += realSeconds;
    // Ten steps of 0.1 add up to just under 1, so without the slack a one-second clip would still
    // be sounding.
    std::erase_if(m_voices, [this](const auto& kv) { return m_clock >= kv.second.endTime - kClockSlack; });
}

std::size_t NullAudioBackend::activeVoices() const {
    return static_cast<std::size_t>(
        std::count_if(m_voices.begin(), m_voices.end(), [this](const auto& kv) { return playing(kv.first); }));
}

float NullAudioBackend::voiceVolume(VoiceId voice) const {
    const Voice* v = find(voice);
    return v ? v->volume : -1.0f;
}

} // namespace eng

#include "platform/sound_channel.h"

#include <cmath>
#include <utility>

namespace eng {

SoundChannel::~SoundChannel() { stop(); }

SoundChannel::SoundChannel(SoundChannel&& other) noexcept
    : m_backend(other.m_backend), m_clip(std::move(other.m_clip)), m_volume(other.m_volume), m_enabled(other.m_enabled),
      m_voice(std::exchange(other.m_voice, kNoVoice)), m_oneShots(std::exchange(other.m_oneShots, {})) {}

SoundChannel& SoundChannel::operator=(SoundChannel&& other) noexcept {
    if (this != &other) {
        stop();
        m_backend = other.m_backend;
        m_clip = std::move(other.m_clip);
        m_volume = other.m_volume;
        m_enabled = other.m_enabled;
        m_voice = std::exchange(other.m_voice, kNoVoice);
        m_oneShots = std::exchange(other.m_oneShots, {});
    }
    return *this;
}

void SoundChannel::forgetFinishedOneShots() {
    std::erase_if(m_oneShots, [this](const OneShot& s) { return !m_backend->playing(s.voice); });
}

void SoundChannel::setVolume(float volume) {
    m_volume = clampVolume(volume);
    if (m_voice != kNoVoice) m_backend->setVoiceVolume(m_voice, m_volume);
    forgetFinishedOneShots();
    for (const OneShot& s : m_oneShots)
        m_backend->setVoiceVolume(s.voice, clampVolume(m_volume * s.scale));
}

void SoundChannel::play() {
    if (!m_enabled || !m_clip) return;
    stop();
    m_voice = m_backend->play(m_clip, m_volume);
}

void SoundChannel::playOneShot(std::shared_ptr<const AudioClip> clip, float volumeScale) {
    if (!m_enabled || !clip) return;
    const float scale = std::isnan(volumeScale) || volumeScale < 0 ? 0.0f : volumeScale; // may exceed 1
    const VoiceId voice = m_backend->play(std::move(clip), clampVolume(m_volume * scale));
    if (voice == kNoVoice) return;
    forgetFinishedOneShots();
    m_oneShots.push_back({voice, scale});
}

bool SoundChannel::isPlaying() const { return m_voice != kNoVoice && m_backend->playing(m_voice); }

void SoundChannel::stop() {
    if (m_voice != kNoVoice) m_backend->stop(m_voice);
    m_voice = kNoVoice;
}

void SoundChannel::setEnabled(bool enabled) {
    if (!enabled) stop();
    m_enabled = enabled;
}

} // namespace eng

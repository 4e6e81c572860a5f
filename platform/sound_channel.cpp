/*
 * Turns a channel's requests into voices on the backend and keeps their ids, so that later volume
 * changes and stops can reach them. Calls that start, stop or adjust sound go through backend(),
 * which first drops ids belonging to a replaced backend; the const queries use liveBackend() and
 * read as silent until that has happened. Own playback is a single id, one-shots a list trimmed on
 * volume changes and new one-shots.
 */
#include "platform/sound_channel.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace eng {

SoundChannel::~SoundChannel() { stop(); }

// Taking the voice ids out of the source leaves its destructor nothing to stop, so the sound
// carries on under the new owner.
SoundChannel::SoundChannel(SoundChannel&& other) noexcept
    : m_backend(other.m_backend), m_slot(std::move(other.m_slot)), m_generation(other.m_generation),
      m_clip(std::move(other.m_clip)), m_volume(other.m_volume), m_enabled(other.m_enabled),
      m_voice(std::exchange(other.m_voice, kNoVoice)), m_oneShots(std::exchange(other.m_oneShots, {})) {}

SoundChannel& SoundChannel::operator=(SoundChannel&& other) noexcept {
    if (this != &other) {
        // The voice held so far must end before its id is overwritten, or this channel could no
        // longer stop it.
        stop();
        m_backend = other.m_backend;
        m_slot = std::move(other.m_slot);
        m_generation = other.m_generation;
        m_clip = std::move(other.m_clip);
        m_volume = other.m_volume;
        m_enabled = other.m_enabled;
        m_voice = std::exchange(other.m_voice, kNoVoice);
        m_oneShots = std::exchange(other.m_oneShots, {});
    }
    return *this;
}

AudioBackend& SoundChannel::backend() {
    if (m_slot && m_slot->generation() != m_generation) {
        // The old backend is gone, and its voices with it; their ids mean nothing to the new one.
        m_backend = &m_slot->backend();
        m_generation = m_slot->generation();
        m_voice = kNoVoice;
        m_oneShots.clear();
    }
    return *m_backend;
}

const AudioBackend* SoundChannel::liveBackend() const {
    if (m_slot && m_slot->generation() != m_generation) return nullptr;
    return m_backend;
}

void SoundChannel::forgetFinishedOneShots() {
    AudioBackend& b = backend();
    std::erase_if(m_oneShots, [&b](const OneShot& s) { return !b.playing(s.voice); });
}

void SoundChannel::setVolume(float volume) {
    m_volume = clampVolume(volume);
    // Fetched before m_voice is read, since a re-bind clears both it and the list.
    AudioBackend& b = backend();
    if (m_voice != kNoVoice) b.setVoiceVolume(m_voice, m_volume);
    forgetFinishedOneShots();
    for (const OneShot& s : m_oneShots)
        b.setVoiceVolume(s.voice, clampVolume(m_volume * s.scale));
}

void SoundChannel::play() {
    if (!m_enabled || !m_clip) return;
    stop();
    m_voice = backend().play(m_clip, m_volume);
}

void SoundChannel::playOneShot(std::shared_ptr<const AudioClip> clip, float volumeScale) {
    if (!m_enabled || !clip) return;
    const float scale = std::isnan(volumeScale) || volumeScale < 0 ? 0.0f : volumeScale; // may exceed 1
    const VoiceId voice = backend().play(std::move(clip), clampVolume(m_volume * scale));
    if (voice == kNoVoice) return;
    forgetFinishedOneShots();
    // The scale is kept, not the product, so a later volume applies afresh: scale 1.5 sounds at
    // 0.75 under volume 0.5 and at 1 under volume 1.
    m_oneShots.push_back({voice, scale});
}

bool SoundChannel::isPlaying() const {
    const AudioBackend* b = liveBackend();
    return b && m_voice != kNoVoice && b->playing(m_voice);
}

std::size_t SoundChannel::oneShotsSounding() const {
    const AudioBackend* b = liveBackend();
    if (!b) return 0;
    return static_cast<std::size_t>(
        std::count_if(m_oneShots.begin(), m_oneShots.end(), [b](const OneShot& s) { return b->playing(s.voice); }));
}

void SoundChannel::stop() {
    if (m_voice != kNoVoice) backend().stop(m_voice);
    m_voice = kNoVoice;
}

void SoundChannel::setEnabled(bool enabled) {
    if (!enabled) stop();
    m_enabled = enabled;
}

} // namespace eng

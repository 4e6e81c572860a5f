/*
 * Resolves clip references to files, reads and writes clips in scene data, and drives each sound
 * source through a channel made on first use. Channels share the system's backend slot, so a new
 * backend placed in that slot reaches them without rebuilding any. The enabling and disabling
 * steps pass the component's state on to its channel, and starting a sound pushes the current
 * volume first.
 */
#include "platform/audio_system.h"

#include "platform/audio_source.h"
#include "platform/log.h"
#include "platform/reflection.h"
#include "platform/sound_channel.h"
#include "platform/systems.h"

namespace eng {

AudioSystem::AudioSystem() : m_slot(std::make_shared<BackendSlot>(std::make_unique<NullAudioBackend>())) {}
AudioSystem::~AudioSystem() = default;

void AudioSystem::setBackend(std::unique_ptr<AudioBackend> b) {
    if (!b) return;
    // Must come before replace(), because afterwards the slot holds the new backend and the old
    // volume can no longer be read from it.
    b->setListenerVolume(m_slot->backend().listenerVolume());
    m_slot->replace(std::move(b));
}

std::shared_ptr<const AudioClip> AudioSystem::clip(const std::string& ref, std::string* error) {
    if (ref.rfind("sfx:", 0) == 0) {
        const std::string name = ref.substr(4);
        // "sfx:click" gives the name "click" and loads sfxDir/click.wav, while "sfx:", "sfx:a/b"
        // and "sfx:.." are refused before the library is asked.
        const bool plain = !name.empty() && name.find('/') == std::string::npos && name.find("..") == std::string::npos;
        if (!plain) {
            if (error) *error = "clip name '" + ref + "' is not a plain name";
            return nullptr;
        }
        return m_clips.get(sfxDir / (name + ".wav"), error);
    }
    if (ref.find("..") != std::string::npos || (!ref.empty() && ref[0] == '/')) {
        if (error) *error = "clip path '" + ref + "' must stay inside the asset folder";
        return nullptr;
    }
    return m_clips.get(assetDir / ref, error);
}

void Codec<std::shared_ptr<const AudioClip>>::read(const Json& j, std::shared_ptr<const AudioClip>& v, LoadContext& c) {
    if (j.is_null()) {
        v = nullptr;
        return;
    }
    if (!j.is_string()) c.fail("expected a clip name such as \"sfx:click\"");
    std::string error;
    v = c.systems().audio->clip(j.get<std::string>(), &error);
    if (!v) c.fail("sound clip '" + j.get<std::string>() + "': " + error);
}

Json Codec<std::shared_ptr<const AudioClip>>::write(const std::shared_ptr<const AudioClip>& v) {
    return v ? Json(v->name) : Json();
}

AudioSource::AudioSource() = default;
AudioSource::~AudioSource() = default;

void AudioSource::reflect(TypeBuilder<AudioSource>& t) {
    t.field("clip", &AudioSource::clip);
    t.field("volume", &AudioSource::volume);
    t.field("playOnAwake", &AudioSource::playOnAwake);
}

SoundChannel& AudioSource::channel() {
    if (!m_channel) {
        m_channel = std::make_unique<SoundChannel>(std::shared_ptr<const BackendSlot>(systems().audio->slot()));
        // A channel can be made before or after the enabling step, so it takes over the state the
        // component has now.
        m_channel->setEnabled(isActiveAndEnabled());
    }
    // The volume is a plain field with no setter, so a change to it reaches the channel only on
    // the next call that passes through here.
    m_channel->setVolume(volume);
    return *m_channel;
}

void AudioSource::setClip(ClipRef c) {
    clip = std::move(c);
    channel().setClip(clip);
}

void AudioSource::play() {
    SoundChannel& ch = channel();
    // Code or the scene loader may have assigned the clip field directly, so it is handed over
    // again, even when the source is disabled.
    ch.setClip(clip);
    if (!isActiveAndEnabled()) return; // a disabled source plays nothing
    ch.play();
}

void AudioSource::playOneShot(const ClipRef& c, float volumeScale) {
    if (!isActiveAndEnabled()) return;
    channel().playOneShot(c, volumeScale);
}

bool AudioSource::isPlaying() const { return m_channel && m_channel->isPlaying(); }

std::size_t AudioSource::oneShotsSounding() const { return m_channel ? m_channel->oneShotsSounding() : 0; }

void AudioSource::stop() {
    if (m_channel) m_channel->stop();
}

void AudioSource::awake() { channel().setClip(clip); }

void AudioSource::onEnable() {
    // The channel is switched on before play() uses it. With playOnAwake set, the clip starts on
    // every enabling, not just the first.
    channel().setEnabled(true);
    if (playOnAwake) play();
}

void AudioSource::onDisable() {
    if (m_channel) m_channel->setEnabled(false);
}

} // namespace eng

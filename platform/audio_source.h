#pragma once
// The sound-source component: one current clip, play, one-shots layered over it, is-playing,
// stop, and the component's enabled switch. The rules are those of SoundChannel.
#include "platform/component.h"

#include <memory>
#include <string>

namespace eng {

struct AudioClip;
class SoundChannel;
template <class T> class TypeBuilder;

// A clip field of a scene file: "sfx:click" names a clip synthesised at build time, any other
// text a file under the asset folder. Empty: no clip.
using ClipRef = std::shared_ptr<const AudioClip>;

class AudioSource : public Component {
public:
    AudioSource();
    ~AudioSource() override;
    ClipRef clip; // the current clip
    float volume = 1.0f;
    bool playOnAwake = false;

    void setClip(ClipRef c);
    void play();
    void playOneShot(const ClipRef& c, float volumeScale = 1.0f);
    bool isPlaying() const;
    std::size_t oneShotsSounding() const;
    void stop();

    void awake() override;
    void onEnable() override;
    void onDisable() override;
    static void reflect(TypeBuilder<AudioSource>& t);

private:
    std::unique_ptr<SoundChannel> m_channel;
    SoundChannel& channel();
};

} // namespace eng

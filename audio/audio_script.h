#pragma once
// Every sound cue of the game goes through here: one AudioScript per scene that plays cues, with
// its AudioSource on the same object. Cues are argument-less operations on AudioScript::instance.
// Five kinds of playback (see each cue below):
//   one-shot              - layered over whatever plays; the current clip is left alone
//   set and play          - the clip becomes current and the source restarts with it
//   set and play if idle  - the clip becomes current; the source starts only if it was not playing
//   stop                  - the source's own playback ends
//   set and stop          - the clip becomes current and the source is silenced; never starts
// Whether anything is heard is the menu's business (listener volume, source enabled switch).
// Main thread only.
#include "platform/audio_source.h"
#include "platform/component.h"
#include "platform/handle.h"

namespace eng {
template <class T> class TypeBuilder;
}

namespace chainrunner {

class MainManu;

class AudioScript : public eng::Component {
public:
    // The one created last wins; each scene brings its own.
    static inline eng::Ref<AudioScript> instance;

    eng::ClipRef clickClip;
    eng::ClipRef playbtn;
    eng::ClipRef levelCompleteClip;
    eng::ClipRef Hardlesound;
    eng::ClipRef Hand;
    eng::ClipRef Clappingsound;
    eng::ClipRef coffee;
    eng::ClipRef tag; // hides Component::tag(); the clip of the hurdle-spawn gate
    eng::ClipRef handlecap;
    eng::ClipRef Capcup;
    eng::ClipRef zeroLife;
    eng::ClipRef pickcupSound;
    eng::ClipRef levelFailed;
    eng::ClipRef coffeefill;
    eng::ClipRef mainmanu;
    eng::ClipRef diamondsound;

    // Takes the AudioSource of its own object and registers itself.
    void awake() override;

    void PlayClickSound();    // clickClip, one-shot
    void PlaySound();         // playbtn, one-shot
    void PlayLevelComplete(); // levelCompleteClip, set and play
    void PlayLevelFailed();   // levelFailed, set and play if idle
    void MainManu();          // mainmanu, set and play if idle
    void Coffeefill();        // coffeefill, set and play if idle
    void Diamondsound();      // diamondsound, set and play if idle
    void ZZerolife();         // zeroLife, set and play if idle
    void CapCup();            // Capcup, set and play if idle
    void Coffeesound();       // coffee, set and play if idle
    void tagsound();          // tag, set and play if idle
    void pickcup();           // pickcupSound, set and play if idle
    void Brokersound();       // Hardlesound, set and play if idle
    void Handsound();         // Hand, set and play if idle
    void clappingSound();     // Clappingsound, set and play
    void StopAudio();         // stop
    void Handle();            // handlecap, set and stop if playing

    static void reflect(eng::TypeBuilder<AudioScript>& t);

private:
    // The menu switches this source on and off and clears its clip on resume.
    friend class chainrunner::MainManu;

    void oneShot(const eng::ClipRef& clip);
    void setAndPlay(const eng::ClipRef& clip);
    void setAndPlayIfIdle(const eng::ClipRef& clip);
    void setAndStopIfPlaying(const eng::ClipRef& clip);

    eng::Ref<eng::AudioSource> audio;
};

} // namespace chainrunner

/*
 * Turns named sound cues into calls on one AudioSource. awake() has to run first, because it
 * fetches the source that the cues use without checking it and publishes the object through the
 * static instance. A cue then hands its clip to one of four private helpers, which decide between
 * layering, restarting, waiting for an idle source and silencing. Since the cues share that
 * source, what one call does can depend on what an earlier one left playing. reflect() exposes the
 * clips and cues under string names.
 */
#include "audio/audio_script.h"

#include "platform/game_object.h"
#include "platform/reflection.h"

namespace chainrunner {

void AudioScript::awake() {
    audio = gameObject().getComponent<eng::AudioSource>();
    instance = this;
}

void AudioScript::oneShot(const eng::ClipRef& clip) { audio->playOneShot(clip, 1.0f); }

void AudioScript::setAndPlay(const eng::ClipRef& clip) {
    audio->setClip(clip);
    audio->play();
}

// The clip is replaced even when play() is skipped. If pickcup() starts the source and tagsound()
// follows while it still reports playing, tag becomes the current clip but play() is not called
// for it.
void AudioScript::setAndPlayIfIdle(const eng::ClipRef& clip) {
    audio->setClip(clip);
    if (!audio->isPlaying()) audio->play();
}

void AudioScript::setAndStopIfPlaying(const eng::ClipRef& clip) {
    audio->setClip(clip);
    if (audio->isPlaying()) audio->stop();
}

void AudioScript::PlayClickSound() { oneShot(clickClip); }
void AudioScript::PlaySound() { oneShot(playbtn); }
void AudioScript::PlayLevelComplete() { setAndPlay(levelCompleteClip); }
// Unlike the level-complete cue, this one gives way to a busy source: play() is not called then.
void AudioScript::PlayLevelFailed() { setAndPlayIfIdle(levelFailed); }
void AudioScript::MainManu() { setAndPlayIfIdle(mainmanu); }
void AudioScript::Coffeefill() { setAndPlayIfIdle(coffeefill); }
void AudioScript::Diamondsound() { setAndPlayIfIdle(diamondsound); }
void AudioScript::ZZerolife() { setAndPlayIfIdle(zeroLife); }
void AudioScript::CapCup() { setAndPlayIfIdle(Capcup); }
void AudioScript::Coffeesound() { setAndPlayIfIdle(coffee); }
void AudioScript::tagsound() { setAndPlayIfIdle(tag); }
void AudioScript::pickcup() { setAndPlayIfIdle(pickcupSound); }
void AudioScript::Brokersound() { setAndPlayIfIdle(Hardlesound); }
void AudioScript::Handsound() { setAndPlayIfIdle(Hand); }
void AudioScript::clappingSound() { setAndPlay(Clappingsound); }
// The only cue that assigns no clip, so the current one stays set.
void AudioScript::StopAudio() { audio->stop(); }
void AudioScript::Handle() { setAndStopIfPlaying(handlecap); }

void AudioScript::reflect(eng::TypeBuilder<AudioScript>& t) {
    // Registered as state, unlike the clips: awake() fills it in, while nothing in this class
    // assigns a clip.
    t.state("audio", &AudioScript::audio);
    t.stat("instance", &AudioScript::instance);
    t.field("clickClip", &AudioScript::clickClip);
    t.field("playbtn", &AudioScript::playbtn);
    t.field("levelCompleteClip", &AudioScript::levelCompleteClip);
    t.field("Hardlesound", &AudioScript::Hardlesound);
    t.field("Hand", &AudioScript::Hand);
    t.field("Clappingsound", &AudioScript::Clappingsound);
    t.field("coffee", &AudioScript::coffee);
    t.field("tag", &AudioScript::tag);
    t.field("handlecap", &AudioScript::handlecap);
    t.field("Capcup", &AudioScript::Capcup);
    t.field("zeroLife", &AudioScript::zeroLife);
    t.field("pickcupSound", &AudioScript::pickcupSound);
    t.field("levelFailed", &AudioScript::levelFailed);
    t.field("coffeefill", &AudioScript::coffeefill);
    t.field("mainmanu", &AudioScript::mainmanu);
    t.field("diamondsound", &AudioScript::diamondsound);

    // Several operation names differ from a field name only in case, such as CapCup and Capcup or
    // MainManu and mainmanu, so the spelling must be exact.
    t.op("PlayClickSound", &AudioScript::PlayClickSound);
    t.op("PlaySound", &AudioScript::PlaySound);
    t.op("PlayLevelComplete", &AudioScript::PlayLevelComplete);
    t.op("PlayLevelFailed", &AudioScript::PlayLevelFailed);
    t.op("MainManu", &AudioScript::MainManu);
    t.op("Coffeefill", &AudioScript::Coffeefill);
    t.op("Diamondsound", &AudioScript::Diamondsound);
    t.op("ZZerolife", &AudioScript::ZZerolife);
    t.op("CapCup", &AudioScript::CapCup);
    t.op("Coffeesound", &AudioScript::Coffeesound);
    t.op("tagsound", &AudioScript::tagsound);
    t.op("pickcup", &AudioScript::pickcup);
    t.op("Brokersound", &AudioScript::Brokersound);
    t.op("Handsound", &AudioScript::Handsound);
    t.op("clappingSound", &AudioScript::clappingSound);
    t.op("StopAudio", &AudioScript::StopAudio);
    t.op("Handle", &AudioScript::Handle);
}

} // namespace chainrunner

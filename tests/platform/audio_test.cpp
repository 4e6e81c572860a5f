/*
 * Checks sound playback at three levels: the rules a SoundChannel keeps, the loading of clips from
 * disk, and the SDL backend under a dummy driver. The rule tests drive a channel on a
 * NullAudioBackend, move its clock with advance(), and then read back its history and live voices,
 * so they need neither a sound device nor real waiting. The loading tests read the generated clips
 * under CHAINRUNNER_SFX_DIR or write small broken and unusual files into a scratch folder. The SDL
 * tests choose the driver through the environment before they create the backend, and skip when
 * that choice cannot take effect.
 */
#include "platform/audio_backend.h"
#include "platform/audio_clip.h"
#include "platform/log.h"
#include "platform/sdl_audio_backend.h"
#include "platform/sound_channel.h"

#include <SDL.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace eng;

namespace {

// A clip of `seconds` at 1 kHz mono: short to build, long enough for the clock to matter.
std::shared_ptr<const AudioClip> testClip(const std::string& name, double seconds) {
    // At 1000 frames a second the sample count is the length in milliseconds: 0.5 s gives 500
    // samples.
    return makeAudioClip(name, 1000, 1, std::vector<std::int16_t>(static_cast<std::size_t>(seconds * 1000), 1000));
}

// Reduces the history to clip names in start order. Entries stay after their voice has ended or
// been stopped, so a clip that was restarted appears twice.
std::vector<std::string> playedNames(const NullAudioBackend& backend) {
    std::vector<std::string> out;
    for (const auto& r : backend.history())
        out.push_back(r.clip);
    return out;
}

// A scratch folder per test, removed afterwards.
class TempDir {
public:
    TempDir() {
        // current_test_info() is null outside a running test, so a TempDir has to be created
        // inside a test body. The test name and process id together keep test processes that run
        // side by side out of each other's folders.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_path = fs::temp_directory_path() /
                 (std::string("chainrunner_audio_") + info->name() + "_" + std::to_string(::getpid()));
        fs::create_directories(m_path);
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload reports a failed removal through ec; an exception leaving a
        // destructor would end the process.
        fs::remove_all(m_path, ec);
    }
    fs::path file(const std::string& name, const std::vector<char>& bytes) const {
        const fs::path p = m_path / name;
        // The stream is a temporary, so it is flushed and closed when this statement ends, before
        // the caller opens the path. With no bytes the file is still created, just empty.
        std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// A file that cannot be opened yields an empty vector, so callers have to check the size before
// using the bytes.
std::vector<char> readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Appends the low `bytes` bytes of v, least significant first, as WAV headers need: 44100 is
// 0xAC44, so two bytes come out as 0x44, 0xAC. `bytes` must not exceed 4, because shifting a
// 32-bit value by 32 is undefined.
void putLe(std::vector<char>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A minimal WAV around raw sample bytes. formatTag 1 = PCM, 3 = IEEE float.
std::vector<char> wavBytes(int formatTag, int channels, int rate, int bits, const std::vector<char>& data) {
    std::vector<char> out;
    // Bytes in one frame, meaning one sample for every channel: 8-bit stereo gives 2, 32-bit mono
    // gives 4.
    const int block = channels * bits / 8;
    for (char c : std::string("RIFF"))
        out.push_back(c);
    // The RIFF size counts what follows this field: 4 bytes for WAVE, 24 for the fmt chunk and 8
    // for the data chunk's header make 36, plus the samples.
    putLe(out, static_cast<std::uint32_t>(36 + data.size()), 4);
    for (char c : std::string("WAVEfmt "))
        out.push_back(c);
    // Length of the fmt body, the six fields written next: 2 + 2 + 4 + 4 + 2 + 2 = 16.
    putLe(out, 16, 4);
    putLe(out, static_cast<std::uint32_t>(formatTag), 2);
    putLe(out, static_cast<std::uint32_t>(channels), 2);
    putLe(out, static_cast<std::uint32_t>(rate), 4);
    putLe(out, static_cast<std::uint32_t>(rate * block), 4);
    putLe(out, static_cast<std::uint32_t>(block), 2);
    putLe(out, static_cast<std::uint32_t>(bits), 2);
    for (char c : std::string("data"))
        out.push_back(c);
    putLe(out, static_cast<std::uint32_t>(data.size()), 4);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The lengths differ so that a case can step past the end of b while a still sounds: after 0.6 s b
// is over and a has 0.4 s left.
struct Clips {
    std::shared_ptr<const AudioClip> a = testClip("a", 1.0);
    std::shared_ptr<const AudioClip> b = testClip("b", 0.5);
};

// One scenario with the state expected right after it. ownPlaying covers just the voice started by
// play(), while sounding counts one-shots as well, so the two can disagree: a lone one-shot gives
// false and 1.
struct RuleCase {
    const char* name;
    std::function<void(SoundChannel&, NullAudioBackend&, const Clips&)> act;
    bool ownPlaying;
    std::size_t sounding;            // voices still audible on the backend
    std::vector<std::string> played; // every clip the backend was asked to start, in order
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// RuleCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class SoundChannelRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(SoundChannelRules, Hold) {
    const RuleCase& c = GetParam();
    // The backend is declared before the channel that refers to it, so it is destroyed after it.
    NullAudioBackend backend;
    SoundChannel source(backend);
    Clips clips;
    c.act(source, backend, clips);
    EXPECT_EQ(source.isPlaying(), c.ownPlaying);
    EXPECT_EQ(backend.activeVoices(), c.sounding);
    EXPECT_EQ(playedNames(backend), c.played);
}

const RuleCase kRuleCases[] = {
    {"ClipChangeWhilePlayingKeepsPlaying",
     [](SoundChannel& s, NullAudioBackend&, const Clips& c) {
         s.setClip(c.a);
         s.play();
         // Changing the clip affects the next play(). The voice already sounding carries on with
         // a, so b does not reach the history.
         s.setClip(c.b);
     },
     true,
     1,
     {"a"}},
    {"PlayAfterClipChangeStartsTheNewClip",
     [](SoundChannel& s, NullAudioBackend&, const Clips& c) {
         s.setClip(c.a);
         s.play();
         s.setClip(c.b);
         // The second play() replaces the first voice, hence two starts but one voice sounding.
         s.play();
     },
     true,
     1,
     {"a", "b"}},
    {"OneShotDoesNotCountAsPlaying",
     [](SoundChannel& s, NullAudioBackend&, const Clips& c) { s.playOneShot(c.b); },
     false,
     1,
     {"b"}},
    {"OneShotKeepsTheCurrentClip",
     [](SoundChannel& s, NullAudioBackend&, const Clips& c) {
         s.setClip(c.a);
         s.playOneShot(c.b);
         // The one-shot of b has not replaced the current clip, so this starts a next to it.
         s.play();
     },
     true,
     2,
     {"b", "a"}},
    {"StopLeavesOneShotSounding",
     [](SoundChannel& s, NullAudioBackend&, const Clips& c) {
         s.setClip(c.a);
         s.play();
         s.playOneShot(c.b);
         s.stop();
     },
     false,
     1,
     {"a", "b"}},
    {"PlayRestartsOwnPlaybackAndSparesOneShots",
     [](SoundChannel& s, NullAudioBackend&, const Clips& c) {
         s.setClip(c.a);
         s.play();
         s.playOneShot(c.b);
         // Three starts but two voices: the first a is cut off by its restart, and the one-shot
         // between them runs on.
         s.play();
     },
     true,
     2,
     {"a", "b", "a"}},
    {"PlayWithoutClipDoesNothing", [](SoundChannel& s, NullAudioBackend&, const Clips&) { s.play(); }, false, 0, {}},
    {"DisabledPlaysNothing",
     [](SoundChannel& s, NullAudioBackend&, const Clips& c) {
         s.setClip(c.a);
         s.setEnabled(false);
         s.play();
         // The expected history is empty, so both calls must be refused outright and not started
         // and then stopped.
         s.playOneShot(c.b);
     },
     false,
     0,
     {}},
    {"DisablingStopsOwnPlaybackOnly",
     [](SoundChannel& s, NullAudioBackend&, const Clips& c) {
         s.setClip(c.a);
         s.play();
         s.playOneShot(c.b);
         s.setEnabled(false);
     },
     false,
     1,
     {"a", "b"}},
    {"EnablingAgainRestartsNothing",
     [](SoundChannel& s, NullAudioBackend&, const Clips& c) {
         s.setClip(c.a);
         s.play();
         s.setEnabled(false);
         // Enabling allows playing again but resumes nothing: a stays in the history once.
         s.setEnabled(true);
     },
     false,
     0,
     {"a"}},
    {"ListenerVolumeZeroStopsNothing",
     [](SoundChannel& s, NullAudioBackend& backend, const Clips& c) {
         s.setClip(c.a);
         s.play();
         s.playOneShot(c.b);
         // Muting is not stopping. Both voices keep their place and isPlaying() stays true.
         backend.setListenerVolume(0);
     },
     true,
     2,
     {"a", "b"}},
    {"OwnPlaybackEndsAfterClipLength",
     [](SoundChannel& s, NullAudioBackend& backend, const Clips& c) {
         s.setClip(c.b);
         s.play();
         // 0.1 has no exact binary form, so the steps may carry a rounding error. The voice must
         // still count as finished at 0.5 s and not one step later.
         for (int i = 0; i < 5; ++i)
             backend.advance(0.1); // exactly the clip's 0.5 s, in steps
     },
     false,
     0,
     {"b"}},
    {"OwnPlaybackSoundsUntilClipLength",
     [](SoundChannel& s, NullAudioBackend& backend, const Clips& c) {
         s.setClip(c.b);
         s.play();
         backend.advance(0.49);
     },
     true,
     1,
     {"b"}},
    {"RestartRunsTheFullLengthAgain",
     [](SoundChannel& s, NullAudioBackend& backend, const Clips& c) {
         s.setClip(c.a);
         s.play();
         backend.advance(0.6);
         s.play();
         // 1.2 s have passed since the first start, more than the clip's 1.0 s, but the restarted
         // voice has run for 0.6 s.
         backend.advance(0.6);
     },
     true,
     1,
     {"a", "a"}},
    {"OneShotEndingLeavesOwnPlayback",
     [](SoundChannel& s, NullAudioBackend& backend, const Clips& c) {
         s.setClip(c.a);
         s.play();
         s.playOneShot(c.b);
         // 0.6 s is past the end of b at 0.5 s and short of the end of a at 1.0 s.
         backend.advance(0.6);
     },
     true,
     1,
     {"a", "b"}},
};

// The generator turns each case's name into the suffix of its test name. GoogleTest requires these
// to be unique and made of letters, digits and underscores, so new cases must follow that.
INSTANTIATE_TEST_SUITE_P(SoundRules, SoundChannelRules, ::testing::ValuesIn(kRuleCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SoundChannel, OneShotVolumeIsSourceVolumeTimesScaleAndFollowsIt) {
    NullAudioBackend backend;
    SoundChannel source(backend);
    Clips clips;
    source.setVolume(0.5f);
    source.setClip(clips.a);
    source.play();
    source.playOneShot(clips.b, 0.5f);
    source.playOneShot(clips.b, 4.0f); // product clamps to 1
    // An ASSERT, because the indexed reads below would run out of range on a shorter history.
    ASSERT_EQ(backend.history().size(), 3u);
    EXPECT_FLOAT_EQ(backend.history()[0].volume, 0.5f);
    EXPECT_FLOAT_EQ(backend.history()[1].volume, 0.25f);
    EXPECT_FLOAT_EQ(backend.history()[2].volume, 1.0f);

    // Sounding voices follow the new source volume with their own scale: 0.2, 0.2 * 0.5 = 0.1 and
    // 0.2 * 4 = 0.8. The last value shows that the scale is kept as given and the clamp applies to
    // the product; a scale clamped to 1 would give 0.2.
    source.setVolume(0.2f);
    EXPECT_FLOAT_EQ(backend.voiceVolume(backend.history()[0].voice), 0.2f);
    EXPECT_FLOAT_EQ(backend.voiceVolume(backend.history()[1].voice), 0.1f);
    EXPECT_FLOAT_EQ(backend.voiceVolume(backend.history()[2].voice), 0.8f);
    EXPECT_FLOAT_EQ(source.volume(), 0.2f);
}

TEST(SoundChannel, DestroyingOrMovingHandsOverOnlyOwnPlayback) {
    NullAudioBackend backend;
    Clips clips;
    {
        SoundChannel first(backend);
        first.setClip(clips.a);
        first.play();
        first.playOneShot(clips.b);
        SoundChannel second(std::move(first));
        EXPECT_TRUE(second.isPlaying());
        first.stop(); // the moved-from source no longer owns the voice
        EXPECT_TRUE(second.isPlaying());
        // The two voices are a, now owned by second, and the one-shot b. When the scope ends,
        // second stops a and leaves b.
        EXPECT_EQ(backend.activeVoices(), 2u);
    }
    EXPECT_EQ(backend.activeVoices(), 1u); // the one-shot plays out
}

TEST(AudioNullBackend, KeepsTimeAndHistory) {
    NullAudioBackend backend;
    auto clip = testClip("a", 1.0);
    // Moves the clock off zero first, so that the recorded start time of 2.0 can be told apart
    // from a default.
    backend.advance(2.0);
    const VoiceId v = backend.play(clip, 1.7f);
    EXPECT_NE(v, kNoVoice);
    EXPECT_EQ(backend.play(nullptr, 1), kNoVoice);
    // A null clip and a clip without samples both give kNoVoice and add nothing to the history,
    // which the size of 1 below confirms.
    EXPECT_EQ(backend.play(makeAudioClip("empty", 1000, 1, {}), 1), kNoVoice);
    ASSERT_EQ(backend.history().size(), 1u);
    EXPECT_DOUBLE_EQ(backend.history()[0].time, 2.0);
    EXPECT_FLOAT_EQ(backend.history()[0].volume, 1.0f);

    backend.setListenerVolume(-3);
    EXPECT_FLOAT_EQ(backend.listenerVolume(), 0.0f);
    backend.advance(-5); // time never runs backwards
    backend.advance(0.999);
    EXPECT_TRUE(backend.playing(v));
    // Completes exactly 1.0 s of playing. Had the step of -5 been counted, the voice would still
    // be running here.
    backend.advance(0.001);
    EXPECT_FALSE(backend.playing(v));
    backend.stop(v); // finished or unknown voices are fine to stop
    backend.stop(12345);
}

// A sound file, named relative to CHAINRUNNER_SFX_DIR, and the length it must have.
struct GeneratedClip {
    const char* file;
    double seconds;
};

const GeneratedClip kGenerated[] = {
    {"click.wav", 0.06},       {"playbtn.wav", 0.24},   {"level_complete.wav", 1.6}, {"hurdle.wav", 0.3},
    {"hand.wav", 0.12},        {"clapping.wav", 2.5},   {"coffee.wav", 0.36},        {"tag.wav", 0.15},
    {"handlecap.wav", 0.12},   {"capcup.wav", 0.7},     {"zerolife.wav", 0.7},       {"pickcup.wav", 0.45},
    {"level_failed.wav", 1.2}, {"coffeefill.wav", 0.8}, {"mainmanu.wav", 4.0},       {"diamond.wav", 0.8},
};

TEST(ClipFiles, GeneratedClipsLoadWithLengthLevelAndQuietEdges) {
    std::vector<std::shared_ptr<const AudioClip>> loaded;
    for (const auto& g : kGenerated) {
        SCOPED_TRACE(g.file);
        std::string error;
        auto clip = loadAudioClip(fs::path(CHAINRUNNER_SFX_DIR) / g.file, &error);
        ASSERT_TRUE(clip) << error;
        EXPECT_EQ(clip->sampleRate, 44100);
        EXPECT_EQ(clip->channels, 1);
        // The tolerance of 1 ms is about 44 samples at 44100 Hz.
        EXPECT_NEAR(clip->lengthSeconds, g.seconds, 1e-3);
        EXPECT_EQ(clip->name, fs::path(g.file).stem().string());

        int peak = 0;
        double energy = 0;
        for (std::int16_t s : clip->samples) {
            peak = std::max(peak, std::abs(static_cast<int>(s)));
            // Summed as double: one sample squared can reach about 1.07e9, so a few of them would
            // overflow an int.
            energy += static_cast<double>(s) * s;
        }
        const double rms = std::sqrt(energy / static_cast<double>(clip->samples.size()));
        // -3 dB below full scale is a peak of about 23200 out of 32767.
        EXPECT_NEAR(20 * std::log10(peak / 32767.0), -3.0, 0.3); // normalised to about -3 dBFS
        EXPECT_GT(rms, 1000.0);                                  // not near-silent
        EXPECT_LT(std::abs(clip->samples.front()), 300);         // starts and ends quietly: no click
        EXPECT_LT(std::abs(clip->samples.back()), 300);
        // Comparing with the clips loaded so far covers each pair once and catches one sound saved
        // under two names.
        for (const auto& other : loaded)
            EXPECT_NE(other->samples, clip->samples) << "same sound as " << other->name;
        loaded.push_back(clip);
    }
}

TEST(ClipLoad, BrokenFilesGiveNullAndAReason) {
    TempDir dir;
    const auto click = readBytes(fs::path(CHAINRUNNER_SFX_DIR) / "click.wav");
    // Also guarantees that the cuts below, at half the size and at 30 bytes, stay inside the
    // vector.
    ASSERT_GT(click.size(), 1000u);
    const std::vector<char> truncated(click.begin(), click.begin() + static_cast<std::ptrdiff_t>(click.size() / 2));
    // Even the smallest layout, as in wavBytes, has 44 bytes before the first sample, so 30 bytes
    // cannot reach any.
    const std::vector<char> headerOnly(click.begin(), click.begin() + 30);
    const std::string text = "this is not a sound at all, just words";
    // Begins with the marker of an Ogg page, so a check of the first bytes alone would accept it;
    // the rest is no valid page.
    const std::string fakeOgg = "OggS" + text;

    const fs::path cases[] = {
        dir.path() / "missing.wav",
        dir.file("empty.wav", {}),
        dir.file("garbage.wav", {text.begin(), text.end()}),
        dir.file("truncated.wav", truncated),
        dir.file("header_only.wav", headerOnly),
        dir.file("fake.ogg", {fakeOgg.begin(), fakeOgg.end()}),
        dir.file("no_frames.wav", wavBytes(1, 1, 44100, 16, {})),
        dir.path(), // a folder
    };
    for (const auto& path : cases) {
        SCOPED_TRACE(path.string());
        std::string error;
        EXPECT_EQ(loadAudioClip(path, &error), nullptr);
        EXPECT_NE(error.find(path.string()), std::string::npos) << error;
        // The two extra characters allow for a separator such as a colon and a space, so the path
        // and separator alone do not pass as a reason.
        EXPECT_GT(error.size(), path.string().size() + 2) << "no reason given";
        EXPECT_EQ(loadAudioClip(path), nullptr); // and without an error string
    }
}

TEST(ClipLoad, OtherSampleFormatsBecomeS16) {
    TempDir dir;
    // 8-bit unsigned stereo at 8 kHz: 0x80 is silence.
    const std::vector<char> u8 = {char(0x80), char(0xFF), char(0x00), char(0x80)};
    std::string error;
    auto a = loadAudioClip(dir.file("u8.wav", wavBytes(1, 2, 8000, 8, u8)), &error);
    ASSERT_TRUE(a) << error;
    EXPECT_EQ(a->channels, 2);
    EXPECT_EQ(a->sampleRate, 8000);
    // Two frames of two channels, interleaved: four samples.
    ASSERT_EQ(a->samples.size(), 4u);
    EXPECT_EQ(a->samples[0], 0);
    // 0xFF lies 127 steps above silence, and 127 * 256 = 32512; 0x00 lies 128 steps below. The
    // bounds leave room for a slightly different scaling.
    EXPECT_GT(a->samples[1], 32000);
    EXPECT_LT(a->samples[2], -32000);
    // The length counts frames and not samples, so it is 2 / 8000 and not 4 / 8000.
    EXPECT_DOUBLE_EQ(a->lengthSeconds, 2.0 / 8000);

    // 32-bit float mono.
    const float f[] = {0.5f, -0.25f, 0.0f};
    // Takes the floats as they lie in memory, which matches the WAV layout on a little-endian
    // host.
    std::vector<char> fl(reinterpret_cast<const char*>(f), reinterpret_cast<const char*>(f) + sizeof f);
    auto b = loadAudioClip(dir.file("float.wav", wavBytes(3, 1, 22050, 32, fl)), &error);
    ASSERT_TRUE(b) << error;
    ASSERT_EQ(b->samples.size(), 3u);
    // 0.5 * 32768 = 16384 and -0.25 * 32768 = -8192. The tolerance also admits scaling by 32767.
    EXPECT_NEAR(b->samples[0], 16384, 2);
    EXPECT_NEAR(b->samples[1], -8192, 2);
    EXPECT_EQ(b->samples[2], 0);
}

TEST(ClipLoad, LibraryLoadsOnceAndRetriesFailures) {
    TempDir dir;
    ClipLibrary library;
    const fs::path click = fs::path(CHAINRUNNER_SFX_DIR) / "click.wav";
    auto first = library.get(click);
    ASSERT_TRUE(first);
    // Another spelling of the same path must find the loaded clip: the pointer is the same and the
    // size stays 1.
    EXPECT_EQ(library.get(fs::path(CHAINRUNNER_SFX_DIR) / "." / "click.wav"), first);
    EXPECT_EQ(library.size(), 1u);

    const fs::path later = dir.path() / "later.wav";
    std::string error;
    EXPECT_EQ(library.get(later, &error), nullptr);
    EXPECT_FALSE(error.empty());
    // A failed load leaves no entry behind, so the next get() tries the disk again and finds the
    // file copied below.
    EXPECT_FALSE(library.contains(later));
    fs::copy_file(click, later);
    EXPECT_TRUE(library.get(later, &error)) << error;
    // The message from the failed attempt is still in the string before this get(), so success has
    // to clear it.
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(library.size(), 2u);
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // The old value is copied into a string because setenv may invalidate the pointer from getenv.
    // The name is kept as a bare pointer and must outlive the object, as a string literal does.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        ::setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (m_old.empty())
            ::unsetenv(m_name);
        else
            ::setenv(m_name, m_old.c_str(), 1);
    }

private:
    const char* m_name;
    std::string m_old;
};

TEST(AudioSdlBackend, DummyDriverPlaysScalesAndGrowsChannels) {
    // Has to come before create(), since SDL reads the variable when it opens audio. Being
    // declared first, it is restored last, after the backend is gone.
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    Log log;
    log.setEcho(false);
    auto backend = SdlAudioBackend::create(&log);
    if (!backend) GTEST_SKIP() << "dummy audio driver unavailable: " << (log.lines().empty() ? "" : log.lines()[0]);

    auto menu = loadAudioClip(fs::path(CHAINRUNNER_SFX_DIR) / "mainmanu.wav");
    ASSERT_TRUE(menu);
    const VoiceId v = backend->play(menu, 0.5f);
    ASSERT_NE(v, kNoVoice);
    EXPECT_TRUE(backend->playing(v));
    // Mixer volumes run from 0 to 128, so 0.5 gives 64.
    EXPECT_EQ(backend->mixVolume(v), 64);
    backend->setListenerVolume(0);
    EXPECT_TRUE(backend->playing(v));
    EXPECT_EQ(backend->mixVolume(v), 0);
    backend->setListenerVolume(0.5f);
    backend->setVoiceVolume(v, 1);
    // Voice and listener volume multiply: 1 * 0.5 * 128 = 64.
    EXPECT_EQ(backend->mixVolume(v), 64);

    // More voices than the first allocation of channels, and a clip the device must resample.
    auto odd = makeAudioClip("odd", 22050, 1, std::vector<std::int16_t>(22050 * 4, 500));
    std::vector<VoiceId> many;
    // Both clips last 4 s, long enough to overlap. These 40 voices and v, still sounding, need 41
    // channels at once.
    for (int i = 0; i < 40; ++i)
        many.push_back(backend->play(i % 2 ? menu : odd, 1));
    EXPECT_GE(backend->channelCount(), 41);
    for (VoiceId id : many)
        EXPECT_TRUE(backend->playing(id));
    EXPECT_TRUE(backend->playing(v));

    backend->stop(v);
    EXPECT_FALSE(backend->playing(v));
    // -1 marks a voice that is no longer there, as distinct from 0 for a muted one.
    EXPECT_EQ(backend->mixVolume(v), -1);
    EXPECT_TRUE(backend->playing(many.front()));
}

TEST(AudioSdlBackend, ImpossibleDriverRunsSilentWithOneLogLine) {
    // The driver is chosen when SDL opens audio. If an earlier test left it open, the variable
    // below would have no effect.
    if (SDL_WasInit(SDL_INIT_AUDIO)) GTEST_SKIP() << "SDL audio already open in this process";
    ScopedEnv driver("SDL_AUDIODRIVER", "nosuchdriver");
    Log log;
    log.setEcho(false);
    EXPECT_EQ(SdlAudioBackend::create(&log), nullptr);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("running silent"), std::string::npos) << log.lines()[0];
    // A failed create() must leave the audio subsystem closed, so that a later attempt can choose
    // its driver afresh.
    EXPECT_FALSE(SDL_WasInit(SDL_INIT_AUDIO));
}

} // namespace

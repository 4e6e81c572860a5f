#include "platform/sdl_audio_backend.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <algorithm>
#include <cmath>
#include <dlfcn.h>

namespace eng {

namespace {
constexpr int kRate = 44100;
constexpr int kStartChannels = 32;
constexpr int kMaxChannels = 256;
constexpr int kBufferFrames = 1024;

// ALSA prints its own errors to stderr (nine lines of them on a machine without a sound card)
// before SDL gets to report one clear line. SDL loads the library at run time, so we do the same
// and hand it a handler that drops the library's messages; our own line still says what failed.
extern "C" void quietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

void silenceAlsa() {
#ifdef __EMSCRIPTEN__
    // The browser's sound has no ALSA under it, and the page loads no libraries at run time.
#else
    static const bool done = [] {
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        void* lib = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
        if (!lib) return false; // no ALSA at all: nothing to silence
        auto set = reinterpret_cast<int (*)(Handler)>(dlsym(lib, "snd_lib_error_set_handler"));
        if (set) set(&quietAlsaErrors);
        return true; // the library stays loaded, so SDL finds it with our handler in place
    }();
    (void)done;
#endif
}
} // namespace

struct SdlAudioBackend::Chunk {
    std::vector<Uint8> pcm; // device format; the Mix_Chunk points into it
    Mix_Chunk* mix = nullptr;

    Chunk() = default;
    Chunk(const Chunk&) = delete;
    Chunk& operator=(const Chunk&) = delete;
    ~Chunk() {
        if (mix) Mix_FreeChunk(mix); // halts any channel still on it; doesn't free pcm
    }
};

std::unique_ptr<SdlAudioBackend> SdlAudioBackend::create(Log* log) {
    Log& out = log ? *log : eng::log();
    silenceAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        out.writef("audio: no sound device ({}); running silent", SDL_GetError());
        return nullptr;
    }
    if (Mix_OpenAudio(kRate, AUDIO_S16SYS, 2, kBufferFrames) != 0) {
        const std::string why = Mix_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        out.writef("audio: no sound device ({}); running silent", why);
        return nullptr;
    }
    int rate = 0, channels = 0;
    Uint16 format = 0;
    Mix_QuerySpec(&rate, &format, &channels);
    Mix_Init(MIX_INIT_OGG); // lets the clip loader fall back to the mixer's OGG decoder; failure is harmless
    const char* driver = SDL_GetCurrentAudioDriver();
    out.writef("audio: {} driver, {} Hz, {} channels", driver ? driver : "unknown", rate, channels);
    return std::unique_ptr<SdlAudioBackend>(new SdlAudioBackend(out, rate, format, channels));
}

SdlAudioBackend::SdlAudioBackend(Log& log, int rate, unsigned short format, int channels)
    : m_log(log), m_rate(rate), m_format(format), m_channels(channels) {
    m_channelVoice.assign(static_cast<std::size_t>(Mix_AllocateChannels(kStartChannels)), kNoVoice);
}

SdlAudioBackend::~SdlAudioBackend() {
    Mix_HaltChannel(-1);
    m_voices.clear();
    m_chunks.clear();
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::shared_ptr<SdlAudioBackend::Chunk> SdlAudioBackend::chunkFor(const std::shared_ptr<const AudioClip>& clip) {
    if (auto it = m_chunks.find(clip.get()); it != m_chunks.end()) {
        if (auto owner = it->second.clip.lock(); owner == clip) return it->second.chunk;
        m_chunks.erase(it); // a new clip at a dead clip's address
    }
    auto chunk = std::make_shared<Chunk>();
    const auto* src = reinterpret_cast<const Uint8*>(clip->samples.data());
    const int srcBytes = static_cast<int>(clip->samples.size() * sizeof(std::int16_t));
    if (clip->sampleRate == m_rate && clip->channels == m_channels && m_format == AUDIO_S16SYS) {
        chunk->pcm.assign(src, src + srcBytes);
    } else {
        SDL_AudioStream* stream = SDL_NewAudioStream(AUDIO_S16SYS, static_cast<Uint8>(clip->channels), clip->sampleRate,
                                                     m_format, static_cast<Uint8>(m_channels), m_rate);
        bool ok = stream && SDL_AudioStreamPut(stream, src, srcBytes) == 0 && SDL_AudioStreamFlush(stream) == 0;
        if (ok) {
            chunk->pcm.resize(static_cast<std::size_t>(SDL_AudioStreamAvailable(stream)));
            const int got = SDL_AudioStreamGet(stream, chunk->pcm.data(), static_cast<int>(chunk->pcm.size()));
            ok = got >= 0;
            if (ok) chunk->pcm.resize(static_cast<std::size_t>(got));
        }
        if (stream) SDL_FreeAudioStream(stream);
        if (!ok) {
            m_log.writef("audio: cannot convert {} for the device ({})", clip->name, SDL_GetError());
            return nullptr;
        }
    }
    chunk->mix = Mix_QuickLoad_RAW(chunk->pcm.data(), static_cast<Uint32>(chunk->pcm.size()));
    if (!chunk->mix) {
        m_log.writef("audio: cannot make a chunk for {} ({})", clip->name, Mix_GetError());
        return nullptr;
    }
    m_chunks[clip.get()] = CachedChunk{clip, chunk};
    return chunk;
}

void SdlAudioBackend::forgetFinished() {
    std::erase_if(m_voices, [this](const auto& kv) { return !sounding(kv.first); });
    std::erase_if(m_chunks, [](const auto& kv) { return kv.second.clip.expired(); });
}

int SdlAudioBackend::freeChannel() {
    for (std::size_t i = 0; i < m_channelVoice.size(); ++i)
        if (!Mix_Playing(static_cast<int>(i))) return static_cast<int>(i);
    const int had = channelCount();
    if (had >= kMaxChannels) return -1;
    const int now = Mix_AllocateChannels(std::min(had * 2, kMaxChannels));
    m_channelVoice.resize(static_cast<std::size_t>(now), kNoVoice);
    return now > had ? had : -1;
}

VoiceId SdlAudioBackend::play(std::shared_ptr<const AudioClip> clip, float volume) {
    if (!clip || clip->frames() == 0 || clip->sampleRate <= 0) return kNoVoice;
    forgetFinished();
    auto chunk = chunkFor(clip);
    if (!chunk) return kNoVoice;
    const int channel = freeChannel();
    if (channel < 0) return kNoVoice; // every channel busy: drop this one rather than cut another
    Voice v{channel, clampVolume(volume), chunk};
    applyVolume(v); // before starting, so the first samples already have the right gain
    if (Mix_PlayChannel(channel, chunk->mix, 0) < 0) return kNoVoice;
    const VoiceId id = m_next++;
    m_channelVoice[static_cast<std::size_t>(channel)] = id;
    m_voices.emplace(id, std::move(v));
    return id;
}

const SdlAudioBackend::Voice* SdlAudioBackend::sounding(VoiceId voice) const {
    auto it = m_voices.find(voice);
    if (it == m_voices.end()) return nullptr;
    const Voice& v = it->second;
    if (m_channelVoice[static_cast<std::size_t>(v.channel)] != voice) return nullptr;
    if (!Mix_Playing(v.channel) || Mix_GetChunk(v.channel) != v.chunk->mix) return nullptr;
    return &v;
}

void SdlAudioBackend::stop(VoiceId voice) {
    if (const Voice* v = sounding(voice)) Mix_HaltChannel(v->channel);
    m_voices.erase(voice);
}

bool SdlAudioBackend::playing(VoiceId voice) const { return sounding(voice) != nullptr; }

void SdlAudioBackend::applyVolume(const Voice& v) const {
    Mix_Volume(v.channel, static_cast<int>(std::lround(m_listener * v.volume * MIX_MAX_VOLUME)));
}

void SdlAudioBackend::setVoiceVolume(VoiceId voice, float volume) {
    auto it = m_voices.find(voice);
    if (it == m_voices.end()) return;
    it->second.volume = clampVolume(volume);
    if (sounding(voice)) applyVolume(it->second);
}

void SdlAudioBackend::setListenerVolume(float volume) {
    m_listener = clampVolume(volume);
    for (const auto& [id, v] : m_voices)
        if (sounding(id)) applyVolume(v);
}

int SdlAudioBackend::mixVolume(VoiceId voice) const {
    const Voice* v = sounding(voice);
    return v ? Mix_Volume(v->channel, -1) : -1;
}

} // namespace eng

/*
 * Loads WAV and OGG files into clips of 16-bit samples. loadAudioClip reads the whole file into
 * memory, picks a decoder by the leading bytes rather than the extension, and wraps the decoder's
 * result in a shared read-only clip. Failures travel up as a false return with the reason in
 * `why`, and become the caller's error text at the top. ClipLibrary sits in front and keeps loaded
 * clips, so a path is decoded once however often it is asked for.
 */
#include "platform/audio_clip.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <cstring>
#include <fstream>
#include <iterator>

#if __has_include(<vorbis/vorbisfile.h>)
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>
// Set only where the header is found; without it OGG files go straight to the SDL_mixer decoder.
#define CHAINRUNNER_HAVE_VORBISFILE 1
#endif

namespace eng {

namespace {

using Bytes = std::vector<std::uint8_t>;

bool readFile(const std::filesystem::path& path, Bytes& out, std::string& why) {
    // The error_code overload makes a failed file query return false instead of throwing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        why = "no such file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "cannot open";
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reaching the end of the file is normal here; bad() singles out a real read failure.
    if (in.bad()) {
        why = "read error";
        return false;
    }
    return true;
}

// Any SDL sample layout to S16 at the same rate and channel count.
bool toS16(const Uint8* data, std::size_t bytes, SDL_AudioFormat format, int channels, int rate,
           std::vector<std::int16_t>& out, std::string& why) {
    // Samples already in the target layout are copied as they are. Division drops an incomplete
    // last sample: 7 bytes give 3 samples.
    if (format == AUDIO_S16SYS) {
        out.resize(bytes / sizeof(std::int16_t));
        // An empty vector's data() may be null, which memcpy must not be given.
        if (!out.empty()) std::memcpy(out.data(), data, out.size() * sizeof(std::int16_t));
        return true;
    }
    SDL_AudioStream* stream = SDL_NewAudioStream(format, static_cast<Uint8>(channels), rate, AUDIO_S16SYS,
                                                 static_cast<Uint8>(channels), rate);
    if (!stream) {
        why = std::string("cannot convert samples: ") + SDL_GetError();
        return false;
    }
    // The flush tells the stream that no more input follows, so samples it still holds back become
    // available to read.
    bool ok = SDL_AudioStreamPut(stream, data, static_cast<int>(bytes)) == 0 && SDL_AudioStreamFlush(stream) == 0;
    if (ok) {
        out.resize(static_cast<std::size_t>(SDL_AudioStreamAvailable(stream)) / sizeof(std::int16_t));
        const int got = SDL_AudioStreamGet(stream, out.data(), static_cast<int>(out.size() * sizeof(std::int16_t)));
        ok = got >= 0;
        // Shrinks to what was really delivered, which may be less than the stream announced.
        if (ok) out.resize(static_cast<std::size_t>(got) / sizeof(std::int16_t));
    }
    if (!ok) why = std::string("cannot convert samples: ") + SDL_GetError();
    SDL_FreeAudioStream(stream);
    return ok;
}

// What each decoder hands back: interleaved 16-bit samples in native byte order, with their rate
// and channel count.
struct Decoded {
    int rate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples;
};

bool decodeWav(const Bytes& bytes, Decoded& out, std::string& why) {
    // A clip cut short is a broken asset: refuse it rather than play the part that survived.
    const char* hint = SDL_GetHint(SDL_HINT_WAVE_TRUNCATION);
    // Copied because setting the hint can free the string that SDL_GetHint pointed to.
    const std::string previous = hint ? hint : "";
    SDL_SetHintWithPriority(SDL_HINT_WAVE_TRUNCATION, "strict", SDL_HINT_OVERRIDE);

    SDL_AudioSpec spec{};
    Uint8* buffer = nullptr;
    Uint32 length = 0;
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    // The 1 makes SDL close the reader, on failure as well, so it isn't closed here. The samples
    // land in a buffer of SDL's own.
    const bool loaded = rw && SDL_LoadWAV_RW(rw, 1, &spec, &buffer, &length);
    // The message is taken before the hint calls below, which could replace SDL's last error.
    if (!loaded) why = std::string("bad WAV: ") + SDL_GetError();

    // The hint applies to the whole process, so it is put back before the early return for a
    // failed load.
    if (hint)
        SDL_SetHintWithPriority(SDL_HINT_WAVE_TRUNCATION, previous.c_str(), SDL_HINT_OVERRIDE);
    else
        SDL_ResetHint(SDL_HINT_WAVE_TRUNCATION);
    if (!loaded) return false;

    out.rate = spec.freq;
    out.channels = spec.channels;
    const bool ok = toS16(buffer, length, spec.format, spec.channels, spec.freq, out.samples, why);
    // Freed whether or not the conversion worked; toS16 has made its own copy by now.
    SDL_FreeWAV(buffer);
    return ok;
}

#ifdef CHAINRUNNER_HAVE_VORBISFILE
// libvorbisfile, found at run time so the build needs no extra link line.
struct VorbisFile {
    // Taking the types from the header's declarations keeps these pointers in step with the real
    // signatures.
    decltype(&ov_open_callbacks) open = nullptr;
    decltype(&ov_info) info = nullptr;
    decltype(&ov_read) read = nullptr;
    decltype(&ov_clear) clear = nullptr;
    // A library that lacks one of the four functions counts as unavailable.
    bool ready() const { return open && info && read && clear; }
};

const VorbisFile& vorbisFile() {
    // A static local is set up on the first call only, so a failed search is remembered too and
    // not repeated for later files.
    static const VorbisFile api = [] {
        VorbisFile f;
#ifdef __EMSCRIPTEN__
        // The page links libvorbisfile in (it loads no libraries at run time).
        f.open = &ov_open_callbacks;
        f.info = &ov_info;
        f.read = &ov_read;
        f.clear = &ov_clear;
        return f;
#endif
        void* lib = nullptr;
        // The names cover the usual platforms; the first one that loads ends the search.
        for (const char* name :
             {"libvorbisfile.so.3", "libvorbisfile.3.dylib", "libvorbisfile-3.dll", "vorbisfile.dll"})
            if ((lib = SDL_LoadObject(name))) break;
        if (!lib) return f; // kept loaded for the life of the process
        f.open = reinterpret_cast<decltype(f.open)>(SDL_LoadFunction(lib, "ov_open_callbacks"));
        f.info = reinterpret_cast<decltype(f.info)>(SDL_LoadFunction(lib, "ov_info"));
        f.read = reinterpret_cast<decltype(f.read)>(SDL_LoadFunction(lib, "ov_read"));
        f.clear = reinterpret_cast<decltype(f.clear)>(SDL_LoadFunction(lib, "ov_clear"));
        return f;
    }();
    return api;
}

// Lets libvorbisfile read from memory as if from a file. It only points at the bytes, so they must
// outlive it, and pos stays within 0 and their size.
struct MemoryReader {
    const Bytes* bytes;
    std::size_t pos = 0;

    static std::size_t read(void* dst, std::size_t size, std::size_t count, void* self) {
        auto* r = static_cast<MemoryReader*>(self);
        if (size == 0) return 0;
        // Hands out whole items only, as fread does: with 10 bytes left and items of 4, at most 2
        // are copied. At the end it gives 0.
        const std::size_t n = std::min(count, (r->bytes->size() - r->pos) / size);
        std::memcpy(dst, r->bytes->data() + r->pos, n * size);
        r->pos += n * size;
        return n;
    }
    static int seek(void* self, ogg_int64_t offset, int whence) {
        auto* r = static_cast<MemoryReader*>(self);
        const auto size = static_cast<ogg_int64_t>(r->bytes->size());
        ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<ogg_int64_t>(r->pos) : size;
        const ogg_int64_t to = base + offset;
        // A target outside the data is refused and leaves the position alone; the very end is
        // allowed, since seeking there and calling tell is how the stream's length is found.
        if (to < 0 || to > size) return -1;
        r->pos = static_cast<std::size_t>(to);
        return 0;
    }
    static long tell(void* self) { return static_cast<long>(static_cast<MemoryReader*>(self)->pos); }
};

// Returns false with `why` empty when libvorbisfile isn't available, so the caller can fall back.
bool decodeOggWithVorbisFile(const Bytes& bytes, Decoded& out, std::string& why) {
    const VorbisFile& ov = vorbisFile();
    if (!ov.ready()) return false;
    MemoryReader reader{&bytes};
    OggVorbis_File vf;
    // There is no close callback because the bytes belong to the caller.
    const ov_callbacks callbacks{&MemoryReader::read, &MemoryReader::seek, nullptr, &MemoryReader::tell};
    // After a failed open there is nothing to clear, so this return skips ov.clear; the later
    // exits all pass through it.
    if (ov.open(&reader, &vf, nullptr, 0, callbacks) != 0) {
        why = "bad OGG: not a Vorbis stream";
        return false;
    }
    const vorbis_info* info = ov.info(&vf, -1);
    out.rate = info ? static_cast<int>(info->rate) : 0;
    out.channels = info ? info->channels : 0;
    char buffer[8192];
    int section = 0;
    bool ok = out.channels > 0;
    while (ok) {
        // Asks for signed 2-byte samples in the machine's own byte order, so the buffer can be
        // read as int16_t below. One call may return less than a full buffer.
        const long got = ov.read(&vf, buffer, sizeof buffer, SDL_BYTEORDER == SDL_BIG_ENDIAN, 2, 1, &section);
        if (got == 0) break;
        if (got == OV_HOLE) continue; // a gap in the stream; carry on after it
        if (got < 0) {
            why = "bad OGG: corrupt data";
            ok = false;
            break;
        }
        // An OGG file can chain several streams, and a clip has a single rate and channel count,
        // so a link that differs from the first is refused.
        const vorbis_info* now = ov.info(&vf, section);
        if (!now || now->channels != out.channels || now->rate != out.rate) {
            why = "bad OGG: chained streams change format";
            ok = false;
            break;
        }
        const auto* s = reinterpret_cast<const std::int16_t*>(buffer);
        // got counts bytes over all channels, so 4096 bytes append 2048 samples, or 1024 stereo
        // frames.
        out.samples.insert(out.samples.end(), s, s + got / 2);
    }
    if (out.channels <= 0 && why.empty()) why = "bad OGG: no channels";
    ov.clear(&vf);
    return ok;
}
#endif

// SDL_mixer decodes OGG only into the open device's format.
bool decodeOggWithMixer(const Bytes& bytes, Decoded& out, std::string& why) {
    int rate = 0, channels = 0;
    Uint16 format = 0;
    // Gives 0 while no mixer device is open, and then there is no format to decode into.
    if (!Mix_QuerySpec(&rate, &format, &channels)) {
        why = "OGG needs libvorbisfile or an open mixer, and neither is available";
        return false;
    }
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    Mix_Chunk* chunk = rw ? Mix_LoadWAV_RW(rw, 1) : nullptr;
    if (!chunk) {
        why = std::string("bad OGG: ") + Mix_GetError();
        return false;
    }
    // The clip takes the device's rate and channels, not the file's, because the mixer has already
    // converted the samples.
    out.rate = rate;
    out.channels = channels;
    const bool ok = toS16(chunk->abuf, chunk->alen, format, channels, rate, out.samples, why);
    Mix_FreeChunk(chunk);
    return ok;
}

bool startsWith(const Bytes& b, const char* magic, std::size_t at = 0) {
    const std::size_t n = std::strlen(magic);
    // The size is checked first, so a file shorter than the mark is a plain mismatch and nothing
    // past its end is read.
    return b.size() >= at + n && std::memcmp(b.data() + at, magic, n) == 0;
}

} // namespace

std::shared_ptr<const AudioClip> makeAudioClip(std::string name, int sampleRate, int channels,
                                               std::vector<std::int16_t> samples) {
    auto clip = std::make_shared<AudioClip>();
    clip->name = std::move(name);
    clip->sampleRate = sampleRate;
    clip->channels = channels;
    clip->samples = std::move(samples);
    // A rate of zero or less gives length 0 instead of a bad division; 22050 frames at 44100 Hz
    // last 0.5 seconds.
    clip->lengthSeconds = sampleRate > 0 ? static_cast<double>(clip->frames()) / sampleRate : 0.0;
    return clip;
}

std::shared_ptr<const AudioClip> loadAudioClip(const std::filesystem::path& path, std::string* error) {
    std::string why;
    Decoded decoded;
    Bytes bytes;
    bool ok = readFile(path, bytes, why);
    if (ok) {
        // RIFF is a container for other formats too, so the type at byte 8, after the 4-byte size,
        // must match as well.
        if (startsWith(bytes, "RIFF") && startsWith(bytes, "WAVE", 8)) {
            ok = decodeWav(bytes, decoded, why);
        } else if (startsWith(bytes, "OggS")) {
            ok = false;
#ifdef CHAINRUNNER_HAVE_VORBISFILE
            ok = decodeOggWithVorbisFile(bytes, decoded, why);
#endif
            // An empty reason means the library was unavailable. Once it has judged the data bad,
            // the mixer isn't tried and the first reason stands.
            if (!ok && why.empty()) ok = decodeOggWithMixer(bytes, decoded, why);
        } else {
            ok = false;
            why = bytes.empty() ? "empty file" : "not a WAV or OGG file";
        }
    }
    // A decoder can succeed and still yield nothing; this keeps clips without samples or a usable
    // format from leaving the loader.
    if (ok && (decoded.channels <= 0 || decoded.rate <= 0 || decoded.samples.empty())) {
        ok = false;
        why = "no audio in file";
    }
    if (!ok) {
        if (error) *error = path.string() + ": " + why;
        return nullptr;
    }
    if (error) error->clear();
    return makeAudioClip(path.stem().string(), decoded.rate, decoded.channels, std::move(decoded.samples));
}

// Works on the text alone, so "a/./b.wav" and "a/b.wav" share an entry, while a relative and an
// absolute path to one file don't.
std::string ClipLibrary::key(const std::filesystem::path& path) { return path.lexically_normal().generic_string(); }

std::shared_ptr<const AudioClip> ClipLibrary::get(const std::filesystem::path& path, std::string* error) {
    const std::string k = key(path);
    if (auto it = m_clips.find(k); it != m_clips.end()) {
        if (error) error->clear();
        return it->second;
    }
    auto clip = loadAudioClip(path, error);
    // Failures aren't stored, so asking again reads the file anew.
    if (clip) m_clips.emplace(k, clip);
    return clip;
}

bool ClipLibrary::contains(const std::filesystem::path& path) const { return m_clips.count(key(path)) != 0; }

} // namespace eng

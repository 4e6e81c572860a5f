// sfxgen: synthesises the game's sound clips at build time.
//
//   sfxgen <outdir>
//
// Writes mono 16-bit 44100 Hz WAV files into <outdir> (created if missing). Every clip is a list of
// voices (a tone or a filtered noise burst, each with its own envelope) mixed together, then
// peak-normalised to about -3 dBFS. The output is deterministic: the noise comes from our own
// seeded generator, never from the standard library's distributions (they differ between
// implementations).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Turns a table of recipes into finished clips, one at a time. main takes each Recipe from
// recipes(), synthesise adds its voices into one buffer of doubles through render, and writeWav
// stores the scaled samples. Small builders make the voices, and glide and vibrato alter a voice
// and pass it on. Amplitudes count only relative to each other within a clip, because the loudest
// sample sets the gain, so making one voice louder can turn the rest down. Generator, filter and
// phase are made afresh for each rendered voice, so no voice affects another's sound before the
// mix.
constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;
constexpr double kPeak = 0.70794578; // -3 dBFS
constexpr double kEdgeFade = 0.002;  // seconds faded in/out at the clip edges, belt and braces against clicks

// xorshift64*: small, fast and the same everywhere.
class Rng {
public:
    // A state of zero would stay zero under shifts and xors, so seed 0 is swapped for a nonzero
    // constant.
    explicit Rng(std::uint64_t seed) : m_state(seed ? seed : 0x9E3779B97F4A7C15ull) {}
    std::uint64_t next() {
        m_state ^= m_state >> 12;
        m_state ^= m_state << 25;
        m_state ^= m_state >> 27;
        // Only the returned value is multiplied; the stored state stays the plain xorshift
        // sequence.
        return m_state * 0x2545F4914F6CDD1Dull;
    }
    // The top 53 bits are what a double holds exactly, and the divisor is 2^53, so the largest
    // result is just below 1.
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); } // [0, 1)
    double range(double lo, double hi) { return lo + (hi - lo) * uniform(); }

private:
    std::uint64_t m_state;
};

enum class Wave { Sine, Triangle, Square, Noise };
enum class Filter { Low, Band, High };

// One sound event inside a clip. Times in seconds, frequencies in Hz, amp is linear.
struct Voice {
    Wave wave = Wave::Sine;
    double start = 0;
    double dur = 0.1;
    double freq = 440;  // tone pitch, or noise filter cutoff/centre
    double freqEnd = 0; // glide target (exponential over dur); 0 = no glide
    double amp = 0.5;
    double attack = 0.005;
    double decay = 0; // exponential decay time constant after the attack; 0 = hold
    // The release lies inside dur and ends at it; it does not lengthen the voice.
    double release = 0.01;
    Filter filter = Filter::Band;           // noise only
    double q = 0.7;                         // noise only
    double vibratoHz = 0, vibratoDepth = 0; // depth in semitones
    std::uint64_t seed = 1;                 // noise only
};

struct Recipe {
    const char* file;
    double seconds;
    std::vector<Voice> voices;
};

// Note 69 is 440 Hz and twelve notes double the pitch, so 81 gives 880. Fractions work too, as
// with 75.5 below.
double midiHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// Smooth 0..1 ramp (raised cosine) so envelope corners don't buzz.
double ramp(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return 0.5 - 0.5 * std::cos(kPi * x);
}

// Attack, decay and release are multiplied, not run in turn. If attack and release together exceed
// dur they overlap, and the voice never reaches full level.
double envelope(const Voice& v, double t) {
    double level = v.attack > 0 ? ramp(t / v.attack) : 1.0;
    // One decay time after the attack the level is down to about 37 percent, after two to about
    // 14.
    if (v.decay > 0 && t > v.attack) level *= std::exp(-(t - v.attack) / v.decay);
    if (v.release > 0) level *= ramp((v.dur - t) / v.release);
    return t >= v.dur ? 0.0 : level;
}

// Band-limited-ish oscillators: a few odd harmonics, none above 16 kHz.
double oscillator(Wave w, double phase, double freq) {
    const double x = 2.0 * kPi * phase;
    if (w == Wave::Sine) return std::sin(x);
    double sum = 0;
    // For a square at 1450 Hz the last harmonic is n = 11 at 15950 Hz, as 13 would pass the limit.
    // A pitch of 16 kHz or more gives silence, since even n = 1 fails the test.
    for (int n = 1; n <= 15 && n * freq < 16000.0; n += 2) {
        if (w == Wave::Square)
            sum += std::sin(n * x) / n;
        else
            sum += ((n / 2) % 2 ? -1.0 : 1.0) * std::sin(n * x) / (n * n);
    }
    // The factors 4/pi and 8/pi^2 bring the full series to a peak of 1. A square cut to a few
    // harmonics overshoots that, and 0.8 brings it back to about 1.
    return w == Wave::Square ? sum * (4.0 / kPi) * 0.8 : sum * (8.0 / (kPi * kPi));
}

// Topology-preserving state-variable filter: stable at any cutoff, so sweeps are safe.
class Svf {
public:
    // Filters one sample and advances the state, so one voice needs its own object, called once
    // per sample in order. The cutoff may change on each call; q must be above zero.
    double process(double in, double cutoff, double q, Filter mode) {
        // The tangent grows without bound at half the sample rate, 22050 Hz, so the cutoff is held
        // to 19845 Hz at most.
        const double g = std::tan(kPi * std::clamp(cutoff, 20.0, kRate * 0.45) / kRate);
        const double k = 1.0 / q;
        const double a1 = 1.0 / (1.0 + g * (g + k)), a2 = g * a1, a3 = g * a2;
        const double v3 = in - m_ic2;
        const double v1 = a1 * m_ic1 + a2 * v3;
        const double v2 = m_ic2 + a2 * m_ic1 + a3 * v3;
        // Both outputs must be worked out from the old state before either integrator is updated
        // here.
        m_ic1 = 2 * v1 - m_ic1;
        m_ic2 = 2 * v2 - m_ic2;
        if (mode == Filter::Low) return v2;
        if (mode == Filter::Band) return v1 * k; // unity gain at the centre
        return in - k * v1 - v2;
    }

private:
    double m_ic1 = 0, m_ic2 = 0;
};

// Adds one voice to whatever mix already holds, so a clip's voices can come in any order. Start
// must not be negative, since it becomes an unsigned index.
void render(const Voice& v, std::vector<double>& mix) {
    const auto first = static_cast<std::size_t>(std::lround(v.start * kRate));
    const auto count = static_cast<std::size_t>(std::lround(v.dur * kRate));
    // The log of the pitch ratio makes the glide even to the ear: from 1900 to 1200 Hz, halfway
    // through is about 1510 Hz, not 1550.
    const double glide = v.freqEnd > 0 ? std::log(v.freqEnd / v.freq) : 0.0;
    Rng rng(v.seed);
    Svf svf;
    double phase = 0;
    // The second test drops the part of a voice that would run past the end of the clip.
    for (std::size_t i = 0; i < count && first + i < mix.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        double f = v.freq * std::exp(glide * t / v.dur);
        // A depth of 0.15 semitones swings the pitch by about 0.9 percent each way.
        if (v.vibratoDepth > 0) f *= std::pow(2.0, v.vibratoDepth / 12.0 * std::sin(2 * kPi * v.vibratoHz * t));
        double s;
        if (v.wave == Wave::Noise) {
            // Here f is the filter's cutoff, so a glide sweeps the colour of the noise.
            s = svf.process(rng.range(-1.0, 1.0), f, v.q, v.filter);
        } else {
            s = oscillator(v.wave, phase, f);
            // The phase, in cycles, is summed step by step because f changes. Computing f * t
            // instead would bend the pitch wrongly during a glide or vibrato.
            phase += f / kRate;
            phase -= std::floor(phase);
        }
        mix[first + i] += s * v.amp * envelope(v, t);
    }
}

Voice tone(Wave w, double start, double dur, double hz, double amp, double decay = 0, double attack = 0.005,
           double release = 0.02) {
    Voice v;
    v.wave = w;
    v.start = start;
    v.dur = dur;
    v.freq = hz;
    v.amp = amp;
    v.decay = decay;
    v.attack = attack;
    v.release = release;
    return v;
}

// The glide spans the whole dur, so a short decay can silence the voice before the target pitch is
// heard.
Voice glide(Voice v, double hzEnd) {
    v.freqEnd = hzEnd;
    return v;
}

Voice vibrato(Voice v, double hz, double semitones) {
    v.vibratoHz = hz;
    v.vibratoDepth = semitones;
    return v;
}

// Give voices that sound together different seeds: equal seeds draw the same random samples, which
// reinforce each other instead of mixing as separate noises.
Voice noise(double start, double dur, double hz, double amp, Filter filter, double q, std::uint64_t seed,
            double decay = 0, double attack = 0.002, double release = 0.01, double hzEnd = 0) {
    Voice v;
    v.wave = Wave::Noise;
    v.start = start;
    v.dur = dur;
    v.freq = hz;
    v.freqEnd = hzEnd;
    v.amp = amp;
    v.filter = filter;
    v.q = q;
    v.seed = seed;
    v.decay = decay;
    v.attack = attack;
    v.release = release;
    return v;
}

// A struck bell-ish note: fundamental plus two inharmonic partials that die away faster. Partials
// that would land above 16 kHz are left out (they'd only fold back as hiss).
std::vector<Voice> chime(double start, double hz, double amp, double decay) {
    // The release starts after four decay times, when the level is already under 2 percent, so the
    // final fade goes unnoticed.
    std::vector<Voice> out{tone(Wave::Sine, start, decay * 5, hz, amp, decay, 0.002, decay)};
    if (hz * 2.76 < 16000)
        out.push_back(tone(Wave::Sine, start, decay * 3, hz * 2.76, amp * 0.35, decay * 0.45, 0.002, decay * 0.6));
    // Note 103 is about 3136 Hz: its 2.76 partial at 8655 Hz stays, while this one would land at
    // 16934 Hz and is dropped.
    if (hz * 5.4 < 16000)
        out.push_back(tone(Wave::Sine, start, decay * 2, hz * 5.4, amp * 0.12, decay * 0.2, 0.001, decay * 0.4));
    return out;
}

// Notes one after another, each `step` apart, every one lasting `len` (seconds).
std::vector<Voice> melody(Wave w, double start, double step, double len, std::initializer_list<double> notes,
                          double amp, double decay) {
    std::vector<Voice> out;
    double t = start;
    for (double n : notes) {
        // A note of 0 is a rest: time moves on but no voice is added. The release is 0.05 s, or 40
        // percent of len for notes shorter than 0.125 s.
        if (n > 0) out.push_back(tone(w, t, len, midiHz(n), amp, decay, 0.006, std::min(0.05, len * 0.4)));
        t += step;
    }
    return out;
}

std::vector<Voice> join(std::initializer_list<std::vector<Voice>> parts) {
    std::vector<Voice> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A crowd: many short band-passed noise bursts at random times. The density swells in and fades out.
std::vector<Voice> crowdClapping(double seconds, int claps, std::uint64_t seed) {
    // The claps share this one stream, so adding or removing a draw in the loop changes the claps
    // after it.
    Rng rng(seed);
    std::vector<Voice> out;
    for (int i = 0; i < claps; ++i) {
        // The longest clap lasts 0.06 s, so stopping 0.08 s early lets it finish inside the clip.
        const double t = rng.range(0.0, seconds - 0.08);
        // For 2.5 seconds the swell is full from 0.35 s to 1.5 s and zero from 2.4 s on.
        const double swell = ramp(t / 0.35) * ramp((seconds - 0.1 - t) / 0.9);
        // A clap is kept with a chance of 15 percent at zero swell and 100 percent at full, so
        // claps is the number of tries, not of claps heard.
        if (rng.uniform() > 0.15 + 0.85 * swell) continue; // thin out the edges
        const double centre = rng.range(900.0, 2400.0);
        const double amp = rng.range(0.35, 0.8) * (0.4 + 0.6 * swell);
        out.push_back(noise(t, rng.range(0.035, 0.06), centre, amp, Filter::Band, rng.range(0.9, 1.6), rng.next(),
                            rng.range(0.008, 0.014), 0.0015, 0.01));
        if (rng.uniform() < 0.3) // the odd clap is a double strike
            out.push_back(
                noise(t + 0.006, 0.03, centre * 1.2, amp * 0.5, Filter::Band, 1.2, rng.next(), 0.006, 0.001, 0.008));
    }
    out.push_back(noise(0, seconds, 1500, 0.04, Filter::Band, 0.5, seed + 1, 0, 0.4, 0.9)); // room murmur
    return out;
}

// Each row's seconds must cover its latest voice end, as render cuts the rest: level_complete ends
// at 0.48 + 1.1 = 1.58 of 1.6 s.
std::vector<Recipe> recipes() {
    using W = Wave;
    using F = Filter;
    return {
        {"click.wav",
         0.06,
         {glide(tone(W::Sine, 0, 0.03, 1900, 0.6, 0.006, 0.001, 0.01), 1200),
          noise(0, 0.015, 4500, 0.25, F::Band, 1.5, 11, 0.003, 0.0008, 0.006)}},
        {"playbtn.wav",
         0.24,
         {tone(W::Square, 0, 0.09, midiHz(88), 0.35, 0.05, 0.003, 0.02),
          tone(W::Sine, 0, 0.09, midiHz(100), 0.2, 0.04, 0.003, 0.02),
          tone(W::Square, 0.08, 0.15, midiHz(95), 0.35, 0.06, 0.003, 0.05),
          tone(W::Sine, 0.08, 0.15, midiHz(107), 0.18, 0.05, 0.003, 0.05)}},
        {"level_complete.wav", 1.6,
         join({melody(W::Triangle, 0, 0.11, 0.3, {72, 76, 79, 84}, 0.45, 0.15),
               melody(W::Sine, 0, 0.11, 0.3, {84, 88, 91, 96}, 0.12, 0.1),
               {tone(W::Triangle, 0.48, 1.1, midiHz(84), 0.4, 0.45, 0.01, 0.3),
                tone(W::Triangle, 0.48, 1.1, midiHz(88), 0.3, 0.45, 0.01, 0.3),
                tone(W::Triangle, 0.48, 1.1, midiHz(91), 0.3, 0.45, 0.01, 0.3),
                tone(W::Sine, 0.48, 1.1, midiHz(60), 0.3, 0.5, 0.01, 0.3)},
               chime(0.52, midiHz(103), 0.12, 0.12),
               chime(0.62, midiHz(108), 0.1, 0.12)})},
        {"hurdle.wav",
         0.3,
         {glide(tone(W::Sine, 0, 0.28, 130, 0.9, 0.07, 0.002, 0.06), 55),
          glide(tone(W::Triangle, 0, 0.08, 260, 0.35, 0.02, 0.001, 0.03), 110),
          noise(0, 0.1, 900, 0.45, F::Low, 0.8, 21, 0.025, 0.001, 0.03)}},
        {"hand.wav",
         0.12,
         {glide(tone(W::Sine, 0, 0.1, 420, 0.7, 0.03, 0.004, 0.03), 880),
          tone(W::Sine, 0, 0.06, 1300, 0.12, 0.015, 0.002, 0.02)}},
        {"clapping.wav", 2.5, crowdClapping(2.5, 220, 0xC1A9)},
        {"coffee.wav",
         0.36,
         {glide(tone(W::Sine, 0, 0.11, 320, 0.7, 0.045, 0.004, 0.04), 950),
          glide(tone(W::Sine, 0.13, 0.1, 430, 0.5, 0.04, 0.004, 0.04), 1250),
          glide(tone(W::Sine, 0.24, 0.1, 380, 0.3, 0.035, 0.004, 0.04), 1100),
          noise(0, 0.3, 500, 0.06, F::Low, 0.7, 31, 0.1, 0.02, 0.06)}},
        {"tag.wav",
         0.15,
         {noise(0, 0.07, 3000, 0.7, F::Band, 1.1, 41, 0.015, 0.002, 0.02, 6500),
          noise(0.045, 0.06, 5000, 0.35, F::High, 0.8, 42, 0.012, 0.002, 0.02),
          noise(0, 0.05, 1200, 0.2, F::Band, 1.5, 43, 0.01, 0.002, 0.02)}},
        {"handlecap.wav",
         0.12,
         {noise(0, 0.03, 2600, 0.8, F::Band, 4.0, 51, 0.006, 0.0006, 0.01),
          tone(W::Square, 0, 0.04, 1450, 0.3, 0.008, 0.0008, 0.015),
          tone(W::Sine, 0.012, 0.06, 820, 0.25, 0.015, 0.001, 0.02)}},
        {"capcup.wav", 0.7,
         join({{noise(0, 0.025, 3200, 0.6, F::Band, 3.0, 61, 0.005, 0.0006, 0.01),
                tone(W::Sine, 0, 0.03, 1700, 0.25, 0.006, 0.0008, 0.01)},
               chime(0.05, midiHz(91), 0.5, 0.11)})},
        {"zerolife.wav",
         0.7,
         {glide(tone(W::Triangle, 0, 0.28, midiHz(76), 0.5, 0.2, 0.006, 0.05), midiHz(75.5)),
          glide(tone(W::Triangle, 0.27, 0.42, midiHz(69), 0.5, 0.2, 0.006, 0.15), midiHz(67)),
          tone(W::Square, 0, 0.28, midiHz(64), 0.12, 0.15, 0.006, 0.05),
          tone(W::Square, 0.27, 0.42, midiHz(57), 0.12, 0.15, 0.006, 0.15)}},
        {"pickcup.wav", 0.45, join({chime(0, midiHz(84), 0.45, 0.07), chime(0.07, midiHz(91), 0.45, 0.07)})},
        {"level_failed.wav", 1.2,
         join({melody(W::Triangle, 0, 0.22, 0.28, {67, 66, 65}, 0.45, 0.25),
               {vibrato(glide(tone(W::Triangle, 0.66, 0.54, midiHz(64), 0.5, 0.35, 0.01, 0.25), midiHz(63)), 5.0, 0.15),
                tone(W::Sine, 0, 0.6, midiHz(48), 0.25, 0.5, 0.02, 0.1),
                tone(W::Sine, 0.66, 0.54, midiHz(43), 0.25, 0.4, 0.02, 0.25)}})},
        {"coffeefill.wav",
         0.8,
         {noise(0, 0.8, 700, 0.6, F::Band, 2.2, 71, 0, 0.08, 0.22, 2400),
          noise(0, 0.8, 400, 0.3, F::Low, 0.7, 72, 0, 0.06, 0.25),
          noise(0, 0.8, 5000, 0.08, F::High, 0.7, 73, 0, 0.1, 0.2)}},
        // 120 bpm, two bars. Every note dies before the end so the clip loops cleanly.
        {"mainmanu.wav", 4.0,
         join({melody(W::Triangle, 0, 0.25, 0.24, {76, 79, 81, 79, 76, 74, 72, 74, 76, 79, 84, 81, 79, 76, 74, 0}, 0.32,
                      0.12),
               melody(W::Sine, 0, 1.0, 0.95, {48, 45, 41, 43}, 0.35, 0.5),
               melody(W::Sine, 0.5, 1.0, 0.45, {55, 52, 48, 50}, 0.15, 0.25)})},
        {"diamond.wav", 0.8,
         join({chime(0, midiHz(96), 0.35, 0.08),
               chime(0.05, midiHz(100), 0.3, 0.08),
               chime(0.1, midiHz(103), 0.3, 0.08),
               chime(0.15, midiHz(108), 0.3, 0.1),
               {noise(0, 0.5, 9000, 0.06, F::High, 0.7, 81, 0.12, 0.01, 0.15)}})},
    };
}

// Low byte first, as WAV requires, whatever the byte order of the building machine.
void putU16(std::ofstream& out, std::uint16_t v) {
    const char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    out.write(b, 2);
}

// 44100 is 0xAC44 and comes out as the bytes 44 AC 00 00.
void putU32(std::ofstream& out, std::uint32_t v) {
    putU16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    putU16(out, static_cast<std::uint16_t>(v >> 16));
}

bool writeWav(const std::filesystem::path& path, const std::vector<std::int16_t>& pcm) {
    // Binary mode matters: text mode on Windows would insert a byte before each 0x0A in the
    // samples.
    std::ofstream out(path, std::ios::binary);
    if (!out) return false;
    const auto dataBytes = static_cast<std::uint32_t>(pcm.size() * 2);
    out.write("RIFF", 4);
    // 36 is the header left after this field: 4 for WAVE, 24 for the format chunk and 8 for the
    // data chunk's own header.
    putU32(out, 36 + dataBytes);
    out.write("WAVEfmt ", 8);
    putU32(out, 16);
    putU16(out, 1); // PCM
    putU16(out, 1); // mono
    putU32(out, kRate);
    // Bytes per second, then bytes per sample frame, then bits per sample; all three must change
    // together with the channel count or sample size.
    putU32(out, kRate * 2);
    putU16(out, 2);
    putU16(out, 16);
    out.write("data", 4);
    putU32(out, dataBytes);
    for (std::int16_t s : pcm)
        putU16(out, static_cast<std::uint16_t>(s));
    // The stream's error state sticks, so a write that failed earlier still shows here.
    return static_cast<bool>(out);
}

std::vector<std::int16_t> synthesise(const Recipe& r) {
    std::vector<double> mix(static_cast<std::size_t>(std::lround(r.seconds * kRate)), 0.0);
    for (const auto& v : r.voices)
        render(v, mix);
    // 0.002 s comes to 88 samples at each end.
    const auto fade = static_cast<std::size_t>(kEdgeFade * kRate);
    for (std::size_t i = 0; i < fade && i < mix.size(); ++i) {
        // The first and last samples get a gain of exactly 0. This runs before the peak search so
        // that the gain is measured on the samples that are kept.
        const double g = ramp(static_cast<double>(i) / fade);
        mix[i] *= g;
        mix[mix.size() - 1 - i] *= g;
    }
    double peak = 0;
    for (double s : mix)
        peak = std::max(peak, std::abs(s));
    // A silent clip has no peak to divide by and stays silent.
    const double gain = peak > 0 ? kPeak / peak : 0.0;
    std::vector<std::int16_t> pcm(mix.size());
    // The loudest sample comes out at about 23197 of 32767. The clamp keeps the conversion within
    // 16 bits.
    for (std::size_t i = 0; i < mix.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(std::lround(std::clamp(mix[i] * gain, -1.0, 1.0) * 32767.0));
    return pcm;
}

} // namespace

// Exits with 2 for wrong usage and 1 for a failed directory or file. The first failure ends the
// run, and clips already written stay on disk.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sfxgen <outdir>\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    // With an error code this call reports failure instead of throwing, and an existing directory
    // is no error.
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "sfxgen: cannot create %s: %s\n", dir.string().c_str(), ec.message().c_str());
        return 1;
    }
    for (const auto& r : recipes()) {
        if (!writeWav(dir / r.file, synthesise(r))) {
            std::fprintf(stderr, "sfxgen: cannot write %s\n", (dir / r.file).string().c_str());
            return 1;
        }
    }
    return 0;
}

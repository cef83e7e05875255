/*
 * Generates repeatable 16-bit interleaved test signals: a music-like mix, a sine tone and white
 * noise. The mix is summed in floating point, one buffer per channel, from chords, bass, drums and
 * speech-like bursts, and is scaled to the requested peak at the end. All its random values come
 * from one generator in a fixed order, so an added, removed or moved draw changes everything drawn
 * after it.
 */
#include "encoder/synthetic_music.h"

#include <algorithm>
#include <cmath>

namespace tarqa {

namespace {

const double pi = 3.14159265358979323846;

// xorshift32: small, fast and the same everywhere.
struct random_bits {
    uint32_t state;
    // A state of 0 would stay 0 under the shifts and XORs, so seed 0 gets a fixed non-zero start.
    explicit random_bits(uint32_t seed) : state(seed ? seed : 0x9E3779B9u) {}
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // Uniform in [-1, 1).
    double uniform() { return (double)next() / 2147483648.0 - 1.0; }
};

// Two-pole resonator, for formants and drum colour.
struct resonator {
    double a1 = 0, a2 = 0, gain = 0, y1 = 0, y2 = 0;
    resonator(double hz, double bandwidth, double rate) {
        // The pole radius: a narrower bandwidth brings it closer to 1 and the filter rings longer.
        // 80 Hz at a rate of 48000 gives about 0.9948.
        const double r = std::exp(-pi * bandwidth / rate);
        a1 = 2 * r * std::cos(2 * pi * hz / rate);
        a2 = -r * r;
        // Scales the input down as the ringing grows, so that narrow resonances do not swamp the
        // mix.
        gain = 1 - r;
    }
    double step(double x) {
        const double y = gain * x + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// One gain serves all channels, which keeps their balance. A peak of -6 dBFS puts the largest
// sample at about 16422; an all-zero mix gets gain 0 and stays silent. Every channel must be as
// long as the first.
std::vector<int16_t> normalised(const std::vector<std::vector<double>> &mix, double peak_dbfs) {
    double peak = 0;
    for (const auto &ch : mix)
        for (double v : ch) peak = std::max(peak, std::fabs(v));
    const double target = 32767.0 * std::pow(10.0, peak_dbfs / 20.0);
    const double gain = peak > 0 ? target / peak : 0;
    const size_t frames = mix.empty() ? 0 : mix[0].size();
    std::vector<int16_t> out(frames * mix.size());
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < mix.size(); ++c) {
            const double v = std::nearbyint(mix[c][i] * gain);
            out[i * mix.size() + c] = (int16_t)std::clamp(v, -32768.0, 32767.0);
        }
    return out;
}

}  // namespace

std::vector<int16_t> music_like(uint32_t rate, uint32_t channels, double seconds, uint32_t seed,
                                double peak_dbfs) {
    const size_t frames = (size_t)std::llround(seconds * rate);
    random_bits rnd(seed);
    std::vector<std::vector<double>> mix(channels, std::vector<double>(frames, 0.0));
    // Per channel: how much of each part it carries (a rough stereo image).
    std::vector<double> chord_pan(channels), drum_pan(channels), voice_pan(channels);
    for (uint32_t c = 0; c < channels; ++c) {
        // The shares range over 0.2 to 1 for chords, 0.4 to 1 for drums and 0 to 1 for the voice.
        // The draws depend on the channel count, so the same seed gives different music in mono
        // and stereo.
        chord_pan[c] = 0.6 + 0.4 * rnd.uniform();
        drum_pan[c] = 0.7 + 0.3 * rnd.uniform();
        voice_pan[c] = 0.5 + 0.5 * rnd.uniform();
    }

    // Chords: four notes with a few harmonics each, a new chord every 2 s.
    const double roots[] = {220.0, 174.61, 261.63, 196.0, 233.08, 164.81};
    // Semitones above the root: 7 over 220 Hz gives about 329.6 Hz.
    const int shapes[][4] = {{0, 4, 7, 12}, {0, 3, 7, 10}, {0, 4, 7, 11}, {0, 5, 9, 12}};
    const size_t chord_frames = (size_t)(2.0 * rate);
    for (size_t start = 0, k = 0; start < frames; start += chord_frames, ++k) {
        // Roots repeat every 6 chords and shapes every 4, so the pairing repeats after 12.
        const double root = roots[(k + seed) % 6];
        const int *shape = shapes[(k * 3 + seed) % 4];
        for (int n = 0; n < 4; ++n) {
            const double f = root * std::pow(2.0, shape[n] / 12.0);
            const double phase = 2 * pi * (rnd.next() % 1000) / 1000.0;
            for (int h = 1; h <= 6; ++h) {
                const double hf = f * h;
                // A harmonic at or above half the rate would alias; the higher ones would too, so
                // the loop ends.
                if (hf >= rate / 2.0) break;
                // Falls from 0.4 for the fundamental to about 0.129 for the second harmonic and
                // 0.016 for the sixth.
                const double amp = 0.4 / (h * h * 0.7 + 0.3);
                for (size_t i = start; i < std::min(frames, start + chord_frames); ++i) {
                    const double t = (double)(i - start) / rate;
                    // The 20 ms ramp avoids a click at the chord's start.
                    const double env = std::min(1.0, t / 0.02) * std::exp(-t * 0.3);
                    const double v = amp * env * std::sin(2 * pi * hf * t + phase * h);
                    for (uint32_t c = 0; c < channels; ++c) mix[c][i] += chord_pan[c] * v;
                }
            }
        }
    }

    // A bass note an octave below each chord's root, held for the chord.
    for (size_t start = 0, k = 0; start < frames; start += chord_frames, ++k) {
        // Must use the same root index as the chord loop, or the bass leaves the harmony.
        const double f = roots[(k + seed) % 6] / 2;
        for (size_t i = start; i < std::min(frames, start + chord_frames); ++i) {
            const double t = (double)(i - start) / rate;
            const double env = std::min(1.0, t / 0.01) * (0.7 + 0.3 * std::exp(-t * 2));
            const double v =
                0.35 * env * (std::sin(2 * pi * f * t) + 0.3 * std::sin(4 * pi * f * t));
            // No pan here: the bass is equally loud in every channel.
            for (uint32_t c = 0; c < channels; ++c) mix[c][i] += v;
        }
    }

    // Drums at 120 bpm: kick on beats 1 and 3, snare on 2 and 4, hi-hats on
    // every eighth.
    const size_t eighth = (size_t)(0.25 * rate);
    // Two eighths make a beat, so k % 4 is 0 on beats 1 and 3 and 2 on beats 2 and 4.
    for (size_t start = 0, k = 0; start < frames; start += eighth, ++k) {
        const size_t length = std::min(frames - start, eighth);
        if (k % 4 == 0) {
            double phase = 0;
            for (size_t i = 0; i < length; ++i) {
                const double t = (double)i / rate;
                // The pitch drops from 125 Hz towards 45 Hz. Adding up the phase sample by sample
                // keeps the wave continuous while the frequency changes.
                phase += 2 * pi * (45.0 + 80.0 * std::exp(-t * 30)) / rate;
                const double v = 0.6 * std::exp(-t * 12) * std::sin(phase);
                for (uint32_t c = 0; c < channels; ++c) mix[c][start + i] += drum_pan[c] * v;
            }
        }
        if (k % 4 == 2) {
            // Built anew for each hit, so no ringing carries over from the last one.
            resonator body(190.0, 80.0, rate);
            for (size_t i = 0; i < length; ++i) {
                const double t = (double)i / rate;
                const double n = rnd.uniform();
                const double v = std::exp(-t * 20) * (0.35 * n + 2.0 * body.step(n));
                for (uint32_t c = 0; c < channels; ++c) mix[c][start + i] += drum_pan[c] * v;
            }
        }
        double previous = 0;
        // The hi-hat stops after 50 ms, when its envelope is down to about 0.018.
        for (size_t i = 0; i < std::min(length, (size_t)(0.05 * rate)); ++i) {
            const double t = (double)i / rate;
            const double n = rnd.uniform();
            const double high = n - previous;  // a first difference: mostly highs
            previous = n;
            const double v = 0.12 * std::exp(-t * 80) * high;
            for (uint32_t c = 0; c < channels; ++c) mix[c][start + i] += v * (c % 2 ? 0.7 : 1.0);
        }
    }

    // Speech-like bursts: noise through three formants, syllables at about
    // 4 Hz, a burst of about a second every three seconds.
    const double formants[][3] = {{700, 1220, 2600}, {300, 2300, 3000}, {500, 900, 2400}};
    for (size_t start = (size_t)(0.7 * rate), k = 0; start < frames; start += 3 * rate, ++k) {
        const double *f = formants[k % 3];
        // The third formant is held below half the rate: at 6000 Hz, 3000 becomes 2700.
        resonator r1(f[0], 90, rate), r2(f[1], 110, rate),
            r3(std::min(f[2], rate * 0.45), 150, rate);
        const size_t length = std::min(frames - start, (size_t)(1.1 * rate));
        for (size_t i = 0; i < length; ++i) {
            const double t = (double)i / rate;
            const double syllable = 0.5 - 0.5 * std::cos(2 * pi * 4.2 * t);
            // One noise sample drives all three formants in parallel, so they sound as one voice.
            const double n = rnd.uniform();
            const double v = 1.6 * syllable * (r1.step(n) + 0.7 * r2.step(n) + 0.4 * r3.step(n));
            for (uint32_t c = 0; c < channels; ++c) mix[c][start + i] += voice_pan[c] * v;
        }
    }
    // Only the parts' relative levels matter above, since this sets the final peak.
    return normalised(mix, peak_dbfs);
}

// `dbfs` is the peak level and must not exceed 0, as nothing clamps the samples. Each channel is
// shifted by a further 0.3 radians, so the channels are not identical.
std::vector<int16_t> sine_tone(uint32_t rate, uint32_t channels, double seconds, double hz,
                               double dbfs) {
    const size_t frames = (size_t)std::llround(seconds * rate);
    const double amp = 32767.0 * std::pow(10.0, dbfs / 20.0);
    std::vector<int16_t> out(frames * channels);
    for (size_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels; ++c)
            out[i * channels + c] =
                (int16_t)std::nearbyint(amp * std::sin(2 * pi * hz * (double)i / rate + 0.3 * c));
    return out;
}

// Every sample of every channel takes its own draw, so the channels differ. `dbfs`, at most 0,
// sets the peak; the RMS level of uniform noise lies about 4.8 dB lower.
std::vector<int16_t> white_noise(uint32_t rate, uint32_t channels, double seconds, double dbfs,
                                 uint32_t seed) {
    const size_t frames = (size_t)std::llround(seconds * rate);
    const double amp = 32767.0 * std::pow(10.0, dbfs / 20.0);
    random_bits rnd(seed);
    std::vector<int16_t> out(frames * channels);
    for (int16_t &v : out) v = (int16_t)std::nearbyint(amp * rnd.uniform());
    return out;
}

}  // namespace tarqa

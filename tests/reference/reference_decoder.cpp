// The container, in the order this decoder walks it:
//
//   header (24 bytes, little-endian): "1FCB", one unused byte, channel count
//     (8 bits), sample rate (16 bits), total samples, largest block, file
//     size, seek-table entry count (32 bits each);
//   seek table: that many 16-bit lengths; the blocks start right behind it;
//   blocks: sync word 0x9999, 16-bit payload size, payload.
//
// A payload holds one section per channel group (pairs of channels, the last
// one alone when the count is odd). A section is a run of 32-bit
// little-endian words read least significant bit first: two unused bits, then
// each channel of the group: two 29-bit float fields (coefficients 0 and 1),
// one 8-bit quantiser index per band, and run-coded integer coefficients
// 2 .. F-1. The next group starts at the word after the last one read.
//
// Each channel's spectrum goes through a DCT-III, is scaled by 2/sqrt(F) and
// rounded to int16. The last 1/16 of every frame is held back and blended
// into the start of the next frame; so each block delivers 15/16 of a frame
// per channel and the final held-back piece is never delivered.
#include "tests/reference/reference_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace reference {
namespace {

// ---- little-endian fields ---------------------------------------------------

uint32_t u16_at(const std::vector<uint8_t> &d, size_t at) {
    return d[at] | (uint32_t(d[at + 1]) << 8);
}

uint32_t u32_at(const std::vector<uint8_t> &d, size_t at) {
    return d[at] | (uint32_t(d[at + 1]) << 8) | (uint32_t(d[at + 2]) << 16) |
           (uint32_t(d[at + 3]) << 24);
}

// ---- stream parameters from the sample rate -----------------------------------

uint32_t frame_length_of(uint32_t rate) {
    if (rate >= 44100) return 2048;
    if (rate >= 22050) return 1024;
    return 512;
}

// Lower ends, in Hz, of the quantiser bands.
const uint32_t band_start_hz[25] = {0,    100,  200,  300,  400,  510,   630,  770,  920,
                                    1080, 1270, 1480, 1720, 2000, 2320,  2700, 3150, 3700,
                                    4400, 5300, 6400, 7700, 9500, 12000, 15500};

// Band edges in coefficients (not pairs): band j covers [edge[j], edge[j+1]).
// Only bands that start below the Nyquist frequency exist.
std::vector<uint32_t> band_edges_of(uint32_t rate, uint32_t frame_length) {
    const uint32_t half = frame_length / 2;
    const uint32_t nyquist = (rate + 1) / 2;
    std::vector<uint32_t> edges;
    for (uint32_t f : band_start_hz) {
        if (f >= nyquist) break;
        uint32_t pair = f * half / nyquist;  // in units of two coefficients
        if (pair == 0) pair = 1;
        edges.push_back(2 * pair);
    }
    edges.push_back(frame_length);
    return edges;
}

float quantiser_step_of(uint32_t index) {
    if (index > 95) index = 95;
    return float(std::pow(10.0, 0.0664 * double(index)));
}

const uint32_t run_length_eighths[16] = {2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 32, 64};

// ---- bit reading ----------------------------------------------------------------

// Reads a section bit by bit. A new 32-bit word is fetched only when a bit is
// needed and none is left, and only while the word starts before the payload
// end; `words_read` is what the section consumed.
struct bit_source {
    const std::vector<uint8_t> *data = nullptr;
    size_t next_word = 0;    // offset of the next word to fetch
    size_t payload_end = 0;  // offset just past the block payload
    uint32_t word = 0;
    uint32_t bits_left = 0;
    bool exhausted = false;

    uint32_t bit() {
        if (bits_left == 0) {
            if (next_word >= payload_end) {
                exhausted = true;
                return 0;
            }
            word = u32_at(*data, next_word);
            next_word += 4;
            bits_left = 32;
        }
        const uint32_t b = word & 1u;
        word >>= 1;
        --bits_left;
        return b;
    }

    // An n-bit field, least significant bit first.
    uint32_t bits(uint32_t n) {
        uint32_t value = 0;
        for (uint32_t i = 0; i < n; ++i) value |= bit() << i;
        return value;
    }
};

// A 29-bit float field: 5-bit exponent e, 23-bit mantissa m, sign; the value
// is m * 2^(e - 23), and 0 for exponents 24 and above.
float float_field(bit_source &in) {
    const uint32_t e = in.bits(5);
    const uint32_t m = in.bits(23);
    const uint32_t negative = in.bits(1);
    double v = e >= 24 ? 0.0 : std::ldexp(double(m), int(e) - 23);
    return float(negative ? -v : v);
}

// One channel's spectrum; false when the payload ran out.
bool decode_spectrum(bit_source &in, uint32_t frame_length, const std::vector<uint32_t> &edges,
                     std::vector<float> &spectrum) {
    spectrum.assign(frame_length, 0.0f);
    spectrum[0] = float_field(in);
    spectrum[1] = float_field(in);

    const size_t band_count = edges.size() - 1;
    std::vector<float> steps(band_count);
    for (size_t b = 0; b < band_count; ++b) steps[b] = quantiser_step_of(in.bits(8));

    // The step of coefficient i is that of the band containing it; with no
    // bands at all every coefficient from 2 on is zero.
    auto step_at = [&](uint32_t i) -> float {
        for (size_t b = band_count; b-- > 0;)
            if (i >= edges[b]) return steps[b];
        return 0.0f;
    };

    uint32_t i = 2;
    while (i < frame_length) {
        uint32_t count = 8;
        if (in.bit() == 1) count = 8 * run_length_eighths[in.bits(4)];
        const uint32_t end = std::min(i + count, frame_length);
        const uint32_t width = in.bits(4);
        for (; i < end; ++i) {
            if (width == 0) continue;  // the whole run is zeros, no bits
            const uint32_t magnitude = in.bits(width);
            if (magnitude == 0) continue;
            const bool negative = in.bit() == 1;
            const double v = double(step_at(i)) * double(magnitude);
            spectrum[i] = float(negative ? -v : v);
        }
        if (in.exhausted) return false;
    }
    return !in.exhausted;
}

// ---- transform and conversion -------------------------------------------------

// out[k] = sum_j in[j] cos(pi j (k + 1/2) / n), in double precision.
// cos(pi j (2k + 1) / (2n)) is looked up by the index j (2k + 1) mod 4n.
struct cosine_table {
    uint32_t n = 0;
    std::vector<double> c;  // c[m] = cos(pi m / (2n)), m < 4n
    explicit cosine_table(uint32_t length) : n(length), c(4 * length) {
        const double pi = std::acos(-1.0);
        for (uint32_t m = 0; m < 4 * n; ++m) c[m] = std::cos(pi * double(m) / (2.0 * n));
    }
};

std::vector<double> inverse_transform(const std::vector<float> &in, const cosine_table &table) {
    const uint32_t n = table.n;
    std::vector<double> out(n);
    for (uint32_t k = 0; k < n; ++k) {
        double sum = 0.0;
        const uint32_t odd = 2 * k + 1;
        uint32_t m = 0;  // j * odd mod 4n, stepped along with j
        for (uint32_t j = 0; j < n; ++j) {
            sum += double(in[j]) * table.c[m];
            m = (m + odd) % (4 * n);
        }
        out[k] = sum;
    }
    return out;
}

// A converted value with what it takes to judge its rounding (see the header).
struct pcm_value {
    int32_t value = 0;
    float margin = 0.5f;
    float peak = 0.0f;
};

// One channel frame to PCM. Each sample is held in single precision, as the
// decoder holds its samples; x * scale is then formed exactly (two singles
// fit a double), rounded to the nearest integer with ties to even, and
// saturated to the int16 range.
std::vector<pcm_value> to_pcm(const std::vector<double> &samples, float scale) {
    double peak = 0.0;
    for (double x : samples) peak = std::max(peak, std::fabs(x * double(scale)));
    std::vector<pcm_value> out(samples.size());
    for (size_t k = 0; k < samples.size(); ++k) {
        double v = std::nearbyint(double(float(samples[k])) * double(scale));
        if (v > 32767.0) v = 32767.0;
        if (v < -32768.0) v = -32768.0;
        const double exact = samples[k] * double(scale);
        out[k].value = int32_t(v);
        out[k].margin = float(std::fabs(exact - std::floor(exact) - 0.5));
        out[k].peak = float(peak);
    }
    return out;
}

// The first 2^shift values move from the old tail to the new frame:
// value i gets old + (i * (new - old)) >> shift, floor division.
void blend(std::vector<pcm_value> &frame, const std::vector<pcm_value> &tail, uint32_t shift) {
    const uint32_t n = 1u << shift;
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t difference = frame[i].value - tail[i].value;
        int32_t weighted = int32_t(i) * difference;
        // Arithmetic shift right: round toward minus infinity.
        weighted = weighted >= 0 ? weighted >> shift : -((-weighted + int32_t(n) - 1) >> shift);
        frame[i].value = tail[i].value + weighted;
        frame[i].margin = std::min(frame[i].margin, tail[i].margin);
        frame[i].peak = std::max(frame[i].peak, tail[i].peak);
    }
}

uint32_t log2_of(uint32_t power_of_two) {
    uint32_t s = 0;
    while ((1u << s) < power_of_two) ++s;
    return s;
}

// ---- per-group state ------------------------------------------------------------

// How a group's held-back values are blended. A lone channel, and each channel
// of a pair in a stream of more than two channels, keeps the last F/16 of its
// own samples. A pair in a one-pair stream keeps the last F/8 interleaved
// values (F/16 sample frames), and the blend weight then runs over the
// interleaved values: left of frame k gets 2k, right gets 2k + 1.
struct group_state {
    uint32_t first_channel = 0;
    uint32_t channel_count = 0;  // 1 or 2
    bool interleaved_pair = false;
    bool first_frame = true;
    std::vector<std::vector<pcm_value>> tails;  // one per channel, or one interleaved
};

}  // namespace

decoded_stream decode_container(const std::vector<uint8_t> &d) {
    decoded_stream result;
    if (d.size() < 24 || u32_at(d, 0) != 0x42434631u) {
        result.problem = "no header";
        return result;
    }
    const uint32_t channels = d[5];
    const uint32_t rate = u16_at(d, 6);
    const uint32_t seek_entries = u32_at(d, 20);
    result.channels = channels;
    result.sample_rate = rate;
    if (channels < 1 || channels > 8) {
        result.problem = "channel count out of range";
        return result;
    }

    const uint32_t F = frame_length_of(rate);
    const std::vector<uint32_t> edges = band_edges_of(rate, F);
    const float scale = float(2.0 / std::sqrt(double(F)));
    const cosine_table table(F);
    const uint32_t delivered_per_frame = F - F / 16;  // per channel

    // Channel groups: pairs in order, the last channel alone if the count is odd.
    std::vector<group_state> groups;
    for (uint32_t c = 0; c < channels; c += 2) {
        group_state g;
        g.first_channel = c;
        g.channel_count = std::min(2u, channels - c);
        g.interleaved_pair = g.channel_count == 2 && channels == 2;
        groups.push_back(g);
    }

    // The blocks follow the seek table directly; walk them by their sizes.
    size_t at = 24 + 2 * size_t(seek_entries);
    std::vector<std::vector<pcm_value>> planes(channels);
    std::vector<float> spectrum;
    while (at < d.size()) {
        if (at + 4 > d.size() || u16_at(d, at) != 0x9999) {
            result.problem = "no block at offset " + std::to_string(at);
            return result;
        }
        const size_t payload = at + 4;
        const size_t payload_end = payload + u16_at(d, at + 2);
        if (payload_end > d.size()) {
            result.problem = "block past the end at offset " + std::to_string(at);
            return result;
        }

        size_t section = payload;
        for (group_state &g : groups) {
            if (section >= payload_end) {
                result.problem = "group without a section at offset " + std::to_string(at);
                return result;
            }
            bit_source in;
            in.data = &d;
            in.next_word = section;
            in.payload_end = payload_end;
            in.bits(2);  // two unused bits open every section

            // Samples of each channel of the group, rounded to int16.
            // A channel whose spectrum cannot be decoded is silent.
            std::vector<std::vector<pcm_value>> pcm(g.channel_count);
            for (uint32_t c = 0; c < g.channel_count; ++c) {
                std::vector<double> samples(F, 0.0);
                if (decode_spectrum(in, F, edges, spectrum))
                    samples = inverse_transform(spectrum, table);
                pcm[c] = to_pcm(samples, scale);
            }
            section = in.next_word;

            if (g.interleaved_pair) {
                std::vector<pcm_value> values(2 * F);
                for (uint32_t k = 0; k < F; ++k) {
                    values[2 * k] = pcm[0][k];
                    values[2 * k + 1] = pcm[1][k];
                }
                const uint32_t held = F / 8;
                if (!g.first_frame) blend(values, g.tails.front(), log2_of(held));
                g.tails.assign(1, std::vector<pcm_value>(values.end() - held, values.end()));
                for (uint32_t k = 0; k < delivered_per_frame; ++k)
                    for (uint32_t c = 0; c < 2; ++c)
                        planes[g.first_channel + c].push_back(values[2 * k + c]);
            } else {
                const uint32_t held = F / 16;
                if (g.first_frame) g.tails.assign(g.channel_count, {});
                for (uint32_t c = 0; c < g.channel_count; ++c) {
                    if (!g.first_frame) blend(pcm[c], g.tails[c], log2_of(held));
                    g.tails[c].assign(pcm[c].end() - held, pcm[c].end());
                    planes[g.first_channel + c].insert(planes[g.first_channel + c].end(),
                                                       pcm[c].begin(),
                                                       pcm[c].begin() + delivered_per_frame);
                }
            }
            g.first_frame = false;
        }
        if (section > payload_end) {
            result.problem = "group read past its block at offset " + std::to_string(at);
            return result;
        }
        ++result.blocks;
        at = payload_end;
    }

    // Interleave: frames of `channels` samples, channel 0 first.
    const size_t frames = planes[0].size();
    for (size_t k = 0; k < frames; ++k) {
        for (uint32_t c = 0; c < channels; ++c) {
            result.pcm.push_back(int16_t(planes[c][k].value));
            result.margin.push_back(planes[c][k].margin);
            result.peak.push_back(planes[c][k].peak);
        }
    }
    result.ok = true;
    return result;
}

}  // namespace reference

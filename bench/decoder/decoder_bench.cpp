// Speed of the synthesis forms against each other, measured in one run:
// PCM conversion (plain, SSE2) and crossfade (plain, MMX, SSE2) on one
// 44.1 kHz stereo frame; decode_group_frame on one payload repeated, and on
// every payload of a real stream in order (music-like stereo 44.1 kHz coded
// at 128 kbps here in memory), whole frames and coefficient decoding alone.
// Ends with the line "forms: plain/sse2 X, plain/mmx Y, plain/sse2-xfade Z",
// each a ratio of times per iteration, and the line "frames: real/one-payload
// R", the time per block on the real stream over that on the one payload.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "decoder/bit_reader.h"
#include "decoder/block_synthesis.h"
#include "decoder/coefficient_decoding.h"
#include "decoder/cpu_probe.h"
#include "decoder/crossfade.h"
#include "decoder/decoder_setup.h"
#include "decoder/pcm_convert.h"
#include "encoder/bit_writer.h"
#include "encoder/memory_encode.h"
#include "encoder/synthetic_music.h"

namespace {

const uint32_t FRAME = 2048;  // 44.1 kHz
const uint32_t TAIL_VALUES = 256;
const uint32_t SHIFT = 8;

struct alignas(16) frame_buffers {
    float left[FRAME];
    float right[FRAME];
    int16_t pcm[2 * FRAME];
    int16_t tail[TAIL_VALUES];
};

frame_buffers &buffers() {
    static frame_buffers b = [] {
        frame_buffers f;
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> level(-32000.0f, 32000.0f);
        for (uint32_t i = 0; i < FRAME; ++i) {
            f.left[i] = level(rng) * 22.627417f;  // times 1 / output scale
            f.right[i] = level(rng) * 22.627417f;
        }
        for (uint32_t i = 0; i < TAIL_VALUES; ++i) f.tail[i] = (int16_t)rng();
        for (uint32_t i = 0; i < 2 * FRAME; ++i) f.pcm[i] = (int16_t)rng();
        return f;
    }();
    return b;
}

const float SCALE = 0.0441941738f;

bool has(uint32_t feature) { return (probe_cpu_features() & feature) != 0; }

void convert(benchmark::State &state, pcm_stereo_fn form, uint32_t needs) {
    if (needs && !has(needs)) {
        state.SkipWithError("processor lacks the form's instructions");
        return;
    }
    frame_buffers &b = buffers();
    for (auto _ : state) {
        form(b.left, b.right, FRAME, SCALE, b.pcm);
        benchmark::DoNotOptimize(b.pcm);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * FRAME);
}

void crossfade(benchmark::State &state, crossfade_fn form, uint32_t needs) {
    if (needs && !has(needs)) {
        state.SkipWithError("processor lacks the form's instructions");
        return;
    }
    frame_buffers &b = buffers();
    for (auto _ : state) {
        form(b.pcm, b.tail, SHIFT);
        benchmark::DoNotOptimize(b.pcm);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * TAIL_VALUES);
}

// One stereo group's block: a spectrum of moderate runs in every band.
std::vector<uint8_t> stereo_block(const decoder_record &r) {
    std::mt19937 rng(2);
    bit_writer w;
    w.start_section();
    for (int channel = 0; channel < 2; ++channel) {
        w.put_float_field(float_field_nearest(1500.0));
        w.put_float_field(float_field_nearest(-700.0));
        for (uint32_t j = 0; j < r.band_count; ++j) w.put_quantiser_index(30 - j);
        std::vector<int32_t> values(FRAME - 2);
        for (uint32_t i = 0; i < values.size(); ++i) {
            const int32_t top = i < 400 ? 60 : i < 1200 ? 12 : 2;
            values[i] = (int32_t)(rng() % (2 * top + 1)) - top;
        }
        w.put_values_in_short_runs(values.data(), values.size());
    }
    w.finish_section();
    return w.bytes();
}

// One payload decoded over and over: its branches are learnt, so this
// understates the cost of real material.
void one_payload_frame(benchmark::State &state, bool plain) {
    alignas(16) static uint8_t memory[1024];
    alignas(16) static float scratch[2 * FRAME];
    alignas(16) static int16_t output[2 * FRAME];
    decoder_record *r = decoder_setup(memory, 44100, 2, 0);
    const std::vector<uint8_t> payload = stereo_block(*r);
    const synthesis_forms forms =
        plain ? synthesis_forms{float_to_pcm_mono_plain, float_to_pcm_stereo_plain,
                                crossfade_tail_plain}
              : synthesis_forms_for_cpu(cpu_variant_word());
    for (auto _ : state) {
        const uint32_t used = decode_group_frame_with_forms(
            &forms, payload.data(), r->frame_length, r->output_scale, r->channel_count, r->flags,
            r->cos_count, r->transform_table, output, payload.data() + payload.size(),
            r->band_count, r->band_edges, scratch, r->tail_bytes, r->crossfade_shift, r->tail);
        benchmark::DoNotOptimize(used);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * r->frame_bytes);
}

BENCHMARK_CAPTURE(convert, plain, float_to_pcm_stereo_plain, 0u);
BENCHMARK_CAPTURE(convert, sse2, float_to_pcm_stereo_sse2, CPU_SSE2);
BENCHMARK_CAPTURE(crossfade, plain, crossfade_tail_plain, 0u);
BENCHMARK_CAPTURE(crossfade, mmx, crossfade_tail_mmx, CPU_MMX);
BENCHMARK_CAPTURE(crossfade, sse2, crossfade_tail_sse2, CPU_SSE2);
// The group payloads of a real stream, in order: music-like stereo at
// 44.1 kHz, 20 seconds, coded at 128 kbps.
struct real_stream {
    std::vector<uint8_t> container;
    std::vector<const uint8_t *> payloads;  // each block's payload
    std::vector<const uint8_t *> ends;
    uint32_t frame_bytes = 0;
};

const real_stream &music_stream() {
    static const real_stream stream = [] {
        real_stream s;
        const std::vector<int16_t> pcm = tarqa::music_like(44100, 2, 20.0, 7);
        tarqa::encode_result coded =
            tarqa::encode_pcm(tarqa::encoder_settings_for(2, 44100, 0, 128), pcm);
        if (coded.status != ENCODER_OK) {
            std::fprintf(stderr, "decoder_bench: the music-like stream could not be coded\n");
            std::exit(1);
        }
        s.container = std::move(coded.container);
        // Head: a 24-byte header and 16-bit seek entries; then blocks of a
        // 4-byte header (its bytes 2-3 the payload size) and the payload.
        size_t at = 24 + 2 * (size_t)coded.summary.seek_entry_count;
        for (uint32_t b = 0; b < coded.summary.block_count; ++b) {
            const uint8_t *block = s.container.data() + at;
            const uint32_t size = (uint32_t)block[2] | (uint32_t)block[3] << 8;
            s.payloads.push_back(block + 4);
            s.ends.push_back(block + 4 + size);
            at += 4 + size;
        }
        return s;
    }();
    return stream;
}

void stream_frames(benchmark::State &state, bool plain) {
    alignas(16) static uint8_t memory[1024];
    alignas(16) static float scratch[2 * FRAME];
    alignas(16) static int16_t output[2 * FRAME];
    decoder_record *r = decoder_setup(memory, 44100, 2, 0);
    const real_stream &s = music_stream();
    const synthesis_forms forms =
        plain ? synthesis_forms{float_to_pcm_mono_plain, float_to_pcm_stereo_plain,
                                crossfade_tail_plain}
              : synthesis_forms_for_cpu(cpu_variant_word());
    for (auto _ : state) {
        uint32_t used = 0;
        for (size_t b = 0; b < s.payloads.size(); ++b) {
            used += decode_group_frame_with_forms(
                &forms, s.payloads[b], r->frame_length, r->output_scale, r->channel_count, r->flags,
                r->cos_count, r->transform_table, output, s.ends[b], r->band_count, r->band_edges,
                scratch, r->tail_bytes, b == 0 ? 0 : r->crossfade_shift, r->tail);
        }
        benchmark::DoNotOptimize(used);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * s.payloads.size());
    state.SetBytesProcessed(state.iterations() * s.payloads.size() * r->frame_bytes);
}

// Coefficient decoding alone, both channels of every payload of the stream.
void stream_coefficients(benchmark::State &state) {
    alignas(16) static uint8_t memory[1024];
    alignas(16) static float coefficients[2 * FRAME];
    decoder_record *r = decoder_setup(memory, 44100, 2, 0);
    const real_stream &s = music_stream();
    for (auto _ : state) {
        int decoded = 0;
        for (size_t b = 0; b < s.payloads.size(); ++b) {
            bit_reader reader = {0, s.payloads[b], 0};
            uint32_t first_word = 0;
            bit_reader_fetch(&reader, s.ends[b], &first_word);
            reader.bit_buffer = first_word >> 2;
            reader.bit_count = 30;
            for (uint32_t c = 0; c < 2; ++c) {
                decoded += decode_coefficients(coefficients + c * FRAME, r->frame_length,
                                               r->band_count, &reader, r->band_edges, s.ends[b]);
            }
        }
        benchmark::DoNotOptimize(decoded);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * s.payloads.size());
}

BENCHMARK_CAPTURE(one_payload_frame, dispatched, false);
BENCHMARK_CAPTURE(one_payload_frame, plain, true);
BENCHMARK_CAPTURE(stream_frames, dispatched, false);
BENCHMARK_CAPTURE(stream_frames, plain, true);
BENCHMARK(stream_coefficients);

// Console output as usual, keeping each benchmark's time per iteration.
class collecting_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            sums_[run.benchmark_name()] += run.GetAdjustedRealTime();
            ++counts_[run.benchmark_name()];
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double time_of(const std::string &name) const {
        auto it = sums_.find(name);
        return it == sums_.end() ? 0.0 : it->second / counts_.at(name);
    }

private:
    std::map<std::string, double> sums_;
    std::map<std::string, int> counts_;
};

std::string ratio(const collecting_reporter &r, const char *slow, const char *fast) {
    const double a = r.time_of(slow), b = r.time_of(fast);
    if (a <= 0 || b <= 0) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", a / b);
    return text;
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    cpu_variant_fill();
    collecting_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The console reporter may end on a colour reset without a newline: the
    // summary starts a line of its own.
    std::fflush(stdout);
    std::printf("\nforms: plain/sse2 %s, plain/mmx %s, plain/sse2-xfade %s\n",
                ratio(reporter, "convert/plain", "convert/sse2").c_str(),
                ratio(reporter, "crossfade/plain", "crossfade/mmx").c_str(),
                ratio(reporter, "crossfade/plain", "crossfade/sse2").c_str());
    const double per_block =
        reporter.time_of("stream_frames/dispatched") / (double)music_stream().payloads.size();
    const double one = reporter.time_of("one_payload_frame/dispatched");
    if (per_block > 0 && one > 0) std::printf("frames: real/one-payload %.2f\n", per_block / one);
    benchmark::Shutdown();
    return 0;
}

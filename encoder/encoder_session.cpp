// The encoder session: framing, the per-block coding pipeline (analysis,
// model, quantiser choice, run plan, payload), rate control and the
// container's bookkeeping.
#include "encoder/encoder_session.h"

#include <math.h>
#include <string.h>

#include "encoder/band_layout.h"
#include "encoder/band_quantiser.h"
#include "encoder/bit_estimate.h"
#include "encoder/channel_coding.h"
#include "encoder/container_head.h"
#include "encoder/frame_analysis.h"
#include "encoder/masking_model.h"
#include "encoder/payload_bit_writer.h"
#include "encoder/rate_control.h"
#include "encoder/run_plan.h"

#define ENCODER_MAX_CHANNELS 8u

namespace {

// The rate search's range of noise-to-mask levels in dB; at the low end
// every band is coded at its finest step.
const double level_lowest_db = -60.0;
const double level_highest_db = 60.0;
// Each round halves the 120 dB range, so twelve leave 120 / 4096, about 0.03 dB.
const uint32_t search_rounds = 12;
// How closely the noise follows the model's mask from band to band (1: the
// mask alone, 0: the same noise per coefficient everywhere). Measured on
// music-like material, 0.3 keeps nearly all of the SNR that even noise
// gives for the bits while bands over their mask stay few.
const double noise_shaping = 0.3;

// One channel's buffers and coding results. The three buffers hold one frame each and belong to
// the session: encoder_open takes them and encoder_close gives them back. Null pointers mark
// buffers not yet taken.
struct channel_state {
    float *frame;         // F input samples of the frame being filled
    float *coefficients;  // the frame's coefficients
    int32_t *values;      // quantised coefficients
    band_masking masking;
    bit_estimate estimate;
    float level[BAND_LAYOUT_MAX_BANDS];  // quantiser index at 0 dB noise-to-mask, fractional
    // Lower limit for each band's index, computed from the band's peak; indices_at never goes
    // below it.
    uint8_t finest[BAND_LAYOUT_MAX_BANDS];
    coded_channel coded;
};

}  // namespace

// State shared by the whole run from encoder_open to encoder_close. Writes fill the channel
// frames, each full frame becomes a block, and the totals gathered on the way supply the head and
// the summary in encoder_finish.
struct encoder_session {
    encoder_settings settings;
    band_layout layout;
    masking_tables tables;
    rate_controller rate;
    int bitrate_mode;
    // Once set it stays set: further writes and encoder_finish return ENCODER_ERROR_STATE, and the
    // session can only be closed.
    int failed;
    int finished;

    channel_state *channels;
    // Below the frame length between calls, because a full frame is coded at once and then
    // shortened to its overlap.
    uint32_t fill;  // samples per channel in the frame being filled
    uint64_t total_samples;

    uint8_t *block;           // block header and payload of the block being made
    uint32_t block_capacity;  // payload bytes the writer may use

    // Null until the first block is emitted, then grown by emit_block.
    uint16_t *block_sizes;  // one per block written
    uint32_t block_count;
    uint32_t block_sizes_capacity;
    uint32_t largest_block;
    uint64_t block_bytes;

    // Counted in bitrate mode only, for blocks that stay under the target even at their finest
    // steps.
    uint32_t blocks_at_highest_quality;
    double noise_to_mask_sum;
    double noise_to_mask_bands;
    double bands_above_mask;
};

namespace {

void *take(const encoder_allocator &a, size_t bytes) { return a.allocate(a.user, bytes); }
// Accepts null, which lets encoder_close run on a session that was only partly set up.
void give_back(const encoder_allocator &a, void *block) {
    if (block) a.release(a.user, block);
}

// ---- quantiser choice ------------------------------------------------------

// Fills `out` with each band's index at `level_db` (or the finest at the
// lowest level).
void indices_at(const channel_state *c, uint32_t bands, double level_db, uint8_t *out) {
    const int finest_only = level_db <= level_lowest_db;
    const double shift = level_db / NOISE_DB_PER_INDEX;
    for (uint32_t b = 0; b < bands; ++b) {
        int q = c->finest[b];
        if (!finest_only) {
            // Rounding down chooses the finer neighbour. A level of 20.4 with a shift of 3 gives
            // 23, but a band whose finest index is 25 keeps 25. The clamp to 0..95 comes before
            // the conversion to int, so the index stays within the quantiser's range.
            const double l = floor(c->level[b] + shift);
            int model = l < 0 ? 0 : l > (double)95 ? 95 : (int)l;
            if (model > q) q = model;
        }
        out[b] = (uint8_t)q;
    }
}

// Section bits of a group: two skipped bits and the channels, whole words.
uint32_t section_bits(uint32_t channel_bits) { return (2 + channel_bits + 31) / 32 * 32; }

// Channels are taken in pairs because each pair shares one section, padded to whole words on its
// own. Channels of 500 and 400 bits make 902 with the two leading bits, rounded up to 928. An odd
// last channel forms a section alone. The scale is applied to the sum, so callers compare
// corrected estimates.
double estimated_block_bits(const encoder_session *s, double level_db) {
    uint8_t indices[BAND_LAYOUT_MAX_BANDS];
    const uint32_t channels = s->settings.channels;
    double bits = 0;
    for (uint32_t g = 0; g < channels; g += 2) {
        uint32_t group = 0;
        for (uint32_t ch = g; ch < channels && ch < g + 2; ++ch) {
            indices_at(&s->channels[ch], s->layout.band_count, level_db, indices);
            group += bit_estimate_bits(&s->channels[ch].estimate, indices);
        }
        bits += section_bits(group);
    }
    return bits * s->rate.estimate_scale;
}

// The lowest level whose scaled estimate stays within `bits`.
double level_for_bits(const encoder_session *s, double bits) {
    // Testing both ends first sets up the condition the bisection relies on. If even the highest
    // level is estimated above `bits`, that level is returned although it does not fit.
    if (estimated_block_bits(s, level_lowest_db) <= bits) return level_lowest_db;
    if (estimated_block_bits(s, level_highest_db) > bits) return level_highest_db;
    double low = level_lowest_db, high = level_highest_db;  // est(low) > bits >= est(high)
    for (uint32_t r = 0; r < search_rounds; ++r) {
        const double mid = 0.5 * (low + high);
        if (estimated_block_bits(s, mid) > bits)
            low = mid;
        else
            high = mid;
    }
    // `high` has met the limit in every round and `low` has not, so this is the side that fits.
    return high;
}

// ---- one block -------------------------------------------------------------

void analyse_channels(encoder_session *s) {
    // Computes everything about the frame that does not depend on the level, once per block. The
    // rate search and code_channels can then try several levels on the same results.
    const band_layout &layout = s->layout;
    for (uint32_t ch = 0; ch < s->settings.channels; ++ch) {
        channel_state &c = s->channels[ch];
        // The analysis overwrites its input, while the frame's tail is still needed by
        // advance_frame, so it works on a copy.
        memcpy(c.coefficients, c.frame, layout.frame_length * sizeof(float));
        analyse_frame(c.coefficients, layout.frame_length);
        masking_model_run(c.coefficients, &layout, &s->tables, &c.masking);
        // The noise each band may carry, per coefficient, as a logarithm:
        // the model's mask, pulled towards the frame's mean by the shaping
        // weight. Full weight follows the model alone; less spreads the noise
        // more evenly, which costs fewer bits for the same noise energy.
        double log_mask[BAND_LAYOUT_MAX_BANDS];
        double weighted = 0, coefficients = 0;
        for (uint32_t b = 0; b < layout.band_count; ++b) {
            c.finest[b] = (uint8_t)finest_quantiser_index(c.masking.peak[b]);
            const double n = s->tables.coefficient_count[b];
            // Dividing by the band's coefficient count makes wide and narrow bands comparable.
            log_mask[b] = log10(c.masking.mask[b] / n);
            weighted += n * log_mask[b];
            coefficients += n;
        }
        // Wide bands count for more, in proportion to their coefficients.
        const double mean = coefficients > 0 ? weighted / coefficients : 0.0;
        for (uint32_t b = 0; b < layout.band_count; ++b) {
            // With equally wide bands at log masks 2 and 4 the mean is 3, and a weight of 0.3
            // gives 2.7 and 3.3. Solving step^2 / 12 = 10^2.7 for the index, with step =
            // 10^(0.0664 * index), gives about 28.5.
            const double shaped = noise_shaping * log_mask[b] + (1.0 - noise_shaping) * mean;
            // The step whose uniform noise, step^2 / 12 per coefficient, is
            // that noise.
            c.level[b] = (float)(0.5 * (log10(12.0) + shaped) / 0.0664);
        }
        // These two coefficients bypass the band quantiser, so they are rounded here once and stay
        // the same at every level.
        c.coded.first = float_field_round(c.coefficients[0]);
        c.coded.second = float_field_round(c.coefficients[1]);
        // Fixed-quality coding never searches by bits, so it does without the estimate.
        if (s->bitrate_mode) bit_estimate_prepare(c.coefficients, &layout, &c.estimate);
    }
}

// Whether every band of every channel got its finest step.
int coded_at_finest(const encoder_session *s) {
    // Compares indices already stored in `coded`, so indices_at must have run for all channels
    // first.
    for (uint32_t ch = 0; ch < s->settings.channels; ++ch)
        for (uint32_t b = 0; b < s->layout.band_count; ++b)
            if (s->channels[ch].coded.indices[b] != s->channels[ch].finest[b]) return 0;
    return 1;
}

// Quantises and plans every channel at `level_db`; returns the payload bits.
uint32_t code_channels(encoder_session *s, double level_db) {
    // May run several times for one block. Each call overwrites indices, values, plan and non-zero
    // count, and the results of the last call are what emit_block writes.
    const uint32_t channels = s->settings.channels;
    // Indices are set for all channels before anything is quantised, because the rounding
    // threshold below depends on the whole block.
    for (uint32_t ch = 0; ch < channels; ++ch)
        indices_at(&s->channels[ch], s->layout.band_count, level_db, s->channels[ch].coded.indices);
    // A block at the highest quality keeps every magnitude nearest.
    const double one_threshold =
        coded_at_finest(s) ? QUANTISER_PLAIN_ROUNDING : QUANTISER_DEAD_ZONE_ROUNDING;
    uint8_t widths[RUN_PLAN_MAX_CELLS];
    uint32_t payload_bits = 0;
    for (uint32_t g = 0; g < channels; g += 2) {
        uint32_t group = 0;
        for (uint32_t ch = g; ch < channels && ch < g + 2; ++ch) {
            channel_state &c = s->channels[ch];
            // The order matters: widths come from the quantised values, the plan from the widths,
            // and the bit count from the plan and the non-zero count.
            c.coded.nonzero = quantise_frame(c.coefficients, &s->layout, c.coded.indices,
                                             one_threshold, c.values);
            c.coded.values = c.values;
            run_grid_widths(c.values, s->layout.frame_length, widths);
            run_plan_best(widths, s->layout.frame_length, &c.coded.plan);
            group += coded_channel_bits(&c.coded, &s->layout);
        }
        payload_bits += section_bits(group);
    }
    return payload_bits;
}

void gather_statistics(encoder_session *s) {
    for (uint32_t ch = 0; ch < s->settings.channels; ++ch) {
        const channel_state &c = s->channels[ch];
        for (uint32_t b = 0; b < s->layout.band_count; ++b) {
            // Bands no louder than the quiet threshold are left out of the averages.
            if (c.masking.energy[b] <= s->tables.quiet_threshold[b]) continue;
            const double noise =
                band_noise(c.coefficients, &s->layout, b, c.coded.indices, c.values);
            // The lower bound keeps the logarithm finite for a band coded without noise. Noise at
            // twice the mask gives about 3 dB and counts as above it.
            const double ratio = (noise > 1e-30 ? noise : 1e-30) / c.masking.mask[b];
            const double db = 10.0 * log10(ratio);
            s->noise_to_mask_sum += db;
            s->noise_to_mask_bands += 1;
            if (db > 0) s->bands_above_mask += 1;
        }
    }
}

encoder_status emit_block(encoder_session *s) {
    payload_bit_writer w;
    // The payload goes behind four reserved bytes, since its size is known only once all sections
    // are finished.
    payload_writer_start(&w, s->block + CONTAINER_BLOCK_HEADER_BYTES, s->block_capacity);
    const uint32_t channels = s->settings.channels;
    for (uint32_t g = 0; g < channels; g += 2) {
        payload_writer_put(&w, 0, 2);
        for (uint32_t ch = g; ch < channels && ch < g + 2; ++ch)
            coded_channel_write(&s->channels[ch].coded, &s->layout, &w);
        payload_writer_finish_section(&w);
    }
    // The writer's capacity is slightly above the format's limit, so both the overflow flag and
    // the size are tested.
    if (w.overflow || w.size > CONTAINER_MAX_PAYLOAD_BYTES) return ENCODER_ERROR_BLOCK_SIZE;
    const uint32_t size = CONTAINER_BLOCK_HEADER_BYTES + w.size;
    s->block[0] = (uint8_t)CONTAINER_SYNC_WORD;
    s->block[1] = (uint8_t)(CONTAINER_SYNC_WORD >> 8);
    s->block[2] = (uint8_t)w.size;
    s->block[3] = (uint8_t)(w.size >> 8);

    // The container, head included, must stay below 2^32 bytes.
    if (container_head_bytes(s->block_count + 1) + s->block_bytes + size > 0xFFFFFFFFu)
        return ENCODER_ERROR_FILE_SIZE;
    // Room for the size is made before the block is handed out, so recording it cannot fail once
    // the caller has accepted it. Capacity starts at 1024 entries and doubles. The old array is
    // released only after its contents are copied.
    if (s->block_count == s->block_sizes_capacity) {
        const uint32_t capacity = s->block_sizes_capacity ? 2 * s->block_sizes_capacity : 1024;
        uint16_t *grown = (uint16_t *)take(s->settings.allocator, capacity * sizeof(uint16_t));
        if (!grown) return ENCODER_ERROR_OUT_OF_MEMORY;
        if (s->block_count) memcpy(grown, s->block_sizes, s->block_count * sizeof(uint16_t));
        give_back(s->settings.allocator, s->block_sizes);
        s->block_sizes = grown;
        s->block_sizes_capacity = capacity;
    }
    if (!s->settings.write_block(s->settings.write_user, s->block, size))
        return ENCODER_ERROR_WRITE;
    // At most 4 + 65528 = 65532 bytes, which fits the 16-bit entry. The totals change only after a
    // successful write.
    s->block_sizes[s->block_count++] = (uint16_t)size;
    s->block_bytes += size;
    if (size > s->largest_block) s->largest_block = size;
    return ENCODER_OK;
}

encoder_status encode_block(encoder_session *s) {
    analyse_channels(s);
    double level;
    if (!s->bitrate_mode) {
        // Top quality uses the lowest level, which indices_at treats as a request for the finest
        // steps.
        level = s->settings.quality >= ENCODER_QUALITY_MAX
                    ? level_lowest_db
                    : quality_noise_to_mask_db(s->settings.quality);
        code_channels(s, level);
    } else {
        rate_controller &rc = s->rate;
        // The search for a starting level runs only while the controller has not started; after
        // that 0.0 is passed in its place.
        const double at_target = rc.started ? 0.0 : level_for_bits(s, rc.target_bits);
        level = rate_controller_level(&rc, at_target);
        const double ceiling = rate_controller_ceiling(&rc);
        const double floor_bits = rate_controller_floor(&rc);
        // Keeps the controller's level within its bit limits: too large an estimate moves to the
        // lowest level that fits the ceiling, too small a one to the level that fits the floor.
        const double estimate = estimated_block_bits(s, level);
        if (estimate > ceiling)
            level = level_for_bits(s, ceiling);
        else if (estimate < floor_bits)
            level = level_for_bits(s, floor_bits);
        // Only a level taken straight from the controller can lie below the range, because
        // level_for_bits stays inside it.
        if (level < level_lowest_db) level = level_lowest_db;
        uint32_t bits = code_channels(s, level);
        // The estimate can miss: never let the reservoir be overdrawn.
        const double limit = rc.target_bits + rc.reservoir_bits - rc.balance_bits;
        // Recodes with real bit counts, 2 dB coarser each time, so from -60 dB it takes at most 60
        // passes. It stops at the highest level even if the block is still over the limit.
        while (bits > limit && level < level_highest_db) {
            level = level + 2.0 < level_highest_db ? level + 2.0 : level_highest_db;
            bits = code_channels(s, level);
        }
        if (bits < rc.target_bits && coded_at_finest(s)) ++s->blocks_at_highest_quality;
        // The scale is divided out again so that the controller sees the raw estimate beside the
        // bits really used.
        rate_controller_book(&rc, bits, estimated_block_bits(s, level) / rc.estimate_scale);
    }
    // Runs after the final coding pass, so the figures describe the values that are written.
    if (s->settings.collect_statistics) gather_statistics(s);
    return emit_block(s);
}

// After a block: the frame's last F - N samples begin the next frame.
void advance_frame(encoder_session *s) {
    const uint32_t frame_length = s->layout.frame_length;
    // With a frame of 2048 and a hop of 1920, 128 samples stay. memmove is used because source and
    // destination may overlap.
    const uint32_t keep = frame_length - s->layout.hop;
    for (uint32_t ch = 0; ch < s->settings.channels; ++ch) {
        float *f = s->channels[ch].frame;
        memmove(f, f + s->layout.hop, keep * sizeof(float));
    }
    s->fill = keep;
}

encoder_status fail(encoder_session *s, encoder_status status) {
    s->failed = 1;
    return status;
}

encoder_status check_writable(encoder_session *s, const void *frames, uint32_t frame_count) {
    // Argument and state errors leave the session as it was, so a call with a null pointer can be
    // repeated correctly. Exceeding the length limit marks it failed. The length is checked for
    // the whole call before any sample is taken.
    if (!s) return ENCODER_ERROR_ARGUMENT;
    if (s->failed || s->finished) return ENCODER_ERROR_STATE;
    if (!frames && frame_count) return ENCODER_ERROR_ARGUMENT;
    const encoder_status length =
        container_check_length(s->total_samples + frame_count, s->settings.sample_rate);
    if (length != ENCODER_OK) return fail(s, length);
    return ENCODER_OK;
}

template <typename sample_type, typename convert>
encoder_status write_frames(encoder_session *s, const sample_type *frames, uint32_t frame_count,
                            convert to_sample) {
    const encoder_status ok = check_writable(s, frames, frame_count);
    if (ok != ENCODER_OK) return ok;
    const uint32_t channels = s->settings.channels;
    const uint32_t frame_length = s->layout.frame_length;
    uint32_t done = 0;
    while (done < frame_count) {
        // Takes what the frame still has room for or what the call still has, whichever is less,
        // so calls of any size give the same frames.
        uint32_t take_count = frame_length - s->fill;
        if (take_count > frame_count - done) take_count = frame_count - done;
        for (uint32_t ch = 0; ch < channels; ++ch) {
            float *f = s->channels[ch].frame + s->fill;
            // Input is interleaved: channel ch starts at offset ch and repeats every `channels`
            // values. The size_t casts keep the index from wrapping in 32 bits.
            const sample_type *in = frames + (size_t)done * channels + ch;
            for (uint32_t i = 0; i < take_count; ++i) f[i] = to_sample(in[(size_t)i * channels]);
        }
        s->fill += take_count;
        done += take_count;
        s->total_samples += take_count;
        if (s->fill == frame_length) {
            const encoder_status st = encode_block(s);
            if (st != ENCODER_OK) return fail(s, st);
            advance_frame(s);
        }
    }
    return ENCODER_OK;
}

float int16_sample(int16_t v) { return (float)v; }

float float_sample(float v) {
    // Brings floats to the 16-bit scale that int16 input already has, so both entry points feed
    // the same pipeline. An input of 0.5 becomes 16384. The comparison below is negated because a
    // NaN fails every ordered comparison.
    const float scaled = v * 32768.0f;
    if (!(scaled > -32768.0f)) return -32768.0f;  // NaN included
    if (scaled >= 32767.0f) return 32767.0f;
    return (float)floor(scaled + 0.5f);
}

}  // namespace

// Zeroing leaves bitrate_kbps at 0, which selects fixed quality. The callbacks are null as well
// and must be set before encoder_open accepts the settings.
void encoder_settings_default(encoder_settings *settings) {
    memset(settings, 0, sizeof *settings);
    settings->channels = 2;
    settings->sample_rate = 44100;
    settings->quality = ENCODER_QUALITY_DEFAULT;
}

encoder_status encoder_settings_check(const encoder_settings *settings) {
    if (!settings) return ENCODER_ERROR_ARGUMENT;
    if (settings->channels == 0 || settings->channels > ENCODER_MAX_CHANNELS)
        return ENCODER_ERROR_CHANNELS;
    // The container header stores the rate in 16 bits.
    if (settings->sample_rate == 0 || settings->sample_rate > 65535)
        return ENCODER_ERROR_SAMPLE_RATE;
    if (settings->bitrate_kbps > 10000) return ENCODER_ERROR_BITRATE;
    // Quality is ignored when a bitrate is set, so it is checked only without one.
    if (settings->bitrate_kbps == 0 && settings->quality > ENCODER_QUALITY_MAX)
        return ENCODER_ERROR_QUALITY;
    return ENCODER_OK;
}

encoder_status encoder_open(const encoder_settings *settings, encoder_session **out) {
    if (!settings || !out || !settings->allocator.allocate || !settings->allocator.release ||
        !settings->write_block || !settings->write_head)
        return ENCODER_ERROR_ARGUMENT;
    *out = 0;
    const encoder_status checked = encoder_settings_check(settings);
    if (checked != ENCODER_OK) return checked;

    const encoder_allocator &a = settings->allocator;
    encoder_session *s = (encoder_session *)take(a, sizeof(encoder_session));
    if (!s) return ENCODER_ERROR_OUT_OF_MEMORY;
    // Must come before the next allocation: encoder_close relies on null pointers to tell what was
    // never taken.
    memset(s, 0, sizeof *s);
    s->settings = *settings;
    band_layout_for_rate(settings->sample_rate, &s->layout);
    masking_tables_for(&s->layout, &s->tables);
    s->bitrate_mode = settings->bitrate_kbps != 0;
    if (s->bitrate_mode) {
        // Bytes each block costs outside its payload: 4 of header and 2 of seek entry, 48 bits
        // together. The fixed head is 24 bytes and the leading entry, 208 bits.
        const double overhead = 8.0 * (CONTAINER_BLOCK_HEADER_BYTES + 2);
        const double head = 8.0 * container_head_bytes(0);
        rate_controller_start(&s->rate, 1000.0 * settings->bitrate_kbps, s->layout.hop,
                              settings->sample_rate, overhead, head);
    }

    s->channels = (channel_state *)take(a, settings->channels * sizeof(channel_state));
    // Cleared before the buffers are taken, so a failure halfway leaves null pointers for
    // encoder_close.
    if (s->channels) memset(s->channels, 0, settings->channels * sizeof(channel_state));
    s->block_capacity = CONTAINER_MAX_PAYLOAD_BYTES + 4;
    s->block = (uint8_t *)take(a, CONTAINER_BLOCK_HEADER_BYTES + s->block_capacity);
    if (!s->channels || !s->block) {
        encoder_close(s);
        return ENCODER_ERROR_OUT_OF_MEMORY;
    }
    const uint32_t frame_length = s->layout.frame_length;
    // The frames are not cleared: fill starts at 0, and encoder_finish writes zeros to whatever
    // the input did not reach.
    for (uint32_t ch = 0; ch < settings->channels; ++ch) {
        channel_state &c = s->channels[ch];
        c.frame = (float *)take(a, frame_length * sizeof(float));
        c.coefficients = (float *)take(a, frame_length * sizeof(float));
        c.values = (int32_t *)take(a, frame_length * sizeof(int32_t));
        if (!c.frame || !c.coefficients || !c.values) {
            encoder_close(s);
            return ENCODER_ERROR_OUT_OF_MEMORY;
        }
    }
    *out = s;
    return ENCODER_OK;
}

encoder_status encoder_write_int16(encoder_session *s, const int16_t *frames,
                                   uint32_t frame_count) {
    return write_frames(s, frames, frame_count, int16_sample);
}

encoder_status encoder_write_float(encoder_session *s, const float *frames, uint32_t frame_count) {
    return write_frames(s, frames, frame_count, float_sample);
}

encoder_status encoder_finish(encoder_session *s, encoder_summary *summary) {
    if (!s) return ENCODER_ERROR_ARGUMENT;
    if (s->failed || s->finished) return ENCODER_ERROR_STATE;
    if (s->total_samples == 0) return fail(s, ENCODER_ERROR_EMPTY_INPUT);
    const uint32_t hop = s->layout.hop;
    // Rounds up, so each hop with at least one sample gets a block. For 2048 samples and a hop of
    // 1920 that is 2: the writes have produced one block, and the loop makes another from the 128
    // samples kept and 1920 zeros.
    const uint64_t blocks = (s->total_samples + hop - 1) / hop;
    const uint32_t frame_length = s->layout.frame_length;
    while (s->block_count < blocks) {
        for (uint32_t ch = 0; ch < s->settings.channels; ++ch)
            for (uint32_t i = s->fill; i < frame_length; ++i) s->channels[ch].frame[i] = 0.0f;
        s->fill = frame_length;
        const encoder_status st = encode_block(s);
        if (st != ENCODER_OK) return fail(s, st);
        advance_frame(s);
    }

    container_facts facts;
    facts.channels = s->settings.channels;
    facts.sample_rate = s->settings.sample_rate;
    facts.total_samples = s->total_samples;
    facts.block_count = s->block_count;
    facts.largest_block = s->largest_block;
    facts.block_bytes = s->block_bytes;
    const uint64_t head_bytes = container_head_bytes(s->block_count);
    // Checked before the head is allocated; it also ensures that head_bytes fits the 32-bit length
    // passed to write_head.
    if (container_file_bytes(&facts) > 0xFFFFFFFFu) return fail(s, ENCODER_ERROR_FILE_SIZE);
    uint8_t *head = (uint8_t *)take(s->settings.allocator, (size_t)head_bytes);
    if (!head) return fail(s, ENCODER_ERROR_OUT_OF_MEMORY);
    encoder_status st = container_write_head(&facts, s->block_sizes, head);
    if (st == ENCODER_OK &&
        !s->settings.write_head(s->settings.write_user, head, (uint32_t)head_bytes))
        st = ENCODER_ERROR_WRITE;
    // Given back on success and failure alike, before the status is examined.
    give_back(s->settings.allocator, head);
    if (st != ENCODER_OK) return fail(s, st);
    s->finished = 1;

    // The summary is filled only on success, and a null pointer skips it.
    if (summary) {
        memset(summary, 0, sizeof *summary);
        summary->total_samples = s->total_samples;
        summary->block_count = s->block_count;
        summary->seek_entry_count = (uint32_t)container_seek_entries(s->block_count);
        summary->largest_block = s->largest_block;
        summary->file_size = container_file_bytes(&facts);
        // The average includes the head: 160000 bytes for 441000 samples at 44100 Hz last 10
        // seconds and give 128000 bits per second.
        summary->bitrate =
            8.0 * (double)summary->file_size * s->settings.sample_rate / (double)s->total_samples;
        summary->blocks_at_highest_quality = s->blocks_at_highest_quality;
        // Allows 3 percent below the target: at 128 kbps the flag needs an average under 124160
        // and at least one block that could not use its bits.
        summary->target_out_of_reach = s->bitrate_mode && s->blocks_at_highest_quality > 0 &&
                                       summary->bitrate < 0.97 * 1000.0 * s->settings.bitrate_kbps;
        // Without statistics, or with no band above the quiet threshold, both figures stay 0.
        if (s->noise_to_mask_bands > 0) {
            summary->mean_noise_to_mask_db = s->noise_to_mask_sum / s->noise_to_mask_bands;
            summary->bands_above_mask = s->bands_above_mask / s->noise_to_mask_bands;
        }
    }
    return ENCODER_OK;
}

void encoder_close(encoder_session *s) {
    if (!s) return;
    // Copied out because the settings lie inside the session, which is itself released last.
    const encoder_allocator a = s->settings.allocator;
    if (s->channels) {
        for (uint32_t ch = 0; ch < s->settings.channels; ++ch) {
            give_back(a, s->channels[ch].frame);
            give_back(a, s->channels[ch].coefficients);
            give_back(a, s->channels[ch].values);
        }
        give_back(a, s->channels);
    }
    give_back(a, s->block);
    give_back(a, s->block_sizes);
    give_back(a, s);
}

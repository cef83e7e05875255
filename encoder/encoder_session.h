// An encoder session: it takes interleaved PCM of 1 to 8 channels, cuts it
// into frames of the decoder's length that overlap by the decoder's
// crossfade (hop N = F - F/16, no delay: output sample t is input sample t),
// codes each frame into a block, and hands every block to the caller as soon
// as it is made. At the end it hands over the container head (header and
// seek table), which is known only then; the caller writes the head in front
// of the blocks (a temporary file, a reserved area, memory). Blocks go out
// whole: sync word, payload size, payload.
//
// Plain structures and free functions, no exceptions; all memory comes from
// the caller's allocator and goes back to it at encoder_close.
#ifndef TARQA_ENCODER_ENCODER_SESSION_H
#define TARQA_ENCODER_ENCODER_SESSION_H

#include <stdint.h>

#include "encoder/encoder_memory.h"
#include "encoder/encoder_status.h"

// Qualities run from 0 to 10, the highest; this one is used when neither a
// bitrate nor a quality is given.
#define ENCODER_QUALITY_MAX 10u
#define ENCODER_QUALITY_DEFAULT 5u

// Receives `count` bytes of output; returns 1 when it took them, 0 to fail
// the session.
typedef int (*encoder_write_fn)(void *user, const uint8_t *bytes, uint32_t count);

struct encoder_settings {
    uint32_t channels;     // 1..8
    uint32_t sample_rate;  // 1..65535 Hz
    // Average bitrate in kbit/s (1000 bit/s), counting every container byte;
    // 0 codes at `quality` instead.
    uint32_t bitrate_kbps;
    uint32_t quality;  // 0..10, 10 the highest; ENCODER_QUALITY_DEFAULT by default
    encoder_allocator allocator;
    encoder_write_fn write_block;  // each block, in order
    encoder_write_fn write_head;   // the header and seek table, once, at the end
    void *write_user;              // passed to both
    int collect_statistics;        // also measure the model's noise-to-mask ratio
};

// What a finished session wrote.
struct encoder_summary {
    uint64_t total_samples;  // L
    uint32_t block_count;    // B = ceil(L / N)
    uint32_t seek_entry_count;
    uint32_t largest_block;  // bytes, block header included
    uint64_t file_size;      // bytes of the whole container
    double bitrate;          // 8 file_size / (L / rate), bit/s
    // Bitrate mode: blocks coded at the highest quality with bits of their
    // share left, and whether the average stayed more than 3 % below the
    // target for that reason (sparse input: a container cannot be padded).
    uint32_t blocks_at_highest_quality;
    int target_out_of_reach;
    // With collect_statistics: the mean over bands and channel frames of the
    // noise-to-mask ratio in dB (bands whose signal is above the threshold
    // of hearing), and the share of such bands whose noise exceeds the mask.
    double mean_noise_to_mask_db;
    double bands_above_mask;
};

struct encoder_session;

// Default settings: stereo, 44100 Hz, the default quality, no callbacks.
void encoder_settings_default(encoder_settings *settings);

encoder_status encoder_open(const encoder_settings *settings, encoder_session **out);

// What encoder_open would say of the channels, rate, bitrate and quality of
// `settings` (allocator and callbacks aside), without opening anything.
encoder_status encoder_settings_check(const encoder_settings *settings);

// Appends `frame_count` interleaved frames. Float samples are taken as
// x 32768, rounded to the nearest integer and clipped to 16 bits.
encoder_status encoder_write_int16(encoder_session *s, const int16_t *frames, uint32_t frame_count);
encoder_status encoder_write_float(encoder_session *s, const float *frames, uint32_t frame_count);

// Codes the last blocks (the last frame padded with silence) and writes the
// head. `summary` may be 0.
encoder_status encoder_finish(encoder_session *s, encoder_summary *summary);

// Returns every byte to the allocator; `s` may be 0.
void encoder_close(encoder_session *s);

#endif

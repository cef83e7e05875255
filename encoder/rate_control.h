// Rate control. Quality mode codes every block at one noise-to-mask offset.
// Bitrate mode gives each block a share of the target and moves bits between
// blocks through a reservoir of at most 2 seconds at the target rate: a block
// is coded at the running noise-to-mask level that meets the target on
// average, so a block that needs more bits takes them and a simple one
// leaves them, as long as the reservoir allows; the level follows the
// reservoir's balance so that the average stays on the target.
#ifndef TARQA_ENCODER_RATE_CONTROL_H
#define TARQA_ENCODER_RATE_CONTROL_H

#include <stdint.h>

// The noise-to-mask offset in dB (noise energy over the masking threshold)
// of qualities 0 to 9; quality 10 is the finest step each band allows.
double quality_noise_to_mask_db(uint32_t quality);

// Quantiser index steps per dB of noise energy: a step of 10^0.0664 scales
// the noise energy by 10^0.1328.
#define NOISE_DB_PER_INDEX 1.328

struct rate_controller {
    double target_bits;     // payload bits per block
    double reservoir_bits;  // capacity: 2 s at the target rate
    double balance_bits;    // bits spent minus bits granted so far (> 0: borrowed)
    double level_db;        // running noise-to-mask level that meets the target on average
    double estimate_scale;  // actual bits over estimated bits, running
    double lost_bits;       // grants left unused beyond a full reservoir
    double repay_blocks;    // blocks in about a second, over which a balance is repaid
    int started;
};

// `bitrate` in bit/s counts every container byte: the block headers and
// seek-table entries come out of each block's share, the container head
// is a debt at the start.
void rate_controller_start(rate_controller *rc, double bitrate, uint32_t hop, uint32_t sample_rate,
                           double per_block_overhead_bits, double head_bits);

// The level to code the next block at. The first block starts the running
// level at `level_at_target` (where the estimate meets its share); later
// ones ignore it.
double rate_controller_level(rate_controller *rc, double level_at_target);

// The fewest and most payload bits the next block may take.
double rate_controller_ceiling(const rate_controller *rc);
double rate_controller_floor(const rate_controller *rc);

// Books a coded block: its payload bits, and the estimate for what was coded.
void rate_controller_book(rate_controller *rc, double bits, double estimated_bits);

#endif

#include "encoder/rate_control.h"

namespace {

const double reservoir_seconds = 2.0;
// How far the level moves at a full or empty reservoir, in dB.
const double balance_gain_db = 20.0;
// How far one block moves the level, in dB, per share of the target that
// it took too many (or too few) bits: the level settles where the blocks
// take their share on average.
const double level_step_db = 0.5;
// Smoothing of the estimate's scale, per block.
const double scale_smoothing = 1.0 / 16.0;

}  // namespace

double quality_noise_to_mask_db(uint32_t quality) {
    if (quality > 9) quality = 9;
    return 12.0 - 3.0 * (double)quality;
}

void rate_controller_start(rate_controller *rc, double bitrate, uint32_t hop, uint32_t sample_rate,
                           double per_block_overhead_bits, double head_bits) {
    rc->target_bits = bitrate * hop / sample_rate - per_block_overhead_bits;
    rc->repay_blocks = (double)sample_rate / hop;
    if (rc->repay_blocks < 1) rc->repay_blocks = 1;
    if (rc->target_bits < 0) rc->target_bits = 0;
    rc->reservoir_bits = bitrate * reservoir_seconds;
    rc->balance_bits = head_bits;
    rc->level_db = 0.0;
    rc->estimate_scale = 1.0;
    rc->lost_bits = 0.0;
    rc->started = 0;
}

double rate_controller_level(rate_controller *rc, double level_at_target) {
    if (!rc->started) {
        rc->level_db = level_at_target;
        rc->started = 1;
    }
    return rc->level_db + balance_gain_db * rc->balance_bits / rc->reservoir_bits;
}

double rate_controller_ceiling(const rate_controller *rc) {
    // Never borrow more than a quarter of what the reservoir still lends.
    double room = rc->reservoir_bits - rc->balance_bits;
    if (room < 0) room = 0;
    return rc->target_bits + 0.25 * room;
}

double rate_controller_floor(const rate_controller *rc) {
    const double floor = rc->target_bits - (rc->reservoir_bits + rc->balance_bits);
    return floor > 0 ? floor : 0;
}

void rate_controller_book(rate_controller *rc, double bits, double estimated_bits) {
    rc->balance_bits += bits - rc->target_bits;
    if (rc->target_bits > 0) {
        // The aim includes paying the balance back over about a second, so
        // that the average returns to the target after a stretch that took
        // more or less than its share.
        const double aim = rc->target_bits - rc->balance_bits / rc->repay_blocks;
        double excess = (bits - aim) / rc->target_bits;
        if (excess > 3.0) excess = 3.0;
        rc->level_db += level_step_db * excess;
    }
    if (rc->balance_bits < -rc->reservoir_bits) {
        rc->lost_bits += -rc->reservoir_bits - rc->balance_bits;
        rc->balance_bits = -rc->reservoir_bits;
    }
    if (estimated_bits > 0) {
        const double scale = bits / estimated_bits;
        rc->estimate_scale += scale_smoothing * (scale - rc->estimate_scale);
    }
}

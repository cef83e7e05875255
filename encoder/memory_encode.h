// The encoder core driven from tools and tests: a whole PCM buffer in, the
// whole container out, with the C library's allocator.
#ifndef TARQA_ENCODER_MEMORY_ENCODE_H
#define TARQA_ENCODER_MEMORY_ENCODE_H

#include <cstdint>
#include <vector>

#include "encoder/encoder_session.h"

namespace tarqa {

struct encode_result {
    encoder_status status = ENCODER_OK;
    std::vector<uint8_t> container;  // head followed by the blocks
    encoder_summary summary{};
};

// Encodes interleaved frames with `settings` (allocator and callbacks are
// filled in here), passed in pieces of at most `piece_frames` frames.
encode_result encode_pcm(const encoder_settings &settings, const std::vector<int16_t> &pcm,
                         uint32_t piece_frames = 4096);
encode_result encode_pcm_float(const encoder_settings &settings, const std::vector<float> &pcm,
                               uint32_t piece_frames = 4096);

// Settings for `channels` at `rate`, coded at `quality` or, when `kbps` is
// not 0, at that bitrate.
encoder_settings encoder_settings_for(uint32_t channels, uint32_t rate, uint32_t quality,
                                      uint32_t kbps = 0);

}  // namespace tarqa

#endif

// Planar PCM (N samples of channel 0, then N of channel 1, ...) rearranged
// in place into N frames of `channels` samples, channel 0 first.
#ifndef TARQA_STREAM_INTERLEAVE_CHANNELS_H
#define TARQA_STREAM_INTERLEAVE_CHANNELS_H

#include <stdint.h>

// `pcm` is 16-byte aligned; `samples_per_channel` is a multiple of 8 and at
// most 1920; `channels` is 3 to 8 (other counts are left as they are).
void interleave_channels(int16_t *pcm, uint32_t samples_per_channel, uint32_t channels);

#endif

// Planar PCM (N samples of channel 0, then N of channel 1, ...) rearranged
// into N frames of `channels` samples, channel 0 first, in the same place.
#ifndef TARQA_STREAM_INTERLEAVE_CHANNELS_H
#define TARQA_STREAM_INTERLEAVE_CHANNELS_H

#include <stdint.h>

// The most values (samples of all channels) one call takes: 1920 samples
// of 8 channels.
#define INTERLEAVE_MAX_VALUES 15360u

// `pcm` is 16-byte aligned; `samples_per_channel` is a multiple of 8, and
// times `channels` at most INTERLEAVE_MAX_VALUES; `channels` is 3 to 8
// (other counts, and longer buffers, are left as they are). `scratch` is room for
// samples_per_channel * channels values that does not overlap `pcm`; what it held is lost.
void interleave_channels(int16_t *pcm, uint32_t samples_per_channel, uint32_t channels,
                         int16_t *scratch);

#endif

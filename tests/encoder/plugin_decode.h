// Encoded containers played back through the plug-in, as a host plays them:
// the module loaded by the stand-in host, the input given through its fetch
// source, PCM pulled with UXA_stream_process. Also the measures the encoder
// tests and the bench share.
#ifndef TARQA_TESTS_ENCODER_PLUGIN_DECODE_H
#define TARQA_TESTS_ENCODER_PLUGIN_DECODE_H

#include <cstdint>
#include <vector>

#include "host/ktr32_stream.h"

struct plugin_playback {
    bool opened = false;
    std::vector<int16_t> pcm;  // interleaved, as delivered
    uint32_t process_calls = 0;
    uint32_t resyncs = 0;  // calls after which the stream had lost its framing
};

// Decodes `container` completely with the stream functions of `api`.
plugin_playback play_through_plugin(const ktr_stream_api &api,
                                    const std::vector<uint8_t> &container);

// Signal-to-noise ratio in dB of `decoded` against `original` over the
// first `frames` frames of `channels` interleaved channels, with the decoded
// signal moved by `shift` frames (decoded[t + shift] against original[t]).
double snr_db(const std::vector<int16_t> &original, const std::vector<int16_t> &decoded,
              uint32_t channels, size_t frames, int shift = 0);

#endif

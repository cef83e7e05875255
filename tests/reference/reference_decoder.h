// A deliberately simple decoder of whole containers, written for checking the
// plug-in end to end: it reads a well-formed container from memory and
// returns the interleaved 16-bit PCM that a host receives from the plug-in
// when it reads the undamaged file from start to end.
//
// It favours plainness over speed: bits are read one at a time, the inverse
// transform is the direct cosine sum in double precision, and every channel
// is kept in its own vector until the final interleave.
#ifndef TARQA_TESTS_REFERENCE_REFERENCE_DECODER_H
#define TARQA_TESTS_REFERENCE_REFERENCE_DECODER_H

#include <cstdint>
#include <string>
#include <vector>

namespace reference {

struct decoded_stream {
    bool ok = false;      // false when the container could not be walked
    std::string problem;  // why, when ok is false
    uint32_t channels = 0;
    uint32_t sample_rate = 0;
    uint32_t blocks = 0;       // blocks decoded
    std::vector<int16_t> pcm;  // interleaved, channel 0 first

    // For each value of `pcm`, how safe its rounding was: `margin` is the
    // smallest distance, in PCM steps, between a half-integer and the exact
    // scaled value of any converted sample that fed it (two samples in the
    // blended start of a frame, one elsewhere); `peak` is the largest scaled
    // magnitude of the channel frames those samples came from. A decoder
    // whose transform errs by a small fraction of `peak` can disagree with
    // this one by one unit only where `margin` is that small.
    std::vector<float> margin;
    std::vector<float> peak;
};

// Decodes every block of `container` (header, seek table, blocks).
decoded_stream decode_container(const std::vector<uint8_t> &container);

}  // namespace reference

#endif

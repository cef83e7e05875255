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
    bool ok = false;          // false when the container could not be walked
    std::string problem;      // why, when ok is false
    uint32_t channels = 0;
    uint32_t sample_rate = 0;
    uint32_t blocks = 0;      // blocks decoded
    std::vector<int16_t> pcm; // interleaved, channel 0 first
};

// Decodes every block of `container` (header, seek table, blocks).
decoded_stream decode_container(const std::vector<uint8_t> &container);

}  // namespace reference

#endif

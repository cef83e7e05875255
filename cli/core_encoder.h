// The command's one way into the encoder core: settings checked with
// messages a user understands, and a session that takes float frames and
// hands out blocks as they are made and the head (header and seek table) at
// the end. Nothing else in the command includes the core's headers, so a
// library interface can take this file's place without touching the rest.
#ifndef TARQA_CLI_CORE_ENCODER_H
#define TARQA_CLI_CORE_ENCODER_H

#include <cstdint>
#include <functional>
#include <string>

// Qualities 0 to 10; the default when neither a bitrate nor a quality is given.
extern const uint32_t core_quality_max;
extern const uint32_t core_quality_default;
// The highest bitrate the core takes, in kbit/s.
extern const uint32_t core_bitrate_max;

// Why `channels` and `rate` cannot be encoded ("" when they can): no
// channel or more than 8, a rate of 0 or above 65535 Hz.
std::string shape_refusal(uint32_t channels, uint32_t rate);

// Why `frames` sample frames at `rate` cannot be encoded ("" when they
// can): none at all, 2^32 or more, or 2^32 milliseconds or more.
std::string length_refusal(uint64_t frames, uint32_t rate);

// Bytes of the head of a container of `frames` frames at `rate`: what
// to reserve in front of the blocks when the length is known beforehand.
uint64_t head_bytes_for(uint64_t frames, uint32_t rate);

struct core_settings {
    uint32_t channels = 0;
    uint32_t sample_rate = 0;
    uint32_t bitrate_kbps = 0;  // 0: code at `quality`
    uint32_t quality = 5;
};

struct core_summary {
    uint64_t frames = 0;
    uint32_t blocks = 0;
    uint64_t file_size = 0;
    double bitrate = 0;                // bit/s over the whole container
    bool target_out_of_reach = false;  // even the highest quality stays below the bitrate asked for
};

// Takes bytes of output; false (with the reason kept by the caller) fails
// the encode.
using core_bytes_fn = std::function<bool(const uint8_t *bytes, uint32_t count)>;

struct core_session_state;

class core_encoder {
public:
    core_encoder() = default;
    core_encoder(const core_encoder &) = delete;
    core_encoder &operator=(const core_encoder &) = delete;
    ~core_encoder();

    // Blocks go to `write_block` as they are made.
    bool open(const core_settings &settings, core_bytes_fn write_block, std::string &error);
    // Interleaved frames, samples in [-1, 1) (x 32768, rounded, clipped).
    bool write(const float *frames, uint32_t frame_count, std::string &error);
    // Codes the last blocks and hands the head to `write_head`.
    bool finish(core_bytes_fn write_head, core_summary &summary, std::string &error);

private:
    core_session_state *state_ = nullptr;
};

#endif

/*
 * Wraps the encoder core's session in a C++ class, turning its status codes into messages and its
 * C callbacks into calls on std::function objects. A heap-allocated state holds the session and
 * both output functions, and its address is the user pointer the core passes back. Calls go open,
 * then write as often as needed, then finish; write and finish use the state unchecked, so they
 * need an open that succeeded. The free functions check or measure an input without a session.
 */
#include "cli/core_encoder.h"

#include <cstdlib>

#include "encoder/band_layout.h"
#include "encoder/container_head.h"
#include "encoder/encoder_session.h"

const uint32_t core_quality_max = ENCODER_QUALITY_MAX;
const uint32_t core_quality_default = ENCODER_QUALITY_DEFAULT;
const uint32_t core_bitrate_max = 10000;

namespace {

const uint32_t max_channels = 8;
// The largest value the header's 16-bit sample rate field can hold.
const uint32_t max_rate = 65535;

void *c_allocate(void *, size_t bytes) { return std::malloc(bytes); }
void c_release(void *, void *block) { std::free(block); }

}  // namespace

// Must keep its address while the session lives, because the core holds a raw pointer to it.
struct core_session_state {
    encoder_session *session = nullptr;
    core_bytes_fn write_block, write_head;
};

namespace {

// Brings the core's C callback back to the function given to open; true becomes 1 and false 0.
int block_out(void *user, const uint8_t *bytes, uint32_t count) {
    return static_cast<core_session_state *>(user)->write_block(bytes, count) ? 1 : 0;
}

int head_out(void *user, const uint8_t *bytes, uint32_t count) {
    return static_cast<core_session_state *>(user)->write_head(bytes, count) ? 1 : 0;
}

}  // namespace

std::string shape_refusal(uint32_t channels, uint32_t rate) {
    if (channels == 0) return "no channels";
    if (channels > max_channels)
        return std::to_string(channels) + " channels; a container holds at most " +
               std::to_string(max_channels);
    if (rate == 0) return "sample rate 0 Hz";
    if (rate > max_rate)
        return "sample rate " + std::to_string(rate) + " Hz; a container holds at most " +
               std::to_string(max_rate) + " Hz (resample the input first)";
    return std::string();
}

std::string length_refusal(uint64_t frames, uint32_t rate) {
    if (frames == 0) return "no samples to encode";
    const encoder_status length = container_check_length(frames, rate);
    if (length != ENCODER_OK)
        return std::to_string(frames) + " frames: " + encoder_status_text(length);
    return std::string();
}

uint64_t head_bytes_for(uint64_t frames, uint32_t rate) {
    band_layout layout;
    band_layout_for_rate(rate, &layout);
    // Rounds up so that a partly filled last block counts: if the hop were 1024, 1024 frames would
    // make 1 block and 1025 would make 2. The count fits the 32-bit cast for any non-zero length
    // below 2^32 frames.
    const uint64_t blocks = (frames + layout.hop - 1) / layout.hop;
    return container_head_bytes(uint32_t(blocks));
}

core_encoder::~core_encoder() {
    // The session goes first, as it still refers to the state through `write_user`.
    if (state_ != nullptr) encoder_close(state_->session);
    delete state_;
}

bool core_encoder::open(const core_settings &settings, core_bytes_fn write_block,
                        std::string &error) {
    // Refused settings return before anything is allocated, leaving `state_` null for the
    // destructor.
    const std::string refused = shape_refusal(settings.channels, settings.sample_rate);
    if (!refused.empty()) {
        error = refused;
        return false;
    }
    state_ = new core_session_state;
    state_->write_block = std::move(write_block);
    encoder_settings s;
    encoder_settings_default(&s);
    s.channels = settings.channels;
    s.sample_rate = settings.sample_rate;
    s.bitrate_kbps = settings.bitrate_kbps;
    s.quality = settings.quality;
    s.allocator = {c_allocate, c_release, nullptr};
    s.write_block = block_out;
    s.write_head = head_out;
    s.write_user = state_;
    const encoder_status status = encoder_open(&s, &state_->session);
    if (status != ENCODER_OK) {
        error = encoder_status_text(status);
        return false;
    }
    return true;
}

bool core_encoder::write(const float *frames, uint32_t frame_count, std::string &error) {
    const encoder_status status = encoder_write_float(state_->session, frames, frame_count);
    if (status == ENCODER_OK) return true;
    error = encoder_status_text(status);
    return false;
}

bool core_encoder::finish(core_bytes_fn write_head, core_summary &summary, std::string &error) {
    // Installed only now, before the core is asked to finish: until this point `write_head` is
    // empty, and calling an empty std::function throws.
    state_->write_head = std::move(write_head);
    encoder_summary s;
    const encoder_status status = encoder_finish(state_->session, &s);
    if (status != ENCODER_OK) {
        error = encoder_status_text(status);
        return false;
    }
    // Reached only on success; after a failure the caller's summary keeps its earlier values.
    summary.frames = s.total_samples;
    summary.blocks = s.block_count;
    summary.file_size = s.file_size;
    summary.bitrate = s.bitrate;
    summary.target_out_of_reach = s.target_out_of_reach != 0;
    return true;
}

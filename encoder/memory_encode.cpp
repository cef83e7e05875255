/*
 * Drives one encoder session over a PCM buffer held in memory. The session hands its bytes to two
 * callbacks, which collect the head and the blocks in separate vectors, and the two are joined,
 * head first, only after encoder_finish has succeeded. The public functions share one template and
 * differ only in sample type and session write function.
 */
#include "encoder/memory_encode.h"

#include <cstdlib>

namespace tarqa {

namespace {

struct output {
    std::vector<uint8_t> head, blocks;
};

void *c_allocate(void *, size_t bytes) { return std::malloc(bytes); }
void c_release(void *, void *block) { std::free(block); }

int append_block(void *user, const uint8_t *bytes, uint32_t count) {
    auto *o = static_cast<output *>(user);
    o->blocks.insert(o->blocks.end(), bytes, bytes + count);
    return 1;
}

// Assigns where append_block appends, so a head delivered again replaces the earlier one.
int keep_head(void *user, const uint8_t *bytes, uint32_t count) {
    static_cast<output *>(user)->head.assign(bytes, bytes + count);
    return 1;
}

template <typename sample_type, typename write_fn>
encode_result encode_any(const encoder_settings &given, const std::vector<sample_type> &pcm,
                         uint32_t piece_frames, write_fn write) {
    encode_result result;
    output out;
    encoder_settings settings = given;
    settings.allocator = {c_allocate, c_release, nullptr};
    settings.write_block = append_block;
    settings.write_head = keep_head;
    // The callbacks write into this local, so the session is closed before it goes out of scope.
    settings.write_user = &out;
    encoder_session *session = nullptr;
    result.status = encoder_open(&settings, &session);
    if (result.status != ENCODER_OK) return result;
    const size_t channels = settings.channels;
    // Rounds down: trailing samples that do not fill a whole frame are not encoded.
    const size_t frames = pcm.size() / channels;
    for (size_t done = 0; done < frames && result.status == ENCODER_OK;) {
        // With 10000 frames and pieces of 4096, the calls take 4096, 4096 and 1808. A piece size
        // of 0 would never advance `done`.
        const uint32_t n = (uint32_t)std::min<size_t>(piece_frames, frames - done);
        result.status = write(session, pcm.data() + done * channels, n);
        done += n;
    }
    if (result.status == ENCODER_OK) result.status = encoder_finish(session, &result.summary);
    encoder_close(session);
    // After a failure the container stays empty; partial output is dropped.
    if (result.status == ENCODER_OK) {
        result.container = out.head;
        result.container.insert(result.container.end(), out.blocks.begin(), out.blocks.end());
    }
    return result;
}

}  // namespace

encode_result encode_pcm(const encoder_settings &settings, const std::vector<int16_t> &pcm,
                         uint32_t piece_frames) {
    return encode_any(settings, pcm, piece_frames, encoder_write_int16);
}

encode_result encode_pcm_float(const encoder_settings &settings, const std::vector<float> &pcm,
                               uint32_t piece_frames) {
    return encode_any(settings, pcm, piece_frames, encoder_write_float);
}

encoder_settings encoder_settings_for(uint32_t channels, uint32_t rate, uint32_t quality,
                                      uint32_t kbps) {
    encoder_settings s;
    encoder_settings_default(&s);
    s.channels = channels;
    s.sample_rate = rate;
    s.quality = quality;
    s.bitrate_kbps = kbps;
    return s;
}

}  // namespace tarqa

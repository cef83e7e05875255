// The encoder calls the JavaScript API's encode makes, recast for a plain
// wasm32 call: one call encodes a whole interleaved buffer into memory and
// hands back the encoder, whose output JavaScript copies before closing it.
#include <emscripten/emscripten.h>
#include <stdint.h>

#include <tarqa/tarqa.h>

// How many doubles web_encode fills: total_samples, file_size, block_count,
// bitrate, target_out_of_reach.
#define WEB_ENCODE_RESULT_FIELDS 5

// Frames handed to the encoder per write.
#define WEB_ENCODE_STEP 65536L

extern "C" {

// Encodes `frames` interleaved frames (16-bit samples, or floats when
// `is_float`) at `rate` Hz with `channels` channels, at `bitrate_kbps`
// (0: by `quality`, -1 the default quality). On success returns the
// finished encoder, its figures in `result`; on failure returns null with
// the code in `*error`.
EMSCRIPTEN_KEEPALIVE tarqa_encoder *web_encode(const void *pcm, int is_float, double frames,
                                               uint32_t rate, uint32_t channels,
                                               uint32_t bitrate_kbps, int32_t quality,
                                               double result[WEB_ENCODE_RESULT_FIELDS],
                                               int *error) {
    tarqa_encoder_settings settings;
    tarqa_encoder_settings_init(&settings);
    settings.channels = channels;
    settings.sample_rate = rate;
    settings.bitrate_kbps = bitrate_kbps;
    settings.quality = quality;
    settings.expected_frames = (uint64_t)frames;
    tarqa_encoder *encoder = tarqa_encoder_open_memory(&settings, nullptr, error);
    if (!encoder) return nullptr;
    const uint64_t total = (uint64_t)frames;
    for (uint64_t done = 0; done < total && *error == 0;) {
        const uint64_t left = total - done;
        const long step = left < (uint64_t)WEB_ENCODE_STEP ? (long)left : WEB_ENCODE_STEP;
        const int status =
            is_float ? tarqa_encoder_write_float(
                           encoder, static_cast<const float *>(pcm) + done * channels, step)
                     : tarqa_encoder_write_s16(
                           encoder, static_cast<const int16_t *>(pcm) + done * channels, step);
        if (status < 0) *error = status;
        done += (uint64_t)step;
    }
    tarqa_encoder_result figures = {};
    figures.size = sizeof figures;
    if (*error == 0) {
        const int status = tarqa_encoder_finish(encoder, &figures);
        if (status < 0) *error = status;
    }
    if (*error != 0) {
        tarqa_encoder_close(encoder);
        return nullptr;
    }
    result[0] = (double)figures.total_samples;
    result[1] = (double)figures.file_size;
    result[2] = figures.block_count;
    result[3] = figures.bitrate;
    result[4] = figures.target_out_of_reach;
    return encoder;
}

// The finished encoder's bytes: their address in `*data`, the count as the
// result (negative: the code of a failure).
EMSCRIPTEN_KEEPALIVE double web_encoder_output(const tarqa_encoder *encoder, const void **data) {
    size_t size = 0;
    const int status = tarqa_encoder_output(encoder, data, &size);
    return status < 0 ? status : (double)size;
}

}  // extern "C"

// The C functions the JavaScript API calls: the library's calls whose
// 64-bit arguments or results, or structures, JavaScript cannot pass
// through a plain wasm32 call, recast with doubles (exact up to 2^53) and
// arrays of doubles. Everything else the API calls directly.
#include <emscripten/emscripten.h>
#include <stdint.h>

#include <tarqa/tarqa.h>

// How many doubles web_get_info and web_last_loss fill.
#define WEB_INFO_FIELDS 11
#define WEB_LOSS_FIELDS 3

extern "C" {

// The facts of `file` in the order of tarqa_info after its size: channels,
// sample_rate, total_samples, duration_ms, bitrate, file_size,
// largest_block, seek_entries, block_count, block_frames; then the length
// the file delivers. Returns 0 or a negative code.
EMSCRIPTEN_KEEPALIVE int web_get_info(const tarqa_file *file, double out[WEB_INFO_FIELDS]) {
    tarqa_info info = {};
    info.size = sizeof info;
    const int error = tarqa_get_info(file, &info);
    if (error < 0) return error;
    out[0] = info.channels;
    out[1] = info.sample_rate;
    out[2] = (double)info.total_samples;
    out[3] = info.duration_ms;
    out[4] = info.bitrate;
    out[5] = (double)info.file_size;
    out[6] = info.largest_block;
    out[7] = info.seek_entries;
    out[8] = (double)info.block_count;
    out[9] = info.block_frames;
    out[10] = (double)tarqa_length(file);
    return 0;
}

// The last loss as block, byte offset and frames skipped; a negative code
// when there has been none.
EMSCRIPTEN_KEEPALIVE int web_last_loss(const tarqa_file *file, double out[WEB_LOSS_FIELDS]) {
    tarqa_loss loss = {};
    loss.size = sizeof loss;
    const int error = tarqa_last_loss(file, &loss);
    if (error < 0) return error;
    out[0] = (double)loss.block;
    out[1] = (double)loss.byte_offset;
    out[2] = (double)loss.frames_skipped;
    return 0;
}

EMSCRIPTEN_KEEPALIVE int web_seek(tarqa_file *file, double frame) {
    return tarqa_seek(file, (int64_t)frame);
}

EMSCRIPTEN_KEEPALIVE double web_tell(const tarqa_file *file) { return (double)tarqa_tell(file); }

}  // extern "C"

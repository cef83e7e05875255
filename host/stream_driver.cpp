// The host side of a stream: finding the stream functions and the decode
// loop with its end-of-stream rule (see ktr32_stream.h).
#include <cstring>
#include <vector>

#include "host/ktr32.h"
#include "host/ktr32_stream.h"

namespace {

const char stream_interface[] = "UXA stream";

template <typename F>
bool find(tq_word provider, const char *name, F *out) {
    *out = reinterpret_cast<F>(ktr_find_function(provider, stream_interface, name));
    return *out != nullptr;
}

}  // namespace

extern "C" {

// The chain stops at the first miss, leaving the members after it zero, and `out` is filled even
// then; only a return of 1 means the table is complete.
KTR_API int ktr_stream_api_find(tq_word provider, ktr_stream_api *out) {
    ktr_stream_api api;
    std::memset(&api, 0, sizeof api);
    uint32_t type = 0;
    const bool all =
        find(provider, "UXA_stream_open", &api.open) &&
        find(provider, "UXA_stream_process", &api.process) &&
        find(provider, "UXA_stream_property", &api.property) &&
        find(provider, "UXA_stream_seek", &api.seek) &&
        find(provider, "UXA_stream_close", &api.close) &&
        ktr_find_property(provider, stream_interface, "Output reservoir", &api.reservoir_token,
                          &type) &&
        ktr_find_property(provider, stream_interface, "Position", &api.position_token, &type);
    *out = api;
    return all ? 1 : 0;
}

KTR_API uint32_t ktr_stream_read_u32(const ktr_stream_api *api, void *stream, int32_t token,
                                     int *ok) {
    tq_word value = 0;
    const uint32_t answered = api->property(stream, token, &value, nullptr, nullptr);
    // Only an answer of exactly 1 counts. The decode loop passes no `ok`, so it sees an unanswered
    // property as 0.
    if (ok) *ok = answered == 1;
    return answered == 1 ? tq_word_to_u32(value) : 0;
}

KTR_API int ktr_stream_finished(uint32_t delivered, uint32_t reservoir, int source_at_end,
                                uint32_t stalled_calls) {
    if (delivered != 0 || reservoir != 0) return 0;
    return source_at_end || stalled_calls >= 2;
}

KTR_API int ktr_decode_stream(const ktr_stream_api *api, void *stream, ktr_source *source,
                              uint32_t request_bytes, ktr_pcm_sink sink, void *context,
                              ktr_decode_report *report) {
    ktr_decode_report r;
    std::memset(&r, 0, sizeof r);
    // Cleared before the argument check, so the caller reads zeros even after a refused call.
    if (report) *report = r;
    if (!api || !stream || !source || request_bytes == 0 || !sink) return 0;

    std::vector<unsigned char> buffer(request_bytes);
    uint32_t stalled = 0;
    bool short_pending = false;  // a short call that may yet prove to be damage
    // Read before the first process call, so that even that one can count as stalled.
    uint32_t position = ktr_stream_read_u32(api, stream, api->position_token, nullptr);
    int ended = 0;
    for (;;) {
        const uint32_t got = api->process(stream, buffer.data(), request_bytes);
        ++r.process_calls;
        if (got != 0) {
            r.pcm_bytes += got;
            // Delivery after a short call proves that it was not the end. With requests of 4096
            // and an empty reservoir, results of 1000, 0 and 4096 count one loss, not two.
            if (short_pending) {
                ++r.framing_lost;
                short_pending = false;
            }
            // A stop skips the steps below, so this piece counts in pcm_bytes but not in
            // short_calls, even if it was short.
            if (!sink(context, buffer.data(), got)) {
                r.stopped_by_sink = 1;
                break;
            }
        }
        const uint32_t reservoir = ktr_stream_read_u32(api, stream, api->reservoir_token, nullptr);
        const uint32_t now = ktr_stream_read_u32(api, stream, api->position_token, nullptr);
        stalled = (got == 0 && now == position) ? stalled + 1 : 0;
        position = now;
        if (got < request_bytes) {
            ++r.short_calls;
            // Bytes still buffered already prove this is not the end, so the loss is counted now;
            // clearing the flag keeps the next delivery from counting it again.
            if (reservoir != 0) {
                ++r.framing_lost;
                short_pending = false;
            } else {
                short_pending = true;
            }
        }
        // The last piece of PCM does not end the loop by itself: a further call has to return 0.
        // If the source is not at its end, two empty calls at one position raise `stalled` to 2
        // and end it. A short call still pending then is not counted as a loss.
        if (ktr_stream_finished(got, reservoir, ktr_source_at_end(source), stalled)) {
            ended = 1;
            break;
        }
    }
    if (report) *report = r;
    return ended;
}

}  // extern "C"

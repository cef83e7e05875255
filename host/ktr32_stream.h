// Driving one stream of a loaded plug-in as a host does: finding its stream
// functions, and the decode loop that pulls PCM until the input is really
// exhausted.
//
// End of a stream. UXA_stream_process returns fewer bytes than asked at the
// end of the input, after damage (0 when the damage is met at the start of a
// call), when a fetch delivered nothing for the moment, and on each call
// while a long stretch of damage is crossed, so a short or empty result
// alone does not mean the end.
// The loop stops only after a call that returned 0 bytes, when "Output
// reservoir" is then 0 and either the host's fetch source has reached its
// end, or two calls in a row returned 0 without the input position
// ("Position") moving: the source gives nothing more, now or later.
#ifndef TARQA_HOST_KTR32_STREAM_H
#define TARQA_HOST_KTR32_STREAM_H

#include "host/ktr32.h"

#ifdef __cplusplus
extern "C" {
#endif

// The "UXA stream" interface of a provider, with the property tokens the
// loop reads.
typedef struct ktr_stream_api {
    uxa_stream_open_fn open;
    uxa_stream_process_fn process;
    uxa_stream_property_fn property;
    uxa_stream_seek_fn seek;
    uxa_stream_close_fn close;
    int32_t reservoir_token;  // "Output reservoir"
    int32_t position_token;   // "Position"
} ktr_stream_api;

// Looks the five functions and both properties up in what `provider`
// registered under "UXA stream". Returns 1 when all were found.
KTR_API int ktr_stream_api_find(tq_word provider, ktr_stream_api *out);

// Reads an unsigned stream property; `*ok` (if given) says whether the
// plug-in answered. Returns 0 when it did not.
KTR_API uint32_t ktr_stream_read_u32(const ktr_stream_api *api, void *stream, int32_t token,
                                     int *ok);

// The end-of-stream rule above, for one process call that just returned
// `delivered` bytes. `stalled_calls` counts the consecutive calls, this one
// included, that returned 0 without the input position moving.
KTR_API int ktr_stream_finished(uint32_t delivered, uint32_t reservoir, int source_at_end,
                                uint32_t stalled_calls);

// Receives each piece of PCM the loop pulls; returns 0 to stop the loop.
typedef int (*ktr_pcm_sink)(void *context, const void *pcm, uint32_t bytes);

typedef struct ktr_decode_report {
    uint64_t pcm_bytes;  // bytes delivered in all
    uint32_t process_calls;
    uint32_t short_calls;  // calls that returned fewer bytes than asked
    // Times the stream lost its framing: short calls that were not the end,
    // because a later call delivered again or bytes were still buffered.
    uint32_t framing_lost;
    uint32_t stopped_by_sink;
} ktr_decode_report;

// Pulls PCM from an open stream in requests of `request_bytes` (at least 1)
// into `sink` until the rule above ends the stream (or the sink stops it).
// Returns 1 when the stream ended, 0 when the sink stopped it or the
// arguments were unusable.
KTR_API int ktr_decode_stream(const ktr_stream_api *api, void *stream, ktr_source *source,
                              uint32_t request_bytes, ktr_pcm_sink sink, void *context,
                              ktr_decode_report *report);

#ifdef __cplusplus
}
#endif

#endif

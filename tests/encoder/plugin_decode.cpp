/*
 * Decodes a whole container through the plug-in's stream interface and measures how close the
 * result is to the original. Playback collects the samples of successive process calls, along with
 * the number of calls that left a resync pending. The resulting samples can then go to the SNR
 * function, which compares them frame by frame at a chosen shift.
 */
#include "tests/encoder/plugin_decode.h"

#include <cmath>

#include "stream/stream_record.h"

plugin_playback play_through_plugin(const ktr_stream_api &api,
                                    const std::vector<uint8_t> &container) {
    plugin_playback out;
    ktr_source *source = ktr_source_from_memory(container.data(), (uint32_t)container.size());
    void *handle = api.open(ktr_source_user(source), ktr_source_fetch(), 0);
    if (!handle) {
        ktr_source_free(source);
        return out;
    }
    out.opened = true;
    std::vector<uint8_t> buffer(1 << 20);
    uint32_t empty_calls = 0;
    // A clean container ends after a call that delivers nothing with the
    // input used up; two empty calls in a row end it in any case.
    while (empty_calls < 2) {
        const uint32_t n = api.process(handle, buffer.data(), (uint32_t)buffer.size());
        ++out.process_calls;
        // Looks into the plug-in's own record behind the handle, so this code must be built with
        // the same stream_record layout as the plug-in.
        if (static_cast<const stream_record *>(handle)->resync_pending) ++out.resyncs;
        const size_t at = out.pcm.size();
        out.pcm.resize(at + n / 2);
        for (uint32_t i = 0; i < n / 2; ++i)
            out.pcm[at + i] = (int16_t)(buffer[2 * i] | (buffer[2 * i + 1] << 8));
        empty_calls = n == 0 ? empty_calls + 1 : 0;
    }
    api.close(handle);
    ktr_source_free(source);
    return out;
}

double snr_db(const std::vector<int16_t> &original, const std::vector<int16_t> &decoded,
              uint32_t channels, size_t frames, int shift) {
    double signal = 0, noise = 0;
    for (size_t t = 0; t < frames; ++t) {
        // Signed, because a shift of -1 puts frame 0 at -1. Positions outside the decoded samples
        // count as silence, so missing output lowers the SNR.
        const long long u = (long long)t + shift;
        for (uint32_t c = 0; c < channels; ++c) {
            const double x = original[t * channels + c];
            const double y = (u >= 0 && (size_t)u * channels + c < decoded.size())
                                 ? decoded[(size_t)u * channels + c]
                                 : 0.0;
            signal += x * x;
            noise += (x - y) * (x - y);
        }
    }
    // An exact match would divide by zero, so it gets a fixed, very high figure.
    if (noise == 0) return 200.0;
    return 10.0 * std::log10(signal / noise);
}

// The encoder's figures, printed as tables: rate accuracy against the target
// bitrate, rate against distortion per quality for tones, noise and
// music-like material, the highest quality's SNR on loud material and a loud
// tone in the top band, and encode speed as a multiple of real time. All
// material is synthesised here; every decode goes through the plug-in.
//
//   build/release/bin/encoder_bench [--quick]
//
// --quick uses 10 s instead of 60 s of material for the rate and speed runs.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "encoder/memory_encode.h"
#include "encoder/synthetic_music.h"
#include "host/ktr32.h"
#include "host/ktr32_stream.h"
#include "tests/encoder/plugin_decode.h"

namespace {

// The samples are interleaved, so pcm.size() counts single values and frames() divides by the
// channels, which must not be zero: 882000 stereo values are 441000 frames.
struct material {
    const char *name;
    uint32_t rate, channels;
    std::vector<int16_t> pcm;
    size_t frames() const { return pcm.size() / channels; }
};

// ok stays false and the figures stay 0 unless an encode succeeds, so a failed row prints zeros
// beside the playback note.
struct measured {
    double kbps = 0, snr = 0, nmr = 0, above = 0;
    bool ok = false;
};

// Encodes the material, plays the container back through the plug-in and compares the result with
// the input. The SNR comes from the decoded PCM, the noise-to-mask figures from the encoder's own
// summary. A failed encode is printed and returned as a row, so the caller's table goes on.
measured measure(const ktr_stream_api &api, const material &m, const encoder_settings &settings) {
    measured r;
    encoder_settings s = settings;
    s.collect_statistics = 1;
    const tarqa::encode_result e = tarqa::encode_pcm(s, m.pcm);
    if (e.status != ENCODER_OK) {
        std::printf("  encode failed: %s\n", encoder_status_text(e.status));
        return r;
    }
    const plugin_playback p = play_through_plugin(api, e.container);
    // A stream that opens but has to resync counts as failed too; its SNR is still worked out and
    // printed beside the note.
    r.ok = p.opened && p.resyncs == 0;
    r.kbps = e.summary.bitrate / 1000.0;
    r.snr = snr_db(m.pcm, p.pcm, m.channels, m.frames());
    r.nmr = e.summary.mean_noise_to_mask_db;
    r.above = 100.0 * e.summary.bands_above_mask;
    return r;
}

// Takes a copy, so the sort leaves the caller's order alone. v must not be empty: nine runs give
// index 4, the middle one, and an even count gives the upper of the two middle values.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const double long_seconds = quick ? 10.0 : 60.0;
    ktr_plugin *plugin = ktr_load_plugin(ktr_default_plugin_path());
    if (!plugin) {
        std::fprintf(stderr, "cannot load the plug-in: %s\n", ktr_last_error());
        return 1;
    }
    ktr_stream_api api{};
    if (ktr_stream_api_find(ktr_plugin_provider(plugin), &api) != 1) {
        std::fprintf(stderr, "the plug-in has no stream interface\n");
        return 1;
    }

    const material music{"music", 44100, 2, tarqa::music_like(44100, 2, long_seconds, 7)};

    std::printf("Rate accuracy: %.0f s of stereo 44100 Hz music-like material\n", long_seconds);
    std::printf("  %8s %10s %8s %8s\n", "target", "kbit/s", "error %", "SNR dB");
    double worst = 0;
    for (uint32_t kbps : {64u, 96u, 128u, 160u, 192u, 256u, 320u}) {
        const measured r = measure(api, music, tarqa::encoder_settings_for(2, 44100, 0, kbps));
        // Signed, so an overshoot shows a plus: 129.28 against 128 is +1.00. A failed encode
        // leaves r.kbps at 0, which reads as -100 and sets worst to 100.
        const double error = 100.0 * (r.kbps - kbps) / kbps;
        worst = std::max(worst, std::fabs(error));
        std::printf("  %8u %10.2f %+8.2f %8.2f%s\n", kbps, r.kbps, error, r.snr,
                    r.ok ? "" : "  (playback failed)");
    }
    std::printf("  worst rate error: %.2f %%\n\n", worst);

    std::printf(
        "Rate against distortion per quality (10 s each; NMR: the model's mean noise-to-mask "
        "ratio)\n");
    const material table_material[] = {
        {"tones", 44100, 2,
         [] {
             // Both tones need the same rate, channels and length, because the loop indexes b by
             // the size of a. Taken as peak levels, -12 and -18 dBFS add up to about 0.25 + 0.13 =
             // 0.38 of full scale, so the sum fits int16_t.
             std::vector<int16_t> a = tarqa::sine_tone(44100, 2, 10.0, 440.0, -12.0);
             const std::vector<int16_t> b = tarqa::sine_tone(44100, 2, 10.0, 3520.0, -18.0);
             for (size_t i = 0; i < a.size(); ++i) a[i] = (int16_t)(a[i] + b[i]);
             return a;
         }()},
        {"noise", 44100, 2, tarqa::white_noise(44100, 2, 10.0, -12.0, 3)},
        {"music", 44100, 2, tarqa::music_like(44100, 2, 10.0, 7)},
    };
    for (const material &m : table_material) {
        std::printf("  %s\n  %8s %10s %8s %8s %10s\n", m.name, "quality", "kbit/s", "SNR dB",
                    "NMR dB", "bands>mask");
        for (uint32_t q = 0; q <= 10; ++q) {
            // Rate and channels are fixed here and not taken from m, so each entry of
            // table_material has to stay 44100 Hz stereo.
            const measured r = measure(api, m, tarqa::encoder_settings_for(2, 44100, q));
            std::printf("  %8u %10.2f %8.2f %8.2f %9.1f%%%s\n", q, r.kbps, r.snr, r.nmr, r.above,
                        r.ok ? "" : "  (playback failed)");
        }
    }
    std::printf("\n");

    std::printf("Highest quality (10) on loud material\n");
    // Entries may differ in rate and channels, since the loop below passes both on. Each tone has
    // to lie below half its sample rate: 10 kHz fits under the 11025 Hz of the last entry.
    const material loud[] = {
        {"music peaking at -6 dBFS", 44100, 2, tarqa::music_like(44100, 2, 10.0, 7, -6.0)},
        {"-6 dBFS tone at 17 kHz (top band)", 44100, 2,
         tarqa::sine_tone(44100, 2, 10.0, 17000.0, -6.0)},
        {"-6 dBFS tone at 20 kHz (top band)", 44100, 2,
         tarqa::sine_tone(44100, 2, 10.0, 20000.0, -6.0)},
        {"-6 dBFS tone at 10 kHz, 22050 Hz (top band)", 22050, 1,
         tarqa::sine_tone(22050, 1, 10.0, 10000.0, -6.0)},
    };
    for (const material &m : loud) {
        const measured r = measure(api, m, tarqa::encoder_settings_for(m.channels, m.rate, 10));
        std::printf("  %-46s SNR %6.2f dB at %8.2f kbit/s%s\n", m.name, r.snr, r.kbps,
                    r.ok ? "" : "  (playback failed)");
    }
    std::printf("\n");

    std::printf("Encode speed: %.0f s of stereo 44100 Hz music-like material, median of 9\n",
                long_seconds);
    // 0 means no target bitrate and gives the run at the default quality.
    for (uint32_t kbps : {0u, 128u}) {
        std::vector<double> seconds;
        for (int run = 0; run < 9; ++run) {
            // The clock covers the settings and the encode alone, without the playback and the
            // statistics that measure() asks for.
            const auto start = std::chrono::steady_clock::now();
            const tarqa::encode_result e = tarqa::encode_pcm(
                tarqa::encoder_settings_for(2, 44100, ENCODER_QUALITY_DEFAULT, kbps), music.pcm);
            seconds.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (e.status != ENCODER_OK) return 1;
        }
        // Speed is material length over median time: 60 s coded in 0.5 s prints as 120 x.
        const double t = median(seconds);
        if (kbps)
            std::printf("  --bitrate %u: %.3f s, %.0f x real time\n", kbps, t, long_seconds / t);
        else
            std::printf("  quality %u:   %.3f s, %.0f x real time\n", ENCODER_QUALITY_DEFAULT, t,
                        long_seconds / t);
    }
    // Unloaded only after the last measure() call, since api was filled from this plug-in's
    // provider.
    ktr_unload_plugin(plugin);
    return 0;
}

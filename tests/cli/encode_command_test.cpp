// tarqa encode end to end, with tarqa decode to play the result back: the
// round trip for several channel counts and rates, the options that reach
// the encoder, every input path (audio files of several formats through
// libsndfile, raw PCM, standard input from a pipe), all against the encoder
// core's own output for the same samples.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "encoder/band_layout.h"
#include "encoder/memory_encode.h"
#include "encoder/synthetic_music.h"
#include "tests/support/private_temp.h"

namespace {

using bytes = std::vector<uint8_t>;

bytes read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

std::string folder(const std::string &name) {
    const std::string dir = private_temp_path("tarqa_encode_" + name);
    std::system(("rm -rf '" + dir + "'").c_str());
    mkdir(dir.c_str(), 0777);
    return dir;
}

// Runs a shell command line in `dir`, each word "tarqa" standing for the
// binary; returns its exit status. stderr is appended to DIR/.stderr.
int run(const std::string &dir, const std::string &line) {
    std::string command;
    size_t at = 0;
    for (size_t found; (found = line.find("tarqa ", at)) != std::string::npos; at = found + 6) {
        const bool word = found == 0 || line[found - 1] == ' ';
        command += line.substr(at, found - at) + (word ? "'" TARQA_BINARY "' " : "tarqa ");
    }
    command += line.substr(at);
    const int status = std::system(("cd '" + dir + "' && " + command + " 2>>.stderr").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string stderr_of(const std::string &dir) {
    const bytes b = read_file(dir + "/.stderr");
    return std::string(b.begin(), b.end());
}

// Writes interleaved samples with libsndfile in `format`.
void write_audio(const std::string &path, int format, uint32_t channels, uint32_t rate,
                 const std::vector<int16_t> &pcm) {
    SF_INFO info = {};
    info.channels = int(channels);
    info.samplerate = int(rate);
    info.format = format;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(nullptr, f) << path << ": " << sf_strerror(nullptr);
    const sf_count_t frames = sf_count_t(pcm.size() / channels);
    if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT) {
        // The 16-bit samples over 32768, exactly.
        std::vector<float> scaled(pcm.begin(), pcm.end());
        for (float &v : scaled) v /= 32768.0f;
        EXPECT_EQ(frames, sf_writef_float(f, scaled.data(), frames));
    } else {
        EXPECT_EQ(frames, sf_writef_short(f, pcm.data(), frames));
    }
    sf_close(f);
}

void write_raw(const std::string &path, const std::vector<int16_t> &pcm) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(pcm.data()), std::streamsize(pcm.size() * 2));
}

std::vector<int16_t> read_raw(const std::string &path) {
    const bytes b = read_file(path);
    std::vector<int16_t> pcm(b.size() / 2);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(uint16_t(b[2 * i]) | uint16_t(b[2 * i + 1]) << 8);
    return pcm;
}

// SNR in dB of `got` against `want` over the first `frames` frames, with
// `got` read `shift` frames later.
double snr_db(const std::vector<int16_t> &want, const std::vector<int16_t> &got, uint32_t channels,
              uint64_t frames, int shift) {
    double signal = 0, noise = 0;
    for (uint64_t t = 1; t + 1 < frames; ++t)
        for (uint32_t c = 0; c < channels; ++c) {
            const double w = want[t * channels + c];
            const double g = got[(t + shift) * channels + c];
            signal += w * w;
            noise += (w - g) * (w - g);
        }
    return 10 * std::log10(signal / std::max(noise, 1e-9));
}

bytes core_container(uint32_t channels, uint32_t rate, const std::vector<int16_t> &pcm,
                     uint32_t quality, uint32_t kbps = 0) {
    return tarqa::encode_pcm(tarqa::encoder_settings_for(channels, rate, quality, kbps), pcm)
        .container;
}

struct round_trip {
    const char *name;
    uint32_t channels, rate;
    const char *options;
    double min_snr_db;  // over the input's frames
};

void PrintTo(const round_trip &c, std::ostream *os) { *os << c.name; }

class EncodeRoundTrip : public testing::TestWithParam<round_trip> {};

// Encoded by the command, decoded by the command through the plug-in: the
// input's L frames come back (the plug-in's B blocks of N frames cut to the
// header's length), at the quality's SNR, and a shift of one frame costs far
// more (exact alignment). To a pipe the same frames come back.
TEST_P(EncodeRoundTrip, DecodesToTheInput) {
    const round_trip &c = GetParam();
    const std::string dir = folder(c.name);
    const std::vector<int16_t> pcm = tarqa::music_like(c.rate, c.channels, 1.5, 3 + c.channels);
    const uint64_t frames = pcm.size() / c.channels;
    write_audio(dir + "/in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, c.channels, c.rate, pcm);
    ASSERT_EQ(0, run(dir, std::string("tarqa encode -q ") + c.options + " in.wav"))
        << stderr_of(dir);
    ASSERT_EQ(0, run(dir, "tarqa decode -q --raw in.tarqa")) << stderr_of(dir);

    const std::vector<int16_t> back = read_raw(dir + "/in.raw");
    ASSERT_EQ(pcm.size(), back.size());
    ASSERT_EQ(0, run(dir, "tarqa decode -q --raw in.tarqa -o - | cat > piped.raw"))
        << stderr_of(dir);
    EXPECT_EQ(back, read_raw(dir + "/piped.raw"));
    ASSERT_EQ(0, run(dir, "tarqa decode -q in.tarqa -o - | cat > piped.wav")) << stderr_of(dir);
    // A WAV header of 44 bytes, 68 (WAVE_FORMAT_EXTENSIBLE) above two channels.
    EXPECT_EQ((c.channels > 2 ? 68u : 44u) + 2 * pcm.size(), read_file(dir + "/piped.wav").size());
    // The plug-in's own blocks: B of them, the last one padded.
    band_layout layout;
    band_layout_for_rate(c.rate, &layout);
    ASSERT_EQ(0, run(dir, "tarqa info -s in.tarqa > samples.txt"));
    const bytes samples = read_file(dir + "/samples.txt");
    EXPECT_EQ(std::to_string(frames) + "\n", std::string(samples.begin(), samples.end()));
    ASSERT_EQ(0, run(dir, "tarqa info --json in.tarqa > info.json"));
    const bytes json = read_file(dir + "/info.json");
    const nlohmann::json info = nlohmann::json::parse(std::string(json.begin(), json.end()));
    EXPECT_EQ((frames + layout.hop - 1) / layout.hop, info["blocks"].get<uint64_t>());
    EXPECT_EQ(true, info["framing_intact"]);
    const double snr = snr_db(pcm, back, c.channels, frames, 0);
    EXPECT_GE(snr, c.min_snr_db);
    std::printf("%-22s SNR %.1f dB\n", c.name, snr);
    // The material is mostly low notes, so a shift of one frame alone
    // leaves some 15 to 20 dB: the margin is clear only at high SNR.
    const double margin = c.min_snr_db >= 60 ? 20 : 3;
    EXPECT_LE(snr_db(pcm, back, c.channels, frames, 1), snr - margin);
    EXPECT_LE(snr_db(pcm, back, c.channels, frames - 1, -1), snr - margin);
    // What the command wrote is the core's container for those samples.
    std::string q = c.options;
    const uint32_t quality = q.find("--quality 10") != std::string::npos  ? 10
                             : q.find("--quality 2") != std::string::npos ? 2
                                                                          : 5;
    EXPECT_EQ(core_container(c.channels, c.rate, pcm, quality), read_file(dir + "/in.tarqa"));
}

// Measured: quality 10 about 81 to 85 dB, the default about 31 dB, quality
// 2 about 21 dB on this material.
const round_trip round_trips[] = {
    {"mono_8000_q10", 1, 8000, "--quality 10", 72},
    {"stereo_22050_default", 2, 22050, "", 25},
    {"stereo_44100_q10", 2, 44100, "--quality 10", 72},
    {"three_16000_q2", 3, 16000, "--quality 2", 15},
    {"six_48000_default", 6, 48000, "", 25},
    {"eight_32000_q10", 8, 32000, "--quality 10", 72},
};

INSTANTIATE_TEST_SUITE_P(Table, EncodeRoundTrip, testing::ValuesIn(round_trips),
                         [](const auto &info) { return std::string(info.param.name); });

// Every way in gives the same container: audio files of several formats
// holding the same 16-bit samples, raw PCM, and both from a pipe.
TEST(EncodeInputs, EveryPathGivesTheCoresContainer) {
    const std::string dir = folder("inputs");
    const uint32_t channels = 2, rate = 44100;
    const std::vector<int16_t> pcm = tarqa::music_like(rate, channels, 2.0, 11);
    const bytes expected = core_container(channels, rate, pcm, 5);
    write_audio(dir + "/in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels, rate, pcm);
    write_audio(dir + "/in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, channels, rate, pcm);
    write_audio(dir + "/in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, channels, rate, pcm);
    write_audio(dir + "/float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, channels, rate, pcm);
    write_raw(dir + "/in.pcm", pcm);
    const char *raw = "--raw --rate 44100 --channels 2";
    struct row {
        std::string command, output;
    } rows[] = {
        {"tarqa encode -q in.wav", "in.tarqa"},
        {"tarqa encode -q in.flac -o flac.tarqa", "flac.tarqa"},
        {"tarqa encode -q in.aiff -o aiff.tarqa", "aiff.tarqa"},
        {"tarqa encode -q float.wav", "float.tarqa"},
        {std::string("tarqa encode -q ") + raw + " in.pcm -o pcm.tarqa", "pcm.tarqa"},
        {"cat in.flac | tarqa encode -q - -o piped_flac.tarqa", "piped_flac.tarqa"},
        {"cat in.wav | tarqa encode -q - > piped_wav.tarqa", "piped_wav.tarqa"},
        {std::string("cat in.pcm | tarqa encode -q ") + raw + " - -o piped_pcm.tarqa",
         "piped_pcm.tarqa"},
        {std::string("cat in.pcm | tarqa encode -q ") + raw + " - | cat > twice_piped.tarqa",
         "twice_piped.tarqa"},
    };
    for (const row &r : rows) {
        EXPECT_EQ(0, run(dir, r.command)) << r.command << "\n" << stderr_of(dir);
        EXPECT_EQ(expected, read_file(dir + "/" + r.output)) << r.command;
    }
}

// --quality and --bitrate reach the encoder: a higher quality makes a
// larger file, no option is quality 5, and the bitrate is met on average.
TEST(EncodeOptions, QualityAndBitrateReachTheEncoder) {
    const std::string dir = folder("options");
    const uint32_t channels = 2, rate = 44100;
    const double seconds = 4.0;
    const std::vector<int16_t> pcm = tarqa::music_like(rate, channels, seconds, 5);
    write_audio(dir + "/in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels, rate, pcm);
    auto size_of = [&](const std::string &options) -> uint64_t {
        const std::string out = "out.tarqa";
        if (run(dir, "tarqa encode -q -f " + options + " in.wav -o " + out) != 0) return 0;
        return read_file(dir + "/" + out).size();
    };
    uint64_t last = 0;
    for (const char *q : {"0", "3", "5", "8", "10"}) {
        const uint64_t size = size_of(std::string("--quality ") + q);
        EXPECT_GT(size, last) << "quality " << q;
        last = size;
    }
    ASSERT_EQ(0, run(dir, "tarqa encode -q in.wav -o default.tarqa"));
    ASSERT_EQ(0, run(dir, "tarqa encode -q --quality 5 in.wav -o q5.tarqa"));
    EXPECT_EQ(read_file(dir + "/q5.tarqa"), read_file(dir + "/default.tarqa"));
    for (uint32_t kbps : {64u, 128u, 256u}) {
        const uint64_t size = size_of("--bitrate " + std::to_string(kbps));
        const double bitrate = 8.0 * double(size) / seconds / 1000.0;
        EXPECT_NEAR(double(kbps), bitrate, 0.1 * kbps) << kbps << " kbit/s asked for";
        EXPECT_EQ(core_container(channels, rate, pcm, 0, kbps), read_file(dir + "/out.tarqa"))
            << kbps;
    }
}

}  // namespace

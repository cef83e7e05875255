// tarqa decode and tarqa info as a user runs them, on every kind of
// container the stream tests build: the PCM they write is what libtarqa
// reads, which is what the host's decode loop gets from the plug-in cut at
// the header's length, in raw and WAV form, through files and pipes;
// --plugin-output writes what the plug-in delivers, uncut; damage and bad
// input give the promised messages, each loss named as the library reports
// it.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "lib/include/tarqa/tarqa.h"
#include "tests/stream/stream_fixture.h"
#include "tests/stream/test_streams.h"
#include "tests/support/private_temp.h"

namespace {

std::string temp_path(const std::string &name) { return private_temp_path("cli_stream_" + name); }

void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string read_text(const std::string &path) {
    const std::vector<uint8_t> b = read_file(path);
    return std::string(b.begin(), b.end());
}

struct run_result {
    int status;
    std::string out, err;
};

// Runs `tarqa ARGS` through the shell; stdout and stderr go to files unless
// the arguments redirect them.
run_result tarqa(const std::string &args, const std::string &tag, bool capture_out = true) {
    const std::string out = temp_path(tag + ".stdout"), err = temp_path(tag + ".stderr");
    std::string command = std::string(TARQA_BINARY) + " " + args;
    if (capture_out) command += " >" + out;
    command += " 2>" + err;
    const int raw = std::system(command.c_str());
    run_result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, capture_out ? read_text(out) : "",
                 read_text(err)};
    return r;
}

std::vector<uint8_t> wav_samples(const std::string &path, SF_INFO &info) {
    info = SF_INFO{};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    std::vector<short> s(size_t(info.frames) * size_t(info.channels));
    sf_readf_short(f, s.data(), info.frames);
    sf_close(f);
    std::vector<uint8_t> bytes(s.size() * 2);
    for (size_t i = 0; i < s.size(); ++i) {
        bytes[2 * i] = uint8_t(s[i]);
        bytes[2 * i + 1] = uint8_t(uint16_t(s[i]) >> 8);
    }
    return bytes;
}

// Every frame libtarqa reads from `data`, and the loss lines the command
// prints for it ("lost at block K, byte offset O"), in order.
std::vector<uint8_t> library_frames(const std::vector<uint8_t> &data,
                                    std::vector<std::string> &losses) {
    int code = 0;
    tarqa_file *f = tarqa_open_memory(data.data(), data.size(), nullptr, &code);
    EXPECT_NE(nullptr, f) << tarqa_strerror(code);
    if (!f) return {};
    tarqa_info info{};
    info.size = sizeof info;
    tarqa_get_info(f, &info);
    std::vector<int16_t> pcm;
    std::vector<int16_t> chunk(1000 * info.channels);
    for (;;) {
        const long n = tarqa_read_s16(f, chunk.data(), 1000);
        if (n == TARQA_ERR_LOSS) {
            tarqa_loss loss{};
            loss.size = sizeof loss;
            EXPECT_EQ(TARQA_OK, tarqa_last_loss(f, &loss));
            losses.push_back("lost at block " + std::to_string(loss.block) + ", byte offset " +
                             std::to_string(loss.byte_offset));
            continue;
        }
        EXPECT_GE(n, 0) << tarqa_strerror(int(n));
        if (n <= 0) break;
        pcm.insert(pcm.end(), chunk.begin(), chunk.begin() + n * long(info.channels));
    }
    tarqa_close(f);
    std::vector<uint8_t> bytes(pcm.size() * 2);
    for (size_t i = 0; i < pcm.size(); ++i) {
        bytes[2 * i] = uint8_t(pcm[i]);
        bytes[2 * i + 1] = uint8_t(uint16_t(pcm[i]) >> 8);
    }
    return bytes;
}

struct cli_case {
    std::string name;
    std::vector<uint8_t> data;
    uint8_t channels;
    uint32_t rate;
    uint32_t blocks;  // whole blocks the header chain holds
    bool damaged;
};

void PrintTo(const cli_case &c, std::ostream *os) { *os << c.name; }

std::vector<cli_case> catalogue() {
    std::vector<cli_case> cases;
    struct shape {
        uint8_t channels;
        uint16_t rate;
    };
    for (shape s :
         {shape{1, 8000}, shape{2, 44100}, shape{3, 22050}, shape{5, 16000}, shape{8, 44100}}) {
        const spectra_stream st = random_stream(s.channels, s.rate, 5, s.channels);
        cases.push_back({"random_" + std::to_string(s.channels) + "ch_" + std::to_string(s.rate),
                         st.build().data, s.channels, s.rate, 5, false});
    }
    cases.push_back({"levels_6ch", level_stream(6, 8000, 4).build().data, 6, 8000, 4, false});
    tarqa::container_options none;
    none.blocks_per_seek_entry = 0;
    cases.push_back(
        {"no_seek_table", random_stream(2, 22050, 3, 9).build(none).data, 2, 22050, 3, false});
    const spectra_stream base = random_stream(2, 22050, 8, 31);
    const tarqa::container box = base.build();
    for (damage_kind kind : {damage_kind::wrong_sync, damage_kind::size_past_max,
                             damage_kind::garbage_after, damage_kind::cut_inside_block}) {
        for (uint32_t k : {0u, 4u}) {
            cases.push_back({std::string(damage_name(kind)) + "_block" + std::to_string(k),
                             damage(box, 8, kind, k).data, 2, 22050, 0, true});
        }
    }
    cases.push_back({"sample", read_file(TARQA_SAMPLE), 2, 44100, 138, false});
    return cases;
}

class Cli : public testing::TestWithParam<cli_case> {};

TEST_P(Cli, DecodeWritesWhatThePluginDelivers) {
    const cli_case &c = GetParam();
    ASSERT_FALSE(c.data.empty());
    std::vector<uint8_t> expected;
    {
        stream_plugin p;
        ASSERT_TRUE(p.ready());
        host_stream stream(p, c.data);
        ASSERT_TRUE(stream.open());
        expected = stream.decode_all(65536);
    }
    const std::vector<uint8_t> whole_blocks = expected;
    // The command keeps the header's length: what the plug-in delivers past
    // it is the padding of the last block.
    const uint32_t length = uint32_t(c.data[8]) | uint32_t(c.data[9]) << 8 |
                            uint32_t(c.data[10]) << 16 | uint32_t(c.data[11]) << 24;
    if (expected.size() > uint64_t(length) * 2 * c.channels)
        expected.resize(size_t(length) * 2 * c.channels);
    // The library reads the same frames.
    std::vector<std::string> losses;
    EXPECT_EQ(expected, library_frames(c.data, losses));
    EXPECT_EQ(c.damaged, !losses.empty());
    const std::string in = temp_path(c.name + ".tarqa");
    write_file(in, c.data);

    // Raw by name. Damaged input exits 3, keeps what decoded and names
    // each loss.
    const int status = c.damaged ? 3 : 0;
    const std::string raw = temp_path(c.name + "_out.raw");
    run_result r = tarqa("decode -f " + in + " -o " + raw, c.name + "_raw");
    EXPECT_EQ(status, r.status) << r.err;
    EXPECT_EQ(expected, read_file(raw));
    EXPECT_EQ(c.damaged, r.err.find(": damaged: ") != std::string::npos) << r.err;
    // Each loss the library reports is named, but the one that only says
    // the input ended short, which the line with the frames decoded names.
    for (size_t i = 0; i + 1 < losses.size(); ++i)
        EXPECT_NE(std::string::npos, r.err.find(": damaged: " + losses[i])) << r.err;
    if (!losses.empty()) {
        EXPECT_TRUE(r.err.find(": damaged: " + losses.back()) != std::string::npos ||
                    r.err.find(": damaged: decoded ") != std::string::npos)
            << r.err;
    }

    // --plugin-output: what the plug-in delivers, the padding of the last
    // block included.
    const std::string plugin_raw = temp_path(c.name + "_plugin.raw");
    r = tarqa("decode -f --plugin-output " + in + " -o " + plugin_raw, c.name + "_plugin");
    EXPECT_EQ(status, r.status) << r.err;
    EXPECT_EQ(whole_blocks, read_file(plugin_raw));

    // WAV by default, named after the input.
    const std::string wav = temp_path(c.name + ".wav");
    std::remove(wav.c_str());
    r = tarqa("decode " + in, c.name + "_wav");
    EXPECT_EQ(status, r.status) << r.err;
    SF_INFO info;
    EXPECT_EQ(expected, wav_samples(wav, info));
    EXPECT_EQ(c.channels, info.channels);
    EXPECT_EQ(int(c.rate), info.samplerate);
    // WAVE_FORMAT_EXTENSIBLE above two channels.
    EXPECT_EQ((c.channels > 2 ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) | SF_FORMAT_PCM_16, info.format);

    // --raw with the default name, and pipes both ways.
    const std::string raw_default = temp_path(c.name + ".raw");
    std::remove(raw_default.c_str());
    r = tarqa("decode --raw " + in, c.name + "_raw_default");
    EXPECT_EQ(status, r.status) << r.err;
    EXPECT_EQ(expected, read_file(raw_default));
    const std::string piped = temp_path(c.name + "_piped.raw");
    r = tarqa("decode - -o - --raw <" + in + " >" + piped, c.name + "_pipe", false);
    EXPECT_EQ(status, r.status) << r.err;
    EXPECT_EQ(expected, read_file(piped));
    const std::string piped_wav = temp_path(c.name + "_piped.wav");
    r = tarqa("decode - -o - <" + in + " >" + piped_wav, c.name + "_pipe_wav", false);
    EXPECT_EQ(status, r.status) << r.err;
    EXPECT_EQ(expected, wav_samples(piped_wav, info));
}

TEST_P(Cli, InfoShowsHeaderBlocksAndProperties) {
    const cli_case &c = GetParam();
    const std::string in = temp_path(c.name + "_info.tarqa");
    write_file(in, c.data);
    const run_result r = tarqa("info " + in, c.name + "_info");
    EXPECT_EQ(0, r.status) << r.err;
    // Every line "Label : value", the colons in one column, but the
    // plug-in's heading, once, in front of its properties.
    size_t column = std::string::npos;
    size_t lines = 0, headings = 0;
    for (size_t at = 0; at < r.out.size();) {
        const size_t end = r.out.find('\n', at);
        const std::string line = r.out.substr(at, end - at);
        if (line == "Plug-in stream properties:") {
            EXPECT_EQ(11u, lines) << r.out;
            ++headings;
            at = end + 1;
            continue;
        }
        const size_t colon = line.find(" : ");
        ASSERT_NE(std::string::npos, colon) << line;
        if (column == std::string::npos) column = colon;
        EXPECT_EQ(column, colon) << line;
        ++lines;
        at = end + 1;
    }
    EXPECT_EQ(1u, headings) << r.out;
    EXPECT_EQ(23u, lines) << r.out;
    const std::string channels =
        "Channels" + std::string(column - 8, ' ') + " : " + std::to_string(c.channels) + "\n";
    EXPECT_NE(std::string::npos, r.out.find(channels)) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(" : " + std::to_string(c.rate) + " Hz\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("Input bit rate")) << r.out;
    EXPECT_NE(std::string::npos,
              r.out.find("SPU flags" + std::string(column - 9, ' ') + " : 0x40000000\n"));
    if (!c.damaged) {
        EXPECT_NE(std::string::npos, r.out.find(" : " + std::to_string(c.blocks) + "\n")) << r.out;
    }
    EXPECT_EQ(c.damaged, r.out.find("framing broken at offset") != std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Containers, Cli, testing::ValuesIn(catalogue()),
                         [](const auto &info) { return info.param.name; });

TEST(CliErrors, NotAContainer) {
    const std::string in = temp_path("not_a_container.tarqa");
    write_file(in, std::vector<uint8_t>(100, 'x'));
    for (const char *command : {"decode", "info"}) {
        const run_result r = tarqa(std::string(command) + " " + in, "not_a_container");
        EXPECT_EQ(1, r.status);
        EXPECT_NE(std::string::npos, r.err.find("is not a TARQA container")) << r.err;
    }
    write_file(in, std::vector<uint8_t>{'1', 'F', 'C'});  // shorter than a header
    EXPECT_EQ(1, tarqa("decode " + in, "short").status);
}

TEST(CliErrors, UnreadableInput) {
    for (const char *command : {"decode", "info"}) {
        const run_result r =
            tarqa(std::string(command) + " " + temp_path("missing.tarqa"), "missing");
        EXPECT_EQ(1, r.status);
        EXPECT_NE(std::string::npos, r.err.find("cannot open")) << r.err;
    }
    const run_result dir = tarqa("info " + testing::TempDir(), "directory");
    EXPECT_EQ(1, dir.status);
    EXPECT_NE(std::string::npos, dir.err.find("cannot read")) << dir.err;
}

TEST(CliErrors, AHeaderThePluginRefuses) {
    std::vector<uint8_t> data = random_stream(2, 22050, 2, 1).build().data;
    data[5] = 9;  // nine channels
    const std::string in = temp_path("nine_channels.tarqa");
    write_file(in, data);
    const run_result r = tarqa("decode -f " + in + " -o " + temp_path("nine.raw"), "nine");
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("refused")) << r.err;
}

TEST(CliErrors, Usage) {
    EXPECT_EQ(2, tarqa("decode", "usage_none").status);
    EXPECT_EQ(2, tarqa("decode a b -o c.raw", "usage_two").status);
    EXPECT_EQ(2, tarqa("decode a -o", "usage_o").status);
    EXPECT_EQ(2, tarqa("info --frob", "usage_info").status);
}

}  // namespace

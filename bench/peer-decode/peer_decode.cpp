// Decode cost side by side: one piece of material, encoded by our encoder,
// by oggenc and by opusenc (bench/peers makes the files), each decoded in
// this process from memory to interleaved 16-bit PCM in memory:
//
//   peer_decode --label L --tarqa F --vorbis F --opus F [--rounds N]
//               [--tarqa-against F]
//   peer_decode --syscall-window --tarqa F
//
// Decoders
//   tarqa         libtarqa linked statically: tarqa_open_memory over the
//                 bytes, tarqa_read_s16 into the PCM buffer in 64 KiB
//                 requests
//   tarqa-plugin  the plug-in module beside this program, loaded by the
//                 stand-in host, fed by the host's memory source, pulled by
//                 the host's decode loop in 64 KiB requests
//   vorbisfile    ov_open_callbacks over the bytes in memory, ov_read s16
//   opusfile      op_open_memory, op_read s16 (48 kHz, as Opus decodes)
//
// Each round decodes every file once, whole, decoder after decoder (open,
// read to the end, close), so all of them see the same machine load; the
// figure is the median over the rounds of the time per second of audio
// decoded. Run it pinned to one core (bench/peers does).
//
// Prints per decoder "L name X ms per s of audio, Y x realtime, ..., the
// file's bit rate, peak Z bytes per stream", then "ratio tarqa/vorbisfile:
// R  [L]" and "ratio tarqa/opusfile: R  [L]" for libtarqa, then "ratio
// tarqa-plugin/vorbisfile: R  [L]" and "ratio tarqa-plugin/opusfile: R  [L]"
// for the plug-in (time ratios, lower is better).
//
// Memory per stream: for the plug-in, the stand-in host's allocator sees
// every block the plug-in takes (its one allocation); for libtarqa, the
// allocator handed to the open counts what the handle takes; either way
// each decode call keeps a 64 KiB scratch area on the caller's stack. For
// the peers, the C library's allocator is metered (malloc_meter.h) from
// before the open to the close, and their stack use is not counted.
//
// --tarqa-against adds a second file decoded by the plug-in in the same
// rounds ("tarqa-against") and the line "ratio tarqa-plugin/tarqa-against:
// R  [L]": one stream's cost against another's under the same load.
//
// --syscall-window opens the tarqa stream, then decodes it whole between two
// getppid() calls that mark the window for `strace -f`; it prints the host
// allocator's count of allocations made inside the window.
#include <opusfile.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/peer-decode/malloc_meter.h"
#include "host/ktr32.h"
#include "host/ktr32_stream.h"
#include "lib/include/tarqa/tarqa.h"

namespace {

using clock_type = std::chrono::steady_clock;
using bytes = std::vector<unsigned char>;

// The stack scratch one decode call of the plug-in keeps.
const uint64_t TARQA_STACK_SCRATCH = 64 * 1024;
const uint32_t TARQA_REQUEST_BYTES = 65536;

bool read_file(const char *path, bytes &out) {
    FILE *f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    unsigned char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        out.insert(out.end(), chunk, chunk + got);
    std::fclose(f);
    return !out.empty();
}

// What one whole decode gave: frames, the rate they are at, the channels,
// and the peak heap bytes and allocations the stream took.
struct decode_result {
    bool ok = false;
    uint64_t frames = 0;
    uint32_t rate = 0;
    uint32_t channels = 0;
    uint64_t peak_bytes = 0;
};

// One decoder under test: decodes `data` whole into `pcm` (grown beforehand
// to hold it, so that no decode reallocates).
struct peer {
    const char *name;
    const bytes *data;
    decode_result (*decode)(const bytes &data, std::vector<int16_t> &pcm);
};

// ---- tarqa through the plug-in and the stand-in host ----------------------

ktr_stream_api plugin_api;
int32_t rate_token = 0;      // "Output sample rate"
int32_t channels_token = 0;  // "Output channels"

struct pcm_sink_state {
    int16_t *at;
    int16_t *end;
};

int copy_to_buffer(void *context, const void *pcm, uint32_t size) {
    pcm_sink_state *s = static_cast<pcm_sink_state *>(context);
    const size_t samples = size / sizeof(int16_t);
    if (samples > static_cast<size_t>(s->end - s->at)) return 0;
    std::memcpy(s->at, pcm, size);
    s->at += samples;
    return 1;
}

decode_result tarqa_plugin_decode(const bytes &data, std::vector<int16_t> &pcm) {
    decode_result r;
    ktr_source *source = ktr_source_from_memory(data.data(), static_cast<uint32_t>(data.size()));
    ktr_mem_reset_stats();
    void *stream = plugin_api.open(ktr_source_user(source), ktr_source_fetch(), 0);
    if (stream == nullptr) {
        ktr_source_free(source);
        return r;
    }
    r.rate = ktr_stream_read_u32(&plugin_api, stream, rate_token, nullptr);
    r.channels = ktr_stream_read_u32(&plugin_api, stream, channels_token, nullptr);
    pcm_sink_state sink{pcm.data(), pcm.data() + pcm.size()};
    ktr_decode_report report;
    ktr_decode_stream(&plugin_api, stream, source, TARQA_REQUEST_BYTES, copy_to_buffer, &sink,
                      &report);
    plugin_api.close(stream);
    ktr_source_free(source);
    ktr_mem_stats stats;
    ktr_mem_get_stats(&stats);
    r.peak_bytes = stats.peak_bytes + TARQA_STACK_SCRATCH;
    r.ok = r.channels != 0 && report.pcm_bytes != 0 && report.stopped_by_sink == 0;
    if (r.ok) r.frames = report.pcm_bytes / (2 * r.channels);
    return r;
}

// ---- tarqa through libtarqa -------------------------------------------------
// tarqa_open_memory over the bytes, tarqa_read_s16 straight into the PCM
// buffer in requests of the plug-in path's size, with an allocator that
// counts what the handle takes.

struct counting_allocator_state {
    uint64_t live = 0;
    uint64_t peak = 0;
};

// Each block's size sits in the 16 bytes in front of it, so the block keeps
// malloc's alignment.
const size_t SIZE_PREFIX = 16;

void *counting_alloc(void *user, size_t size) {
    counting_allocator_state *s = static_cast<counting_allocator_state *>(user);
    unsigned char *block = static_cast<unsigned char *>(std::malloc(size + SIZE_PREFIX));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &size, sizeof size);
    s->live += size;
    s->peak = std::max(s->peak, s->live);
    return block + SIZE_PREFIX;
}

void counting_free(void *user, void *block) {
    if (block == nullptr) return;
    counting_allocator_state *s = static_cast<counting_allocator_state *>(user);
    unsigned char *start = static_cast<unsigned char *>(block) - SIZE_PREFIX;
    size_t size;
    std::memcpy(&size, start, sizeof size);
    s->live -= size;
    std::free(start);
}

decode_result tarqa_lib_decode(const bytes &data, std::vector<int16_t> &pcm) {
    decode_result r;
    counting_allocator_state counted;
    const tarqa_allocator allocator = {counting_alloc, counting_free, &counted};
    int error = 0;
    tarqa_file *file = tarqa_open_memory(data.data(), data.size(), &allocator, &error);
    if (file == nullptr) return r;
    tarqa_info info;
    info.size = sizeof info;
    if (tarqa_get_info(file, &info) != TARQA_OK || info.channels == 0) {
        tarqa_close(file);
        return r;
    }
    r.rate = info.sample_rate;
    r.channels = info.channels;
    const long request_frames = static_cast<long>(TARQA_REQUEST_BYTES / (2 * r.channels));
    int16_t *at = pcm.data();
    int16_t *const end = pcm.data() + pcm.size();
    bool failed = false;
    for (;;) {
        const long room =
            std::min<long>(static_cast<long>((end - at) / r.channels), request_frames);
        if (room <= 0) {
            failed = true;
            break;
        }
        const long got = tarqa_read_s16(file, at, room);
        if (got == 0) break;
        if (got < 0) {
            failed = true;
            break;
        }
        at += static_cast<size_t>(got) * r.channels;
    }
    tarqa_close(file);
    r.peak_bytes = counted.peak + TARQA_STACK_SCRATCH;
    r.frames = static_cast<uint64_t>(at - pcm.data()) / r.channels;
    r.ok = !failed && r.frames != 0;
    return r;
}

// ---- vorbisfile -------------------------------------------------------------

struct memory_reader {
    const bytes *data;
    size_t at;
};

size_t memory_read(void *out, size_t size, size_t count, void *source) {
    memory_reader *m = static_cast<memory_reader *>(source);
    const size_t left = m->data->size() - m->at;
    size_t n = size * count;
    if (n > left) n = left;
    std::memcpy(out, m->data->data() + m->at, n);
    m->at += n;
    return size ? n / size : 0;
}

int memory_seek(void *source, ogg_int64_t offset, int whence) {
    memory_reader *m = static_cast<memory_reader *>(source);
    ogg_int64_t base = whence == SEEK_SET   ? 0
                       : whence == SEEK_CUR ? static_cast<ogg_int64_t>(m->at)
                                            : static_cast<ogg_int64_t>(m->data->size());
    const ogg_int64_t to = base + offset;
    if (to < 0 || to > static_cast<ogg_int64_t>(m->data->size())) return -1;
    m->at = static_cast<size_t>(to);
    return 0;
}

long memory_tell(void *source) {
    return static_cast<long>(static_cast<memory_reader *>(source)->at);
}

decode_result vorbisfile_decode(const bytes &data, std::vector<int16_t> &pcm) {
    decode_result r;
    memory_reader reader{&data, 0};
    const ov_callbacks callbacks = {memory_read, memory_seek, nullptr, memory_tell};
    malloc_meter_start();
    OggVorbis_File vf;
    if (ov_open_callbacks(&reader, &vf, nullptr, 0, callbacks) != 0) return r;
    const vorbis_info *info = ov_info(&vf, -1);
    r.rate = static_cast<uint32_t>(info->rate);
    r.channels = static_cast<uint32_t>(info->channels);
    char *at = reinterpret_cast<char *>(pcm.data());
    char *const end = reinterpret_cast<char *>(pcm.data() + pcm.size());
    int section = 0;
    bool failed = false;
    for (;;) {
        const long room = std::min<long>(end - at, 1 << 16);
        if (room <= 0) {
            failed = true;
            break;
        }
        const long got = ov_read(&vf, at, static_cast<int>(room), 0, 2, 1, &section);
        if (got == 0) break;
        if (got < 0) {
            failed = true;
            break;
        }
        at += got;
    }
    ov_clear(&vf);
    r.peak_bytes = static_cast<uint64_t>(malloc_meter_read().peak_bytes);
    r.frames = static_cast<uint64_t>(at - reinterpret_cast<char *>(pcm.data())) / (2 * r.channels);
    r.ok = !failed && r.frames != 0;
    return r;
}

// ---- opusfile ---------------------------------------------------------------

decode_result opusfile_decode(const bytes &data, std::vector<int16_t> &pcm) {
    decode_result r;
    malloc_meter_start();
    int error = 0;
    OggOpusFile *of = op_open_memory(data.data(), data.size(), &error);
    if (of == nullptr) return r;
    r.rate = 48000;
    r.channels = static_cast<uint32_t>(op_channel_count(of, -1));
    int16_t *at = pcm.data();
    int16_t *const end = pcm.data() + pcm.size();
    bool failed = false;
    for (;;) {
        const long room = std::min<long>(end - at, 1 << 15);
        if (room <= 0) {
            failed = true;
            break;
        }
        const int got = op_read(of, at, static_cast<int>(room), nullptr);
        if (got == 0) break;
        if (got < 0) {
            failed = true;
            break;
        }
        at += static_cast<size_t>(got) * r.channels;
    }
    op_free(of);
    r.peak_bytes = static_cast<uint64_t>(malloc_meter_read().peak_bytes);
    r.frames = static_cast<uint64_t>(at - pcm.data()) / r.channels;
    r.ok = !failed && r.frames != 0;
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool load_plugin() {
    ktr_plugin *plugin = ktr_load_plugin(ktr_default_plugin_path());
    if (plugin == nullptr) {
        std::fprintf(stderr, "peer_decode: cannot load the plug-in: %s\n", ktr_last_error());
        return false;
    }
    const tq_word provider = ktr_plugin_provider(plugin);
    uint32_t type = 0;
    if (!ktr_stream_api_find(provider, &plugin_api) ||
        !ktr_find_property(provider, "UXA stream", "Output sample rate", &rate_token, &type) ||
        !ktr_find_property(provider, "UXA stream", "Output channels", &channels_token, &type)) {
        std::fprintf(stderr, "peer_decode: the plug-in has no stream interface\n");
        return false;
    }
    return true;
}

// The window for strace: everything between the two getppid() calls is the
// host's decode loop over an open stream fed from memory.
int syscall_window(const bytes &data, std::vector<int16_t> &pcm) {
    ktr_source *source = ktr_source_from_memory(data.data(), static_cast<uint32_t>(data.size()));
    void *stream = plugin_api.open(ktr_source_user(source), ktr_source_fetch(), 0);
    if (stream == nullptr) {
        std::fprintf(stderr, "peer_decode: the plug-in does not open the stream\n");
        return 2;
    }
    pcm_sink_state sink{pcm.data(), pcm.data() + pcm.size()};
    ktr_decode_report report;
    ktr_mem_reset_stats();
    syscall(SYS_getppid);
    ktr_decode_stream(&plugin_api, stream, source, TARQA_REQUEST_BYTES, copy_to_buffer, &sink,
                      &report);
    syscall(SYS_getppid);
    ktr_mem_stats stats;
    ktr_mem_get_stats(&stats);
    plugin_api.close(stream);
    ktr_source_free(source);
    std::printf("window: %llu PCM bytes in %u process calls, %u allocations\n",
                static_cast<unsigned long long>(report.pcm_bytes), report.process_calls,
                stats.allocations);
    return report.pcm_bytes != 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char **argv) {
    int rounds = 9;
    std::string label = "decode";
    const char *paths[4] = {nullptr, nullptr, nullptr, nullptr};
    bool window = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--rounds" && has_value) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--label" && has_value) {
            label = argv[++i];
        } else if (a == "--tarqa" && has_value) {
            paths[0] = argv[++i];
        } else if (a == "--vorbis" && has_value) {
            paths[1] = argv[++i];
        } else if (a == "--opus" && has_value) {
            paths[2] = argv[++i];
        } else if (a == "--tarqa-against" && has_value) {
            paths[3] = argv[++i];
        } else if (a == "--syscall-window") {
            window = true;
        } else {
            paths[0] = nullptr;
            break;
        }
    }
    if (paths[0] == nullptr || (!window && (paths[1] == nullptr || paths[2] == nullptr))) {
        std::fprintf(stderr,
                     "usage: peer_decode --label L --tarqa F --vorbis F --opus F [--rounds N]\n"
                     "       peer_decode --syscall-window --tarqa F\n");
        return 2;
    }
    bytes files[4];
    for (int f = 0; f < 4; ++f) {
        if (paths[f] != nullptr && !read_file(paths[f], files[f])) {
            std::fprintf(stderr, "peer_decode: cannot read %s\n", paths[f]);
            return 2;
        }
    }
    if (!load_plugin()) return 2;
    ktr_mem_set_quiet(1);

    // Room for 2 minutes of 8 channels at 48 kHz; no decode grows it, and a
    // decode that would overrun it fails.
    std::vector<int16_t> pcm(size_t(48000) * 8 * 120);
    if (window) return syscall_window(files[0], pcm);

    std::vector<peer> peers = {
        {"tarqa", &files[0], tarqa_lib_decode},
        {"tarqa-plugin", &files[0], tarqa_plugin_decode},
        {"vorbisfile", &files[1], vorbisfile_decode},
        {"opusfile", &files[2], opusfile_decode},
    };
    if (paths[3] != nullptr) peers.push_back({"tarqa-against", &files[3], tarqa_plugin_decode});

    // One unmeasured decode each: checks that every file decodes, warms the
    // caches and gives the memory figures.
    std::vector<decode_result> first;
    for (const peer &p : peers) {
        first.push_back(p.decode(*p.data, pcm));
        if (!first.back().ok) {
            std::fprintf(stderr, "peer_decode: %s does not decode its file\n", p.name);
            return 2;
        }
    }

    std::vector<std::vector<double>> ms_per_second(peers.size());
    for (int r = 0; r < rounds; ++r) {
        for (size_t i = 0; i < peers.size(); ++i) {
            const auto start = clock_type::now();
            const decode_result d = peers[i].decode(*peers[i].data, pcm);
            const std::chrono::duration<double, std::milli> took = clock_type::now() - start;
            if (!d.ok || d.frames != first[i].frames) {
                std::fprintf(stderr, "peer_decode: %s decoded differently in round %d\n",
                             peers[i].name, r);
                return 2;
            }
            ms_per_second[i].push_back(took.count() / (double(d.frames) / d.rate));
        }
    }

    std::vector<double> medians;
    for (size_t i = 0; i < peers.size(); ++i) {
        const double m = median(ms_per_second[i]);
        medians.push_back(m);
        const double seconds = double(first[i].frames) / first[i].rate;
        std::printf(
            "%s %-13s %7.3f ms per s of audio, %6.0f x realtime, %u ch at %u Hz, %.2f s, "
            "file %.1f kbit/s, peak %llu bytes per stream\n",
            label.c_str(), peers[i].name, m, 1000.0 / m, first[i].channels, first[i].rate, seconds,
            double(peers[i].data->size()) * 8 / seconds / 1000,
            static_cast<unsigned long long>(first[i].peak_bytes));
    }
    // medians: tarqa, tarqa-plugin, vorbisfile, opusfile[, tarqa-against]
    std::printf("ratio tarqa/vorbisfile: %.3f  [%s]\n", medians[0] / medians[2], label.c_str());
    std::printf("ratio tarqa/opusfile: %.3f  [%s]\n", medians[0] / medians[3], label.c_str());
    std::printf("ratio tarqa-plugin/vorbisfile: %.3f  [%s]\n", medians[1] / medians[2],
                label.c_str());
    std::printf("ratio tarqa-plugin/opusfile: %.3f  [%s]\n", medians[1] / medians[3],
                label.c_str());
    if (paths[3] != nullptr) {
        std::printf("ratio tarqa-plugin/tarqa-against: %.3f  [%s]\n", medians[1] / medians[4],
                    label.c_str());
    }
    return 0;
}

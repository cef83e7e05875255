// Fuzz target: a whole stream through the real plug-in module and the
// stand-in host. The input is an 8-byte control prefix followed by the
// container bytes the host's fetch source delivers:
//
//   byte 0     options (see the option bits below)
//   bytes 1-2  fetch limit per call, little-endian (0 = none); applied from
//              the first block on, or from the first byte with OPEN_SHORT
//   bytes 3-4  host request size - 1, little-endian
//   byte 5     process calls before the host seeks
//   bytes 6-7  seek target as a fraction of the input size (x / 65536)
//
// After every input the harness checks what a host relies on: no call
// delivers more than asked, the decode loop ends, close returns the one
// block with its guards intact, and nothing stays allocated.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "format/container_header.h"
#include "format/seek_table.h"
#include "fuzz/fuzz_check.h"
#include "host/ktr32.h"
#include "host/ktr32_stream.h"
#include "shell/property_tokens.h"

namespace {

enum option_bits : uint8_t {
    OPEN_SHORT = 1u << 0,          // the fetch limit holds during open too
    HOST_SEEK = 1u << 1,           // UXA_stream_seek, the source moved, the property set
    PROPERTY_SEEK = 1u << 2,       // only "Stream seek position" written
    REFUSE_MEMORY = 1u << 3,       // the stream's allocation is refused
    ALIGN_SHIFT = 4,               // bits 4-5: the allocator's offset from 64, in 16s
    SEEK_SETS_POSITION = 1u << 6,  // UXA_stream_seek with the target, not -1
    SEEK_TWICE = 1u << 7,          // a second seek as many calls later
};

const uint32_t control_bytes = 8;
// Past this much output the host asks in large requests: small requests
// only slow the run down without reaching new code.
const uint64_t small_request_budget = 64 * 1024;
const uint32_t large_request = 64 * 1024;
const uint64_t output_budget = 32u * 1024 * 1024;

ktr_plugin *plugin = nullptr;
ktr_stream_api api;
uxa_error_fn error_text = nullptr;
uxa_startup_fn startup = nullptr;

uint32_t u16le(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

uint32_t read_u32(void *stream, int32_t token) {
    int ok = 0;
    const uint32_t value = ktr_stream_read_u32(&api, stream, token, &ok);
    FUZZ_CHECK(ok == 1);
    return value;
}

// Every stream property answers after any call.
void read_all_properties(void *stream) {
    for (int32_t token = PROPERTY_INPUT_BIT_RATE; token <= PROPERTY_SPU_FLAGS; ++token) {
        tq_word value = 0;
        api.property(stream, token, &value, nullptr, nullptr);
    }
}

void seek(void *stream, ktr_source *source, uint8_t options, uint32_t target) {
    if (options & HOST_SEEK) {
        api.seek(stream, (options & SEEK_SETS_POSITION) ? target : 0xFFFFFFFFu);
        ktr_source_move(source, target);
    }
    FUZZ_CHECK(api.property(stream, PROPERTY_STREAM_SEEK_POSITION, nullptr, &target, nullptr) == 1);
}

void run(const uint8_t *data, size_t size) {
    if (size < control_bytes) return;
    const uint8_t options = data[0];
    const uint32_t fetch_limit = u16le(data + 1);
    const uint32_t request = u16le(data + 3) + 1;
    const uint32_t seek_after = data[5];
    const uint8_t *container = data + control_bytes;
    const uint32_t container_size = uint32_t(size - control_bytes);
    const uint32_t target = uint32_t((uint64_t(u16le(data + 6)) * container_size) >> 16);

    // The first block lies behind the header and the seek table.
    uint32_t data_start = 0;
    if (container_size >= CONTAINER_HEADER_BYTES) {
        const container_header header = container_header_read(container);
        const uint64_t start = container_first_block_offset(header.seek_entry_count);
        data_start = start > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(start);
    }

    ktr_source *source = ktr_source_from_memory(container, container_size);
    FUZZ_CHECK(source != nullptr);
    if (fetch_limit != 0) {
        ktr_source_limit(source, fetch_limit, (options & OPEN_SHORT) ? 0 : data_start);
    }
    ktr_mem_set_alignment_offset(16u * ((options >> ALIGN_SHIFT) & 3u));
    if (options & REFUSE_MEMORY) ktr_mem_refuse_nth(1);

    startup();  // empties the error text
    ktr_mem_stats before;
    ktr_mem_get_stats(&before);
    void *stream = api.open(ktr_source_user(source), ktr_source_fetch(), 0);
    ktr_mem_refuse_nth(0);
    ktr_mem_stats opened;
    ktr_mem_get_stats(&opened);
    // The error text tells a refused allocation and nothing else.
    const bool refused = opened.refusals != before.refusals;
    // (UXA_error gives null while the text is empty.)
    const char *text = error_text();
    FUZZ_CHECK(refused ? text != nullptr && std::strcmp(text, "Out of memory") == 0
                       : text == nullptr);
    if (refused) FUZZ_CHECK(stream == nullptr);
    FUZZ_CHECK(opened.live_blocks == before.live_blocks + (stream != nullptr ? 1 : 0));

    if (stream != nullptr) {
        read_all_properties(stream);
        std::vector<uint8_t> buffer(large_request > request ? large_request : request);
        const bool seeks = (options & (HOST_SEEK | PROPERTY_SEEK)) != 0;
        uint32_t next_seek = seeks ? seek_after : 0xFFFFFFFFu;
        uint32_t seeks_left = (options & SEEK_TWICE) ? 2 : 1;
        uint64_t delivered = 0;
        uint32_t calls = 0;
        uint32_t stalled = 0;
        uint32_t position = read_u32(stream, api.position_token);
        for (;;) {
            if (calls == next_seek) {
                seek(stream, source, options, target);
                next_seek = --seeks_left ? calls + seek_after + 1 : 0xFFFFFFFFu;
            }
            const uint32_t ask = delivered < small_request_budget ? request : large_request;
            const uint32_t got = api.process(stream, buffer.data(), ask);
            FUZZ_CHECK(got <= ask);
            delivered += got;
            ++calls;
            const uint32_t reservoir = read_u32(stream, api.reservoir_token);
            const uint32_t now = read_u32(stream, api.position_token);
            stalled = (got == 0 && now == position) ? stalled + 1 : 0;
            position = now;
            if (delivered >= output_budget) break;
            if (ktr_stream_finished(got, reservoir, ktr_source_at_end(source), stalled)) {
                // A seek still to come is made after the end, as a host
                // that goes back into a finished stream makes it.
                if (next_seek == 0xFFFFFFFFu) break;
                next_seek = calls;
                continue;
            }
            // Every call delivers, or reads input, or ends the loop: a
            // finite input cannot keep the host pulling for ever.
            FUZZ_CHECK(calls < 12 * (small_request_budget + container_size) + 64 +
                                   delivered / large_request * 2);
        }
        read_all_properties(stream);
        FUZZ_CHECK(ktr_mem_check_guards() == 0);
        api.close(stream);
    }

    ktr_mem_stats after;
    ktr_mem_get_stats(&after);
    FUZZ_CHECK(after.live_blocks == before.live_blocks);
    FUZZ_CHECK(after.guard_faults == before.guard_faults);
    FUZZ_CHECK(after.bad_frees == before.bad_frees);
    FUZZ_CHECK(ktr_source_bad_positions(source) == 0);
    FUZZ_CHECK(ktr_fetch_bad_user_count() == 0);
    ktr_source_free(source);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    ktr_mem_set_quiet(1);
    // A host with 16 MiB to lend: a header that asks for more (up to 2 x
    // 4 GiB of input buffer) is refused as out of memory, and the run
    // stays fast.
    ktr_mem_set_limit(16u << 20);
    // Loaded once for the whole run, as a host keeps its plug-ins loaded.
    plugin = ktr_load_plugin(ktr_default_plugin_path());
    FUZZ_CHECK(plugin != nullptr);
    FUZZ_CHECK(ktr_stream_api_find(ktr_plugin_provider(plugin), &api) == 1);
    error_text = reinterpret_cast<uxa_error_fn>(
        ktr_find_function(ktr_plugin_provider(plugin), "UXA codec", "UXA_error"));
    startup = reinterpret_cast<uxa_startup_fn>(
        ktr_find_function(ktr_plugin_provider(plugin), "UXA codec", "UXA_startup"));
    FUZZ_CHECK(error_text != nullptr && startup != nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    run(data, size);
    return 0;
}

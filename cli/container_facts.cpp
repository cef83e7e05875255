/*
 * Reads a container without decoding it: the fixed header is parsed and judged first, then the
 * blocks are followed by adding each block's size, taken from its own header, to its offset. The
 * seek table is only measured, to find where the first block starts; its entries are not read. The
 * in-memory walks share one test for whether a block fits, while the file walk repeats that test
 * with seeks and short reads. A separate loader brings a whole file or standard input into memory
 * under a 32-bit size limit.
 */
#include "cli/container_facts.h"

#include <cerrno>

#include "cli/native_file.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "format/block_header.h"
#include "format/container_header.h"
#include "format/seek_table.h"

namespace {

// Whether a block starts at `at` and ends within `size`.
bool block_fits(const std::vector<uint8_t> &data, uint64_t at) {
    // Needs `at` no greater than the size, since the unsigned subtraction would wrap otherwise;
    // callers loop on `at < size`. The length test comes first so that the sync and size reads
    // stay inside the buffer.
    const uint64_t size = data.size();
    return size - at >= BLOCK_HEADER_BYTES && block_sync_at(&data[at]) &&
           at + block_total_bytes(&data[at]) <= size;
}

}  // namespace

bool parse_container_header(const uint8_t *data, size_t size, container_header_fields &out) {
    if (size < container_header_size) return false;
    const container_header read = container_header_read(data);
    if (!container_header_has_magic(&read)) return false;
    // Filled locally and copied at the end, so `out` is untouched when the function returns false.
    container_header_fields h;
    h.magic = read.magic;
    h.reserved = read.reserved;
    h.channels = read.channels;
    h.sample_rate = read.sample_rate;
    h.total_samples = read.total_samples;
    h.largest_block = read.largest_block;
    h.file_size = read.file_size;
    h.seek_entry_count = read.seek_entry_count;
    out = h;
    return true;
}

// Checks run from the outermost condition inwards, and the first that fails gives the message; the
// zero-rate test must precede the division by the rate.
std::string header_refusal(const uint8_t *data, size_t size, uint64_t input_size) {
    if (size < container_header_size)
        return "header: " + std::to_string(size) + " bytes, a container header has 24";
    container_header_fields h;
    if (!parse_container_header(data, size, h))
        return "signature: not \"1FCB\"; it is not a TARQA container";
    if (h.channels == 0) return "channels: 0, a stream needs at least one";
    if (h.channels > container_max_channels)
        return "channels: " + std::to_string(h.channels) + ", at most 8 are decoded";
    if (h.sample_rate == 0) return "sample rate: 0";
    // Multiplied in 64 bits because 1000 times a 32-bit count can overflow 32. Only rates under
    // 1000 Hz can be refused here: 4294967295 samples at 1000 Hz give exactly 4294967295 ms and
    // pass, at 999 Hz they give 4299266561 and do not.
    const uint64_t duration_ms = uint64_t(1000) * h.total_samples / h.sample_rate;
    if (duration_ms > 0xFFFFFFFFu)
        return "total samples: " + std::to_string(h.total_samples) + " at " +
               std::to_string(h.sample_rate) + " Hz is " + std::to_string(duration_ms) +
               " ms, beyond the 32-bit duration a stream reports";
    const uint64_t table_end = first_block_offset(h);
    // A table ending exactly at the end of the input passes: 10 entries need 24 + 20 = 44 bytes,
    // and a 44-byte input is accepted with no blocks.
    if (table_end > input_size)
        return "seek-table entries: " + std::to_string(h.seek_entry_count) + " need " +
               std::to_string(table_end) + " bytes, the input has " + std::to_string(input_size);
    return std::string();
}

uint64_t first_block_offset(const container_header_fields &header) {
    return container_first_block_offset(header.seek_entry_count);
}

block_chain scan_block_chain(const std::vector<uint8_t> &data, uint64_t first_block) {
    block_chain chain;
    uint64_t at = first_block;
    const uint64_t size = data.size();
    while (at < size) {
        if (!block_fits(data, at)) break;
        ++chain.blocks;
        at += block_total_bytes(&data[at]);
    }
    // Equality matters: a `first_block` beyond the end skips the loop and is reported as broken
    // there, with no blocks.
    chain.intact = at == size;
    chain.broken_at = chain.intact ? 0 : at;
    return chain;
}

block_chain scan_block_chain(std::FILE *file, uint64_t file_size, uint64_t first_block) {
    block_chain chain;
    uint64_t at = first_block;
    while (at < file_size) {
        uint8_t head[4];
        // Each step relies on the one before it. The seek is needed every time because only the
        // header of the previous block was read, and a failed seek or read ends the chain just as
        // a missing sync word does.
        if (file_size - at < 4 || !seek_file(file, at) || std::fread(head, 1, 4, file) != 4 ||
            !block_sync_at(head))
            break;
        const uint64_t end = at + block_total_bytes(head);
        // A block running past the end is not counted, and `at` still names its start for
        // `broken_at`.
        if (end > file_size) break;
        ++chain.blocks;
        at = end;
    }
    chain.intact = at == file_size;
    chain.broken_at = chain.intact ? 0 : at;
    return chain;
}

std::vector<chain_break> chain_breaks(const std::vector<uint8_t> &data, uint64_t first_block) {
    std::vector<chain_break> breaks;
    const uint64_t size = data.size();
    uint32_t blocks = 0;
    uint64_t at = first_block;
    while (at < size) {
        if (block_fits(data, at)) {
            ++blocks;
            at += block_total_bytes(&data[at]);
            continue;
        }
        chain_break b;
        b.block = blocks;
        b.offset = at;
        // Starting one byte on guarantees progress. With 1000 bytes and a break at 400, a block
        // fitting at 450 gives 50 skipped and the walk resumes there; if none fits, 600 are
        // skipped, `cut` is set and the walk ends.
        uint64_t next = at + 1;
        while (next < size && !block_fits(data, next)) ++next;
        b.skipped = next - at;
        // Nothing further fits: the input ends inside this block (or in bytes
        // that open none).
        b.cut = next >= size;
        breaks.push_back(b);
        at = next;
    }
    return breaks;
}

bool read_input(const std::string &path, std::vector<uint8_t> &out, std::string &error) {
    const bool from_stdin = path == "-";
    const std::string shown = from_stdin ? std::string("standard input") : path;
    std::FILE *file = from_stdin ? stdin : open_file(path, "rb");
    if (file == nullptr) {
        error = "cannot open " + path + ": " + error_text(errno);
        return false;
    }
#if defined(_WIN32)
    // Text mode on Windows would translate line endings and take byte 0x1A as the end of input.
    if (from_stdin) _setmode(_fileno(stdin), _O_BINARY);
#endif
    out.clear();
    uint64_t size = 0;
    if (open_file_size(file, size)) {
        if (size > UINT32_MAX) {
            if (!from_stdin) std::fclose(file);
            error = shown + " has " + std::to_string(size) +
                    " bytes, more than the 4 GiB a container can address";
            return false;
        }
        out.reserve(size_t(size));
    }
    uint8_t chunk[65536];
    size_t n;
    bool too_large = false;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        // Checked again while reading, for inputs whose size could not be obtained or which grow
        // meanwhile. It comes before the insert, so `out` never exceeds 4294967295 bytes.
        if (out.size() + n > UINT32_MAX) {
            too_large = true;
            break;
        }
        out.insert(out.end(), chunk, chunk + n);
    }
    // Saved before closing the file, which may change errno.
    const int code = errno;
    const bool failed = std::ferror(file) != 0;
    if (!from_stdin) std::fclose(file);
    if (too_large) {
        error = shown + " holds more than the 4 GiB a container can address";
        return false;
    }
    if (failed) {
        error = "cannot read " + shown + ": " + error_text(code);
        return false;
    }
    return true;
}

// Placing the encoder core's blocks and head in the output: memory, a
// reserved head, or blocks held in a temporary file.
#include "lib/encoder_output.h"

#include <string.h>

#include "decoder/decoder_setup.h"
#include "encoder/container_head.h"
#include "format/container_header.h"
#include "lib/temp_file.h"

namespace {

// Copies of held blocks go through a buffer of this size.
const size_t copy_chunk = 32768;
// A memory output starts with room for this many bytes and doubles.
const size_t memory_start = 65536;

int TARQA_CDECL file_write(void *user, const void *data, size_t size) {
    // With an item size of 1, fwrite returns the bytes taken, so a short write counts as a failure
    // just like no write at all.
    return fwrite(data, 1, size, static_cast<FILE *>(user)) == size ? 0 : -1;
}

int TARQA_CDECL file_seek(void *user, int64_t offset) {
    FILE *f = static_cast<FILE *>(user);
#if defined(_WIN32)
    return _fseeki64(f, offset, SEEK_SET) == 0 ? 0 : -1;
#else
    return fseeko(f, (off_t)offset, SEEK_SET) == 0 ? 0 : -1;
#endif
}

// Blocks from here are aligned inside a larger allocation, so they must go back through the same
// core allocator, never straight to the caller's free.
void *take(tarqa_encoder *e, size_t bytes) {
    return e->core_allocator.allocate(e->core_allocator.user, bytes);
}
void give_back(tarqa_encoder *e, void *block) {
    if (block) e->core_allocator.release(e->core_allocator.user, block);
}

// Returns 0 so that a caller can record the code and report failure in one expression.
int failed(tarqa_encoder *e, int code) {
    e->output_error = code;
    return 0;
}

// Writes through the output; 1 when it took the bytes.
int put(tarqa_encoder *e, const void *bytes, size_t count) {
    if (count == 0) return 1;
    if (e->callbacks.write(e->user, bytes, count) != 0) return failed(e, TARQA_ERR_WRITE_FAILED);
    return 1;
}

// Needs a non-null seek callback; reserved_blocks is only set when there is one, and the one
// caller runs only then.
int seek_to(tarqa_encoder *e, uint64_t offset) {
    if (e->callbacks.seek(e->user, (int64_t)offset) != 0) return failed(e, TARQA_ERR_WRITE_FAILED);
    return 1;
}

// Makes room for `more` bytes behind memory_size without changing that size. The buffer may move,
// so pointers into e->memory don't survive this call.
int memory_reserve(tarqa_encoder *e, size_t more) {
    if (more > (size_t)-1 - e->memory_size) return failed(e, TARQA_ERR_OUT_OF_MEMORY);
    const size_t need = e->memory_size + more;
    if (need <= e->memory_capacity) return 1;
    // With 65536 bytes in place and 70000 needed, one doubling gives 131072. Where doubling would
    // overflow size_t, the capacity becomes exactly `need`.
    size_t capacity = e->memory_capacity ? e->memory_capacity : memory_start;
    while (capacity < need) capacity = capacity > (size_t)-1 / 2 ? need : 2 * capacity;
    uint8_t *grown = static_cast<uint8_t *>(take(e, capacity));
    // The old buffer is still in place here, so a failed growth loses no blocks.
    if (!grown) return failed(e, TARQA_ERR_OUT_OF_MEMORY);
    if (e->memory_size) memcpy(grown, e->memory, e->memory_size);
    give_back(e, e->memory);
    e->memory = grown;
    e->memory_capacity = capacity;
    return 1;
}

// Writes the reserved room: zeros, replaced at the end.
int write_room(tarqa_encoder *e, uint64_t bytes) {
    static const uint8_t zeros[512] = {0};
    while (bytes) {
        // A room of 1300 bytes goes out as 512, 512 and 276.
        const size_t n = bytes < sizeof zeros ? (size_t)bytes : sizeof zeros;
        if (!put(e, zeros, n)) return 0;
        bytes -= n;
    }
    return 1;
}

int head_into_memory(tarqa_encoder *e, const uint8_t *head, uint32_t count) {
    if (!memory_reserve(e, count)) return 0;
    // The regions overlap, hence memmove. memory_size still counts the blocks alone here and takes
    // in the head only afterwards.
    memmove(e->memory + count, e->memory, e->memory_size);
    memcpy(e->memory, head, count);
    e->memory_size += count;
    e->file_size = e->memory_size;
    return 1;
}

int head_into_room(tarqa_encoder *e, const uint8_t *head, uint32_t count) {
    // Undoes the head's size formula: 32 bytes less the 24 of the header leave 4 two-byte entries,
    // and without the leading one 3 blocks.
    const uint32_t block_count =
        (count - CONTAINER_HEAD_HEADER_BYTES) / 2 - CONTAINER_LEADING_SEEK_ENTRIES;
    const uint64_t room = container_head_bytes(e->reserved_blocks);
    uint8_t *fitted = static_cast<uint8_t *>(take(e, (size_t)room));
    if (!fitted) return failed(e, TARQA_ERR_OUT_OF_MEMORY);
    // Fitted before any seek, so a container that is too long is refused with the output still
    // untouched.
    const int fit =
        encoder_output_fit_head(head, block_count, e->reserved_blocks, e->block_bytes, fitted);
    int ok = fit == 0 ? 1 : failed(e, fit);
    // Back to the start, the head over the room, and on to the end again.
    ok = ok && seek_to(e, 0) && put(e, fitted, (size_t)room) && seek_to(e, room + e->block_bytes);
    give_back(e, fitted);
    if (ok) e->file_size = room + e->block_bytes;
    return ok;
}

int head_before_held(tarqa_encoder *e, const uint8_t *head, uint32_t count) {
    if (!put(e, head, count)) return 0;
    // The stream stands behind the last block written, and C also requires a repositioning between
    // writing and reading the same stream.
    if (fseek(e->held, 0, SEEK_SET) != 0) return failed(e, TARQA_ERR_WRITE_FAILED);
    uint8_t *buffer = static_cast<uint8_t *>(take(e, copy_chunk));
    if (!buffer) return failed(e, TARQA_ERR_OUT_OF_MEMORY);
    uint64_t left = e->block_bytes;
    int ok = 1;
    while (ok && left) {
        // 70000 held bytes are copied as 32768, 32768 and 4464.
        const size_t want = left < copy_chunk ? (size_t)left : copy_chunk;
        if (fread(buffer, 1, want, e->held) != want)
            ok = failed(e, TARQA_ERR_WRITE_FAILED);
        else
            ok = put(e, buffer, want);
        left -= want;
    }
    give_back(e, buffer);
    if (ok) e->file_size = count + e->block_bytes;
    return ok;
}

}  // namespace

const tarqa_write_callbacks lib_file_write_callbacks = {file_write, file_seek};

uint32_t encoder_output_reserved_blocks(uint64_t expected_frames, uint32_t sample_rate) {
    const uint64_t most = 0xFFFFFFFFu;  // frames a container can count
    const uint64_t frames = expected_frames < most ? expected_frames : most;
    const uint32_t hop = block_frames_for_rate(sample_rate);
    // Rounds up, so a partly filled last block gets its entry: with a hop of 1000, 2500 frames
    // give 3. The 64-bit sum cannot wrap after the clamp.
    return (uint32_t)((frames + hop - 1) / hop);
}

int encoder_output_begin(tarqa_encoder *e, uint64_t expected_frames) {
    if (e->kind == LIB_OUTPUT_MEMORY) return 0;
    // A non-zero hint rounds up to at least one block, so reserved_blocks also serves later as the
    // sign that a head was reserved.
    if (expected_frames != 0 && e->callbacks.seek) {
        e->reserved_blocks = encoder_output_reserved_blocks(expected_frames, e->sample_rate);
        // Leaves the output positioned right behind the room, where the first block goes.
        if (!write_room(e, container_head_bytes(e->reserved_blocks))) return e->output_error;
        return 0;
    }
    e->held = lib_temp_file();
    return e->held ? 0 : TARQA_ERR_WRITE_FAILED;
}

int encoder_output_block(void *user, const uint8_t *bytes, uint32_t count) {
    tarqa_encoder *e = static_cast<tarqa_encoder *>(user);
    int ok;
    if (e->kind == LIB_OUTPUT_MEMORY) {
        ok = memory_reserve(e, count);
        if (ok) {
            memcpy(e->memory + e->memory_size, bytes, count);
            e->memory_size += count;
        }
    } else if (e->held) {
        ok = fwrite(bytes, 1, count, e->held) == count ? 1 : failed(e, TARQA_ERR_WRITE_FAILED);
    } else {
        ok = put(e, bytes, count);
    }
    // Counts only blocks stored whole; the head functions rely on this sum for the copy length,
    // the seek back to the end and the file size.
    if (ok) e->block_bytes += count;
    return ok;
}

// The choice has to match the one made in encoder_output_begin, since it decides where the blocks
// are now.
int encoder_output_head(void *user, const uint8_t *bytes, uint32_t count) {
    tarqa_encoder *e = static_cast<tarqa_encoder *>(user);
    if (e->kind == LIB_OUTPUT_MEMORY) return head_into_memory(e, bytes, count);
    if (e->reserved_blocks) return head_into_room(e, bytes, count);
    return head_before_held(e, bytes, count);
}

int encoder_output_fit_head(const uint8_t *head, uint32_t block_count, uint32_t table_blocks,
                            uint64_t block_bytes, uint8_t *out) {
    const uint64_t head_bytes = container_head_bytes(table_blocks);
    // The header stores the file size in 32 bits, so 0xFFFFFFFF is the largest total accepted.
    // Checked before `out` is written.
    if (head_bytes + block_bytes > 0xFFFFFFFFu) return TARQA_ERR_TOO_LONG;
    container_header h = container_header_read(head);
    h.seek_entry_count = (uint32_t)container_seek_entries(table_blocks);
    h.file_size = (uint32_t)(head_bytes + block_bytes);
    container_header_write(&h, out);

    // Entry k + 1 of the core's table is block k's size.
    const uint8_t *from = head + CONTAINER_HEAD_HEADER_BYTES;
    uint8_t *to = out + CONTAINER_HEAD_HEADER_BYTES;
    const uint32_t entries = (uint32_t)container_seek_entries(table_blocks);
    memset(to, 0, 2 * (size_t)entries);
    // With 3 blocks and room for 5, the leading entry and 3 sizes are copied and the last 2
    // entries stay zero.
    const uint32_t copied = block_count < table_blocks ? block_count : table_blocks;
    memcpy(to, from, 2 * ((size_t)copied + CONTAINER_LEADING_SEEK_ENTRIES));
    // Without a block entry in the table, `last` would be the leading entry, which must not be
    // extended.
    if (block_count > table_blocks && table_blocks > 0) {
        uint8_t *last = to + 2 * (size_t)table_blocks;
        uint32_t stretch = last[0] | (uint32_t)last[1] << 8;
        for (uint32_t k = table_blocks; k < block_count; ++k) {
            const uint8_t *entry = from + 2 * ((size_t)k + CONTAINER_LEADING_SEEK_ENTRIES);
            const uint32_t size = entry[0] | (uint32_t)entry[1] << 8;
            // Stops at the first block that doesn't fit, as a stretch can't skip one. With 2
            // entries and sizes 30000, 30000, 30000 and 10000, the last entry grows to 60000 and
            // the fourth block stays outside.
            if (stretch + size > 0xFFFFu) break;
            stretch += size;
        }
        last[0] = (uint8_t)stretch;
        last[1] = (uint8_t)(stretch >> 8);
    }
    return 0;
}

// A stream record set up by hand around an input buffer with guard bytes on
// both sides, fed by an in-test fetch callback that logs every call.
#ifndef TARQA_TESTS_STREAM_READER_FIXTURE_H
#define TARQA_TESTS_STREAM_READER_FIXTURE_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "stream/stream_layout.h"
#include "stream/stream_record.h"

struct fetch_call {
    uint32_t count;
    int32_t position;
    uint32_t delivered;
};

struct test_input {
    std::vector<uint8_t> bytes;
    size_t at = 0;
    uint32_t max_per_call = 0;  // 0: no limit
    // Calls (counted from 0) that deliver nothing although bytes are left:
    // those listed, and every empty_every-th one (0: none).
    std::vector<size_t> empty_calls;
    uint32_t empty_every = 0;
    // Added to what a call reports beyond the bytes it wrote.
    uint32_t claims_extra = 0;
    std::vector<fetch_call> calls;
};

inline uint32_t TQ_CALL test_fetch(tq_word user, void *destination, uint32_t count,
                                   int32_t position) {
    test_input *in = reinterpret_cast<test_input *>(user);
    if (position == 0) in->at = 0;
    uint32_t n = count;
    if (in->max_per_call != 0 && n > in->max_per_call) n = in->max_per_call;
    const size_t left = in->bytes.size() - in->at;
    if (n > left) n = static_cast<uint32_t>(left);
    for (size_t empty : in->empty_calls) {
        if (empty == in->calls.size()) n = 0;
    }
    if (in->empty_every != 0 && (in->calls.size() + 1) % in->empty_every == 0) n = 0;
    if (n != 0) std::memcpy(destination, in->bytes.data() + in->at, n);
    in->at += n;
    in->calls.push_back(fetch_call{count, position, n});
    return n == 0 ? 0 : n + in->claims_extra;
}

class reader_fixture {
public:
    static constexpr uint32_t guard = 64;
    static constexpr uint8_t guard_fill = 0xA5;

    // A stream whose header says `largest_block`, reading `input`.
    void start(uint32_t largest_block, std::vector<uint8_t> input,
               std::vector<uint32_t> block_ends = {}, uint32_t file_size = 0) {
        in.bytes = std::move(input);
        in.at = 0;
        in.calls.clear();
        ends = std::move(block_ends);
        std::memset(&s, 0, sizeof s);
        s.header.max_block_bytes = largest_block + 4;
        s.header.file_size = file_size;
        s.header.seek_entry_count = static_cast<uint32_t>(ends.size());
        s.input_capacity = 2 * s.header.max_block_bytes;
        storage.assign(guard + s.input_capacity + guard, guard_fill);
        std::memset(storage.data() + guard, 0, s.input_capacity);
        s.input_buffer = storage.data() + guard;
        s.block_ends = ends.empty() ? nullptr : ends.data();
        s.user_value = reinterpret_cast<tq_word>(&in);
        s.fetch = test_fetch;
    }

    // Puts `bytes` into the buffer as if fetched (input_position untouched).
    void preload(const std::vector<uint8_t> &bytes, uint32_t read = 0) {
        if (!bytes.empty()) std::memcpy(s.input_buffer, bytes.data(), bytes.size());
        s.input_fill = static_cast<uint32_t>(bytes.size());
        s.input_read = read;
    }

    std::vector<uint8_t> unread() const {
        return std::vector<uint8_t>(s.input_buffer + s.input_read, s.input_buffer + s.input_fill);
    }

    // Guards right before and right after the buffer are untouched.
    bool guards_intact() const {
        for (uint32_t i = 0; i < guard; ++i) {
            if (storage[i] != guard_fill) return false;
            if (storage[storage.size() - 1 - i] != guard_fill) return false;
        }
        return true;
    }

    bool invariant_holds() const {
        return s.input_read <= s.input_fill && s.input_fill <= s.input_capacity;
    }

    test_input in;
    std::vector<uint32_t> ends;
    std::vector<uint8_t> storage;
    stream_record s;
};

// A block: sync word, payload size, `payload_size` bytes of `fill`.
inline std::vector<uint8_t> test_block(uint32_t payload_size, uint8_t fill = 0x11) {
    std::vector<uint8_t> b = {0x99, 0x99, uint8_t(payload_size), uint8_t(payload_size >> 8)};
    b.insert(b.end(), payload_size, fill);
    return b;
}

inline std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

#endif

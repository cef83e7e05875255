// The strict allocator lent to the plug-in: HOV_mem_alloc_lock and
// HOV_mem_free_lock.
//
// Each block sits inside a larger raw allocation:
//
//   raw ... [front guard][block: size bytes][back guard] ... end of raw
//
// The block starts at an address = offset (mod 64), 16 by default, so code
// that assumes more than the promised 16-byte alignment breaks here first.
// The back guard starts at the block's exact end, so a one-byte overrun is
// caught. New blocks are filled with a non-zero pattern (nobody may rely on
// cleared memory) and freed ones with another before they go back.
// Bookkeeping lives outside the raw allocation, where no overrun reaches it.
// On request, each free first counts which bytes of the block no longer hold
// the new-block pattern: what the block's user touched.
//
// Under valgrind or AddressSanitizer everything of the raw allocation but
// the block (guards and slack) is marked off-limits, so a read of it is
// reported where it happens, and a new block counts as not yet written. The
// host opens those bytes again only for its own guard checks and at free.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "host/host_internal.h"
#include "host/ktr32.h"
#include "host/memory_marks.h"

namespace {

constexpr uint32_t guard_bytes = 32;
constexpr unsigned char guard_fill = 0xFD;
constexpr unsigned char new_fill = 0xCD;
constexpr unsigned char freed_fill = 0xDD;

struct block_info {
    unsigned char *raw;
    size_t raw_size;
    uint32_t size;
    uint64_t serial;
};

struct allocator_state {
    std::mutex lock;
    std::map<uintptr_t, block_info> live;
    ktr_mem_stats stats{};
    uint64_t next_serial = 1;
    uint32_t alignment_offset = 16;
    uint32_t limit = KTR_MEM_DEFAULT_LIMIT;
    uint32_t refuse_at = 0;  // attempt number to refuse, 0 = none
    uint32_t attempts = 0;   // attempts since the refusal was armed
    bool census_on = false;
    bool census_taken = false;
    ktr_mem_census last_census{};
};

allocator_state &state() {
    static allocator_state s;
    return s;
}

// The raw allocation's bytes before and after the block.
void close_surroundings(uintptr_t address, const block_info &info) {
    unsigned char *block = reinterpret_cast<unsigned char *>(address);
    ktr::mark_no_access(info.raw, size_t(block - info.raw));
    ktr::mark_no_access(block + info.size, info.raw_size - size_t(block - info.raw) - info.size);
}
void open_surroundings(uintptr_t address, const block_info &info) {
    unsigned char *block = reinterpret_cast<unsigned char *>(address);
    ktr::mark_accessible(info.raw, size_t(block - info.raw));
    ktr::mark_accessible(block + info.size, info.raw_size - size_t(block - info.raw) - info.size);
}

// Whether both guards of a block are intact. The caller has opened them.
bool guards_intact(uintptr_t address, const block_info &info) {
    const unsigned char *block = reinterpret_cast<const unsigned char *>(address);
    for (uint32_t i = 0; i < guard_bytes; ++i) {
        if (block[-1 - static_cast<int32_t>(i)] != guard_fill) return false;
        if (block[info.size + i] != guard_fill) return false;
    }
    return true;
}

// Describes which guard is damaged, for the report. The caller has opened
// them.
const char *damage_of(uintptr_t address, const block_info &info) {
    const unsigned char *block = reinterpret_cast<const unsigned char *>(address);
    bool front = false, back = false;
    for (uint32_t i = 0; i < guard_bytes; ++i) {
        if (block[-1 - static_cast<int32_t>(i)] != guard_fill) front = true;
        if (block[info.size + i] != guard_fill) back = true;
    }
    if (front && back) return "before its start and past its end";
    return front ? "before its start" : "past its end";
}

// Checks the guards of a live block, which stay closed afterwards.
bool check_live_guards(uintptr_t address, const block_info &info, const char **damage) {
    open_surroundings(address, info);
    const bool intact = guards_intact(address, info);
    if (!intact) *damage = damage_of(address, info);
    close_surroundings(address, info);
    return intact;
}

// The bytes of a block that no longer hold the new-block pattern. Blocks
// may be hundreds of megabytes: eight bytes are compared at a time and only
// a group that differs is looked at byte by byte.
ktr_mem_census census_of(uintptr_t address, const block_info &info) {
    const unsigned char *block = reinterpret_cast<const unsigned char *>(address);
    uint64_t fill_word;
    std::memset(&fill_word, new_fill, sizeof fill_word);
    ktr_mem_census c{info.size, 0, 0};
    uint32_t i = 0;
    for (; info.size - i >= sizeof fill_word; i += sizeof fill_word) {
        uint64_t word;
        std::memcpy(&word, block + i, sizeof word);
        if (word == fill_word) continue;
        for (uint32_t k = i; k < i + sizeof fill_word; ++k) {
            if (block[k] == new_fill) continue;
            ++c.written_bytes;
            c.written_end = k + 1;
        }
    }
    for (; i < info.size; ++i) {
        if (block[i] == new_fill) continue;
        ++c.written_bytes;
        c.written_end = i + 1;
    }
    return c;
}

// Frees a block whose surroundings were opened; the whole raw allocation,
// block included (the plug-in may have poisoned parts of it), is opened
// before the host reads or rewrites it. The caller holds the lock.
void release(allocator_state &s, uintptr_t address, const block_info &info) {
    ktr::mark_accessible(info.raw, info.raw_size);
    if (s.census_on) {
        s.last_census = census_of(address, info);
        s.census_taken = true;
    }
    std::memset(reinterpret_cast<void *>(address), freed_fill, info.size);
    std::free(info.raw);
}

}  // namespace

namespace ktr {

uint64_t allocation_serial() {
    allocator_state &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.next_serial;
}

uint32_t reclaim_blocks_since(uint64_t serial, const char *owner) {
    allocator_state &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    uint32_t leaked = 0;
    for (auto it = s.live.begin(); it != s.live.end();) {
        if (it->second.serial < serial) {
            ++it;
            continue;
        }
        report("leak: %s still holds block %p of %u bytes (allocation #%llu)", owner,
               reinterpret_cast<void *>(it->first), it->second.size,
               static_cast<unsigned long long>(it->second.serial));
        open_surroundings(it->first, it->second);
        if (!guards_intact(it->first, it->second)) {
            ++s.stats.guard_faults;
            report("guard damaged %s of leaked block %p", damage_of(it->first, it->second),
                   reinterpret_cast<void *>(it->first));
        }
        s.stats.live_blocks -= 1;
        s.stats.live_bytes -= it->second.size;
        release(s, it->first, it->second);
        it = s.live.erase(it);
        ++leaked;
    }
    s.stats.leaked_blocks += leaked;
    return leaked;
}

}  // namespace ktr

extern "C" {

KTR_API void *TQ_CALL HOV_mem_alloc_lock(uint32_t size) {
    allocator_state &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    ++s.attempts;
    if (s.refuse_at != 0 && s.attempts == s.refuse_at) {
        s.refuse_at = 0;
        ++s.stats.refusals;
        return nullptr;
    }
    if (size > s.limit || size > SIZE_MAX - 2 * guard_bytes - 64) {
        ++s.stats.refusals;
        return nullptr;
    }
    // Room for the front guard, up to 63 bytes to reach the wanted residue,
    // the block and the back guard.
    size_t raw_size = static_cast<size_t>(size) + 2 * guard_bytes + 64;
    unsigned char *raw = static_cast<unsigned char *>(std::malloc(raw_size));
    if (raw == nullptr) {
        ++s.stats.refusals;
        return nullptr;
    }
    uintptr_t address = reinterpret_cast<uintptr_t>(raw) + guard_bytes;
    address += (s.alignment_offset - address % 64 + 64) % 64;
    unsigned char *block = reinterpret_cast<unsigned char *>(address);
    std::memset(block - guard_bytes, guard_fill, guard_bytes);
    std::memset(block, new_fill, size);
    std::memset(block + size, guard_fill, guard_bytes);

    s.live[address] = block_info{raw, raw_size, size, s.next_serial++};
    close_surroundings(address, s.live[address]);
    ktr::mark_uninitialised(block, size);
    ++s.stats.allocations;
    s.stats.live_blocks += 1;
    s.stats.live_bytes += size;
    if (s.stats.live_bytes > s.stats.peak_bytes) s.stats.peak_bytes = s.stats.live_bytes;
    return block;
}

KTR_API tq_word TQ_CALL HOV_mem_free_lock(void *block) {
    allocator_state &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    auto it = s.live.find(reinterpret_cast<uintptr_t>(block));
    if (it == s.live.end()) {
        ++s.stats.bad_frees;
        ktr::report("bad free: %p is not a live block of this host", block);
        return 0;
    }
    open_surroundings(it->first, it->second);
    if (!guards_intact(it->first, it->second)) {
        ++s.stats.guard_faults;
        ktr::report("guard damaged %s of block %p (%u bytes) at free",
                    damage_of(it->first, it->second), block, it->second.size);
    }
    s.stats.live_blocks -= 1;
    s.stats.live_bytes -= it->second.size;
    release(s, it->first, it->second);
    s.live.erase(it);
    return 1;
}

KTR_API void ktr_mem_get_stats(ktr_mem_stats *out) {
    allocator_state &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    *out = s.stats;
}

KTR_API void ktr_mem_reset_stats(void) {
    allocator_state &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    ktr_mem_stats fresh{};
    fresh.live_blocks = s.stats.live_blocks;
    fresh.live_bytes = s.stats.live_bytes;
    fresh.peak_bytes = s.stats.live_bytes;
    s.stats = fresh;
}

KTR_API void ktr_mem_refuse_nth(uint32_t n) {
    allocator_state &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.refuse_at = n;
    s.attempts = 0;
}

KTR_API int ktr_mem_set_alignment_offset(uint32_t offset) {
    if (offset % 16 != 0 || offset >= 64) return 0;
    allocator_state &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.alignment_offset = offset;
    return 1;
}

KTR_API void ktr_mem_set_limit(uint32_t max_bytes) {
    allocator_state &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.limit = max_bytes;
}

KTR_API uint32_t ktr_mem_check_guards(void) {
    allocator_state &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    uint32_t damaged = 0;
    for (const auto &[address, info] : s.live) {
        const char *damage = nullptr;
        if (check_live_guards(address, info, &damage)) continue;
        ++damaged;
        ktr::report("guard damaged %s of block %p (%u bytes)", damage,
                    reinterpret_cast<void *>(address), info.size);
    }
    s.stats.guard_faults += damaged;
    return damaged;
}

KTR_API void ktr_mem_set_census(int on) {
    allocator_state &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.census_on = on != 0;
    s.census_taken = false;
}

KTR_API int ktr_mem_last_census(ktr_mem_census *out) {
    allocator_state &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!s.census_taken) return 0;
    if (out != nullptr) *out = s.last_census;
    return 1;
}

KTR_API int ktr_mem_block_size(const void *block, uint32_t *size) {
    allocator_state &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    auto it = s.live.find(reinterpret_cast<uintptr_t>(block));
    if (it == s.live.end()) return 0;
    if (size != nullptr) *size = it->second.size;
    return 1;
}

}  // extern "C"

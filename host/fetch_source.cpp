// Fetch sources: the host's input behind the fetch callback, over a copy in
// memory or over a file read on demand, with switches that make it deliver
// short reads, fail from an offset on, deliver nothing now and then, or move
// as a host does when it seeks.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "host/host_internal.h"
#include "host/ktr32.h"

struct ktr_source {
    std::vector<unsigned char> memory;  // memory source: the bytes
    std::FILE *file = nullptr;          // file source: read on demand
    uint32_t size = 0;
    uint32_t offset = 0;
    uint32_t limit = 0;  // most bytes per call at or after limit_from, 0 = none
    uint32_t limit_from = 0;
    uint32_t fail_from = UINT32_MAX;
    uint32_t empty_every = 0;  // every k-th call delivers nothing, 0 = none
    uint32_t empty_count = 0;  // calls since the switch was set
    uint32_t calls = 0;
    uint32_t bad_positions = 0;
    bool at_end = false;
    std::vector<ktr_fetch_record> records;
};

namespace {

// Live sources, so the callback can tell a real user value from a damaged one.
std::mutex live_lock;
std::set<const ktr_source *> live;
uint32_t bad_users = 0;

ktr_source *registered(ktr_source *source) {
    std::lock_guard<std::mutex> hold(live_lock);
    live.insert(source);
    return source;
}

bool is_live(const ktr_source *source) {
    std::lock_guard<std::mutex> hold(live_lock);
    return live.count(source) != 0;
}

// Copies `n` bytes at the source's offset into `destination`; returns the
// bytes actually read (a file may have shrunk).
uint32_t read_bytes(ktr_source &s, void *destination, uint32_t n) {
    if (s.file == nullptr) {
        std::memcpy(destination, s.memory.data() + s.offset, n);
        return n;
    }
    if (std::fseek(s.file, static_cast<long>(s.offset), SEEK_SET) != 0) return 0;
    return static_cast<uint32_t>(std::fread(destination, 1, n, s.file));
}

uint32_t TQ_CALL fetch(tq_word user, void *destination, uint32_t count, int32_t position) {
    ktr_source *source = reinterpret_cast<ktr_source *>(user);
    if (!is_live(source)) {
        std::lock_guard<std::mutex> hold(live_lock);
        ++bad_users;
        ktr::report("fetch with user value %#llx, which is no live source",
                    static_cast<unsigned long long>(user));
        return 0;
    }
    ktr_source &s = *source;
    ++s.calls;
    uint32_t delivered = 0;
    if (position == TQ_FETCH_START) {
        s.offset = 0;
        s.at_end = false;
    }
    bool paused = false;
    if (s.empty_every != 0 && ++s.empty_count == s.empty_every) {
        s.empty_count = 0;
        paused = true;
    }
    if (position != TQ_FETCH_START && position != TQ_FETCH_CONTINUE) {
        ++s.bad_positions;
        ktr::report("fetch with position %d (only 0 and -1 are allowed)", position);
    } else if (paused) {
        // Nothing for now; the next call goes on from here.
    } else if (count != 0 && s.offset >= s.size) {
        s.at_end = true;
    } else if (count != 0 && s.offset < s.fail_from) {
        uint32_t n = count;
        if (n > s.size - s.offset) n = s.size - s.offset;
        if (n > s.fail_from - s.offset) n = s.fail_from - s.offset;
        if (s.limit != 0) {
            uint32_t before_limit = s.offset < s.limit_from ? s.limit_from - s.offset : 0;
            uint32_t allowed = before_limit + s.limit;
            if (allowed < before_limit) allowed = UINT32_MAX;  // wrapped
            if (n > allowed) n = allowed;
        }
        delivered = read_bytes(s, destination, n);
    }
    if (s.records.size() < KTR_FETCH_RECORDS_MAX)
        s.records.push_back(ktr_fetch_record{s.offset, count, position, delivered});
    s.offset += delivered;
    return delivered;
}

}  // namespace

extern "C" {

KTR_API ktr_source *ktr_source_from_memory(const void *data, uint32_t size) {
    ktr_source *source = new ktr_source;
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    if (size != 0) source->memory.assign(bytes, bytes + size);
    source->size = size;
    return registered(source);
}

KTR_API ktr_source *ktr_source_from_file(const char *path) {
    if (path == nullptr) return nullptr;
    std::FILE *file = std::fopen(path, "rb");
    if (file == nullptr) return nullptr;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    if (size < 0 || static_cast<unsigned long>(size) > UINT32_MAX) {
        std::fclose(file);
        return nullptr;
    }
    ktr_source *source = new ktr_source;
    source->file = file;
    source->size = static_cast<uint32_t>(size);
    return registered(source);
}

KTR_API void ktr_source_free(ktr_source *source) {
    if (source == nullptr) return;
    {
        std::lock_guard<std::mutex> hold(live_lock);
        live.erase(source);
    }
    if (source->file) std::fclose(source->file);
    delete source;
}

KTR_API void ktr_source_limit(ktr_source *source, uint32_t max_per_call, uint32_t from_offset) {
    source->limit = max_per_call;
    source->limit_from = from_offset;
}

KTR_API void ktr_source_fail_from(ktr_source *source, uint32_t offset) {
    source->fail_from = offset;
}

KTR_API void ktr_source_empty_every(ktr_source *source, uint32_t k) {
    source->empty_every = k;
    source->empty_count = 0;
}

KTR_API void ktr_source_move(ktr_source *source, uint32_t offset) {
    source->offset = offset;
    source->at_end = false;
}

KTR_API uint32_t ktr_source_offset(const ktr_source *source) { return source->offset; }
KTR_API uint32_t ktr_source_size(const ktr_source *source) { return source->size; }
KTR_API uint32_t ktr_source_calls(const ktr_source *source) { return source->calls; }
KTR_API int ktr_source_at_end(const ktr_source *source) { return source->at_end ? 1 : 0; }
KTR_API uint32_t ktr_source_bad_positions(const ktr_source *source) {
    return source->bad_positions;
}

KTR_API int ktr_source_call_record(const ktr_source *source, uint32_t index,
                                   ktr_fetch_record *out) {
    if (index >= source->records.size()) return 0;
    *out = source->records[index];
    return 1;
}

KTR_API tq_fetch_fn ktr_source_fetch(void) { return &fetch; }

KTR_API tq_word ktr_source_user(ktr_source *source) { return reinterpret_cast<tq_word>(source); }

KTR_API uint32_t ktr_fetch_bad_user_count(void) {
    std::lock_guard<std::mutex> hold(live_lock);
    return bad_users;
}

}  // extern "C"

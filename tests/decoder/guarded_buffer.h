// A buffer whose last readable byte sits right before an inaccessible page,
// so any read past its end faults at once.
#ifndef TARQA_TESTS_DECODER_GUARDED_BUFFER_H
#define TARQA_TESTS_DECODER_GUARDED_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

class guarded_buffer {
public:
    // Room for `capacity` bytes before the guard page.
    explicit guarded_buffer(size_t capacity) {
#if defined(_WIN32)
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        page_ = info.dwPageSize;
#else
        page_ = (size_t)sysconf(_SC_PAGESIZE);
#endif
        readable_ = (capacity + page_ - 1) / page_ * page_;
        if (readable_ == 0) readable_ = page_;
#if defined(_WIN32)
        base_ = static_cast<uint8_t *>(
            VirtualAlloc(nullptr, readable_ + page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old;
        VirtualProtect(base_ + readable_, page_, PAGE_NOACCESS, &old);
#else
        void *p = mmap(nullptr, readable_ + page_, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
        if (base_) mprotect(base_ + readable_, page_, PROT_NONE);
#endif
    }
    ~guarded_buffer() {
#if defined(_WIN32)
        if (base_) VirtualFree(base_, 0, MEM_RELEASE);
#else
        if (base_) munmap(base_, readable_ + page_);
#endif
    }
    guarded_buffer(const guarded_buffer &) = delete;
    guarded_buffer &operator=(const guarded_buffer &) = delete;

    bool ok() const { return base_ != nullptr; }
    // The first byte that faults.
    uint8_t *end() const { return base_ + readable_; }
    // Copies `bytes` so that they end right at the guard page; returns the
    // copy's start.
    const uint8_t *place_at_end(const uint8_t *bytes, size_t count) {
        uint8_t *start = end() - count;
        if (count) std::memcpy(start, bytes, count);
        return start;
    }
    const uint8_t *place_at_end(const std::vector<uint8_t> &bytes) {
        return place_at_end(bytes.data(), bytes.size());
    }

private:
    size_t page_ = 0;
    size_t readable_ = 0;
    uint8_t *base_ = nullptr;
};

#endif

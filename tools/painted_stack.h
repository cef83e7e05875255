// Running a function on a stack of our own that is painted with a pattern
// beforehand, and reporting how deep the function reached into it.
//
// The depth is counted from the stack pointer at the call instruction down to
// the deepest byte that no longer holds the pattern, so it covers the called
// function, everything it calls (callbacks included) and a few bytes of the
// small trampoline that makes the call. Stack the function reserves but never
// writes does not show.
#ifndef TARQA_TOOLS_PAINTED_STACK_H
#define TARQA_TOOLS_PAINTED_STACK_H

#include <cstddef>
#include <cstdint>
#include <vector>

class painted_stack {
public:
    // A stack of `bytes` bytes (rounded up to 16).
    explicit painted_stack(size_t bytes);

    // Paints the whole stack, runs fn(context) on it and returns the bytes it
    // used. A result equal to capacity() means the function may have run past
    // the bottom; the caller should treat that as a failed measurement.
    size_t run(void (*fn)(void *), void *context);

    size_t capacity() const { return bytes_; }

private:
    std::vector<uint64_t> storage_;
    size_t bytes_;
};

#endif

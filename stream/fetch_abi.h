// The fetch callback an open stream reads its input through, and the
// calling convention it keeps.
//
// The stream record holds the callback and its first argument at fixed
// offsets, and on i686 Windows the callback is called with the standard
// Windows calling convention (stdcall, every argument a 32-bit stack slot).
// A caller whose own input function has another convention passes a
// function of this type that calls it, with the user value leading to what
// that function needs. On Linux x86-64 the native calling convention stands
// in and every word travels in a pointer-sized slot.
#ifndef TARQA_STREAM_FETCH_ABI_H
#define TARQA_STREAM_FETCH_ABI_H

#include <stdint.h>

#if defined(_WIN32) && defined(__i386__)
#define TQ_CALL __attribute__((stdcall))
#define TQ_TARGET_WIN32 1
#else
#define TQ_CALL
#define TQ_TARGET_WIN32 0
#endif

// One slot of the host interface: 32 bits on i686, pointer-sized elsewhere.
typedef uintptr_t tq_word;

// Fetch callback: the input function handed to stream open.
//
//   fetch(user, destination, count, position) -> bytes written, 0..count
//
// position 0 reads from the first byte of the input; position -1 continues
// right after the bytes of the previous call. No other position is passed.
// A result below count is a short read: the input may have ended, or the
// caller simply delivered less this time. 0 is the end of the input. The
// stream never relies on a short read meaning the end, except where it says
// so.
typedef uint32_t(TQ_CALL *tq_fetch_fn)(tq_word user, void *destination, uint32_t count,
                                       int32_t position);

#define TQ_FETCH_START ((int32_t)0)
#define TQ_FETCH_CONTINUE ((int32_t)-1)

#endif

// How a 32-bit word of the host interface travels on each target.
//
// The host calls the plug-in, and the plug-in calls the host, with the
// standard Windows calling convention and 32-bit words. On i686 Windows that
// is stdcall with every argument a 32-bit stack slot. On Linux x86-64 the
// native calling convention stands in for it and every word travels in a
// pointer-sized slot:
//
//   - addresses (names, functions, buffers, the stream handle) and the host's
//     user value handed to stream open use the whole slot;
//   - sizes, positions, counts and property values are 32-bit quantities and
//     keep unsigned 32-bit arithmetic, so both targets wrap and overflow alike;
//   - value types are zero-extended 32-bit patterns, property tokens are
//     sign-extended;
//   - a 32-bit float sits in the low 32 bits of a slot, upper bits zero.
//
// Nothing outside this header and stream/fetch_abi.h needs to know which
// target it is built for.
#ifndef TARQA_SHELL_HOST_ABI_H
#define TARQA_SHELL_HOST_ABI_H

#include <stdint.h>
#include <string.h>

// TQ_CALL, tq_word and the fetch callback, which the stream keeps.
#include "stream/fetch_abi.h"

// Widen a 32-bit pattern into a slot: value types and unsigned values.
static inline tq_word tq_word_from_u32(uint32_t v) { return (tq_word)v; }
// Widen a signed token into a slot (sign-extended).
static inline tq_word tq_word_from_token(int32_t t) { return (tq_word)(intptr_t)t; }
// The 32-bit value a slot carries.
static inline uint32_t tq_word_to_u32(tq_word w) { return (uint32_t)w; }
// A 32-bit float in a slot: its bit pattern in the low 32 bits.
static inline tq_word tq_word_from_float(float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    return (tq_word)bits;
}
static inline float tq_word_to_float(tq_word w) {
    uint32_t bits = (uint32_t)w;
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

// The calling thread's stack. A decode keeps its 64 KiB scratch area on the
// stack of the thread that calls UXA_stream_process, so every call into the
// plug-in needs TQ_STACK_NEEDED_BYTES of that thread's stack below the
// caller's stack pointer. The most any call uses, over every channel count,
// frame length and conversion form, is 66,716 bytes on x86-64 and 66,480 on
// i686 (optimised builds, the stand-in host's fetch callback and allocator
// included; tools/stack_depth_bench measures it); the figure leaves at least
// 15,000 bytes above that for the host's own callbacks and for compiler
// differences. Calls other than process need 4 KiB at most.
//
// The thread needs this much on top of what the platform itself keeps in a
// thread's stack: glibc counts the thread's TLS, its descriptor and the guard
// page against the size given to pthread_attr_setstacksize; Windows keeps a
// guard area at the bottom of the reservation, CreateThread takes its size as
// the committed size unless given STACK_SIZE_PARAM_IS_A_RESERVATION, and
// reservations are rounded up to 64 KiB.
#define TQ_STACK_NEEDED_BYTES (80u * 1024u)

// Interface entry: the four-slot record the broker reads.
typedef struct interface_entry {
    tq_word kind;        // INTERFACE_ENTRY_FUNCTION or INTERFACE_ENTRY_PROPERTY
    const char *name;    // NUL-terminated, lives as long as the plug-in
    tq_word target;      // function address, or property token (sign-extended)
    tq_word value_type;  // 0 for functions; property format code otherwise
} interface_entry;

#define INTERFACE_ENTRY_FUNCTION 0u
#define INTERFACE_ENTRY_PROPERTY 1u

// Property value types: format code in the low bits, top bit set on every
// report-only property.
#define PROPERTY_TYPE_TEXT 7u
#define PROPERTY_TYPE_VERSION 3u
#define PROPERTY_TYPE_UNSIGNED 2u
#define PROPERTY_TYPE_PERCENT 5u
#define PROPERTY_TYPE_REPORT_ONLY 0x80000000u

#ifdef __cplusplus
extern "C" {
#endif

// The five functions the host lends the plug-in (imported from the host
// library by their plain names).
//
// ZEB_register_interface: adds `count` entries to interface `name` of
// `provider`. The entry array need live only during the call.
// ZEB_unregister_interface(provider, 0, 0, 0): removes all the provider
// registered.
// HOV_mem_alloc_lock: a block of at least `size` bytes aligned to 16, or 0.
// HOV_mem_free_lock: returns a block.
// KTRDisableThreadLibraryCalls: no thread notifications for `module`.
tq_word TQ_CALL ZEB_register_interface(tq_word provider, const char *name, uint32_t count,
                                       const interface_entry *entries);
tq_word TQ_CALL ZEB_unregister_interface(tq_word provider, const char *name, uint32_t count,
                                         const interface_entry *entries);
void *TQ_CALL HOV_mem_alloc_lock(uint32_t size);
tq_word TQ_CALL HOV_mem_free_lock(void *block);
tq_word TQ_CALL KTRDisableThreadLibraryCalls(void *module);

// The plug-in's functions as the host sees them. The stream handle is an
// address (the stream record). `value_out` points to a slot and `new_value`
// to a 32-bit value; the host may pass either at any address, aligned or not,
// so the plug-in copies through them byte-wise and never dereferences them as
// typed pointers.
typedef uint32_t(TQ_CALL *zeb_main_fn)(tq_word provider, uint32_t flag);
typedef uint32_t(TQ_CALL *provider_property_fn)(int32_t token, void *value_out,
                                                const void *new_value, void *extra_out);
typedef uint32_t(TQ_CALL *uxa_startup_fn)(void);
typedef const char *(TQ_CALL *uxa_error_fn)(void);
typedef uint32_t(TQ_CALL *uxa_shutdown_fn)(void);
typedef void *(TQ_CALL *uxa_stream_open_fn)(tq_word user, tq_fetch_fn fetch, tq_word unused);
typedef uint32_t(TQ_CALL *uxa_stream_process_fn)(void *stream, void *destination, uint32_t count);
typedef uint32_t(TQ_CALL *uxa_stream_property_fn)(void *stream, int32_t token, void *value_out,
                                                  const void *new_value, void *extra_out);
typedef uint32_t(TQ_CALL *uxa_stream_seek_fn)(void *stream, uint32_t position);
typedef uint32_t(TQ_CALL *uxa_stream_close_fn)(void *stream);

#ifdef __cplusplus
}
#endif

#endif

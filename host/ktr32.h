// The stand-in host library: loads a plug-in module, brokers its interfaces,
// lends it a strict allocator and feeds its streams from files or memory.
//
// Tests and the tarqa command drive the plug-in only through this API. It is
// a plain C interface (no C++ types cross it) because on Windows the host is
// its own DLL with its own copy of the runtime.
#ifndef TARQA_HOST_KTR32_H
#define TARQA_HOST_KTR32_H

#include <stddef.h>
#include <stdint.h>

#include "shell/host_abi.h"

#if defined(_WIN32)
#if defined(KTR32_BUILDING)
#define KTR_API __declspec(dllexport)
#else
#define KTR_API __declspec(dllimport)
#endif
#else
#define KTR_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// ---- Plug-in loading ------------------------------------------------------

typedef struct ktr_plugin ktr_plugin;

// Loads the module at `path`, then calls ZEB_Main(provider, 1). Returns 0 and
// sets ktr_last_error() when the module cannot be loaded or has no ZEB_Main.
KTR_API ktr_plugin *ktr_load_plugin(const char *path);
// Calls ZEB_Main(provider, 0), unloads the module and reports (to stderr and
// in the leak count) every allocator block allocated since the load that is
// still live; the host then takes those blocks back. Entries the plug-in left
// registered are reported and dropped too. Returns the number of blocks leaked.
KTR_API uint32_t ktr_unload_plugin(ktr_plugin *plugin);
// The provider handle the plug-in was given.
KTR_API tq_word ktr_plugin_provider(const ktr_plugin *plugin);
// The module handle of the loaded plug-in (dlopen handle, or HMODULE).
KTR_API void *ktr_plugin_module(const ktr_plugin *plugin);
// What ZEB_Main returned when the loader called it with flag 1.
KTR_API uint32_t ktr_plugin_load_result(const ktr_plugin *plugin);
// Calls the plug-in's ZEB_Main(provider, flag) again and returns its result.
KTR_API uint32_t ktr_plugin_call_main(ktr_plugin *plugin, uint32_t flag);
// The path of the plug-in module that sits beside the running executable.
KTR_API const char *ktr_default_plugin_path(void);
// Text of the last loader failure.
KTR_API const char *ktr_last_error(void);

// ---- Interface broker -----------------------------------------------------

#define KTR_NAME_MAX 128u

// One entry as the broker copied it at registration.
// Names longer than KTR_NAME_MAX - 1 are cut and flagged.
typedef struct ktr_entry {
    tq_word kind;  // the whole slot, so a sign-extended pattern shows
    char name[KTR_NAME_MAX];
    uint32_t name_was_null;
    uint32_t name_was_cut;
    tq_word target;      // function address, or the sign-extended token
    tq_word value_type;  // the whole slot, as for kind
} ktr_entry;

// One ZEB_register_interface or ZEB_unregister_interface call, as recorded.
typedef struct ktr_call {
    uint32_t is_unregister;
    tq_word provider;
    uint32_t name_was_null;
    char interface_name[KTR_NAME_MAX];
    uint32_t name_was_cut;
    uint32_t count;
    uint32_t entries_were_null;
    uint32_t first_entry;  // index of its first entry in ktr_broker_entry
    uint32_t copied;       // entries copied (count, unless entries were null or
                           // count exceeded KTR_ENTRIES_MAX)
} ktr_call;

// The most entries the broker copies from one call.
#define KTR_ENTRIES_MAX 4096u

// Calls recorded since the last ktr_broker_reset, in order.
KTR_API uint32_t ktr_broker_call_count(void);
KTR_API int ktr_broker_call(uint32_t index, ktr_call *out);
// Every entry copied by the recorded register calls, in order.
KTR_API uint32_t ktr_broker_entry_count(void);
KTR_API int ktr_broker_entry(uint32_t index, ktr_entry *out);
// Forgets the recorded calls (registrations stay).
KTR_API void ktr_broker_reset_log(void);
// Lookup among what `provider` has registered now under `interface_name`.
KTR_API void *ktr_find_function(tq_word provider, const char *interface_name, const char *name);
KTR_API int ktr_find_property(tq_word provider, const char *interface_name, const char *name,
                              int32_t *token, uint32_t *value_type);
// Entries `provider` has registered now, over all its interfaces, in the
// order they were registered.
KTR_API uint32_t ktr_registered_count(tq_word provider);
KTR_API int ktr_registered_entry(tq_word provider, uint32_t index,
                                 char interface_name[KTR_NAME_MAX], ktr_entry *out);

// ---- Allocator ------------------------------------------------------------

typedef struct ktr_mem_stats {
    uint32_t live_blocks;
    uint32_t live_bytes;
    uint32_t peak_bytes;
    uint32_t allocations;    // successful allocations since the last reset
    uint32_t refusals;       // allocations refused on purpose
    uint32_t guard_faults;   // damaged guards seen at free or by a check
    uint32_t bad_frees;      // frees of blocks the host did not hand out (null,
                             // foreign, already freed)
    uint32_t leaked_blocks;  // blocks reported as leaked at plug-in unload
} ktr_mem_stats;

KTR_API void ktr_mem_get_stats(ktr_mem_stats *out);
// Clears the counters (not the live blocks).
KTR_API void ktr_mem_reset_stats(void);
// Refuse the Nth allocation from now on (1 = the next one); 0 refuses none.
// Only that one is refused; later ones are served again.
KTR_API void ktr_mem_refuse_nth(uint32_t n);
// Blocks start at an address = `offset` (mod 64); offset must be a multiple
// of 16 below 64. Default 16, so code assuming 64-byte alignment fails.
// Returns 0 (and changes nothing) for any other offset.
KTR_API int ktr_mem_set_alignment_offset(uint32_t offset);
// Requests above `max_bytes` are refused, as a 32-bit host without that much
// room would. Default KTR_MEM_DEFAULT_LIMIT.
#define KTR_MEM_DEFAULT_LIMIT 0x40000000u
KTR_API void ktr_mem_set_limit(uint32_t max_bytes);
// Whether `block` is a live block and, if so, its requested size.
KTR_API int ktr_mem_block_size(const void *block, uint32_t *size);
// Checks the guards of every live block; returns the number damaged.
KTR_API uint32_t ktr_mem_check_guards(void);
// What a plug-in wrote into a block, found by comparing the block with the
// fill pattern of a new one just before the host rewrites it at free: the
// bytes that no longer hold the pattern and the offset just past the last of
// them (0 when none changed). A byte written with the pattern's own value
// goes unseen.
typedef struct ktr_mem_census {
    uint32_t size;           // the block's requested size
    uint32_t written_bytes;  // bytes that differ from the fill of a new block
    uint32_t written_end;    // end of the last of them
} ktr_mem_census;
// While on, every free (a leaked block taken back at unload included) takes
// the census of its block; it reads the whole block, so it is off by default.
// Switching it on or off forgets the last census.
KTR_API void ktr_mem_set_census(int on);
// The census of the last block freed while it was on; 0 if there is none.
KTR_API int ktr_mem_last_census(ktr_mem_census *out);
// Turns the host's stderr reports (damaged guards, bad frees, leaks, entries
// left registered, bad fetch arguments) on or off. The counters count anyway.
KTR_API void ktr_mem_set_quiet(int quiet);

// ---- Thread switch --------------------------------------------------------

// Calls of KTRDisableThreadLibraryCalls so far, and the module of the last.
KTR_API uint32_t ktr_disable_thread_calls_count(void);
KTR_API void *ktr_disable_thread_calls_module(void);

// ---- Fetch sources --------------------------------------------------------

typedef struct ktr_source ktr_source;

// A source over a copy of `size` bytes.
KTR_API ktr_source *ktr_source_from_memory(const void *data, uint32_t size);
// A source reading the file at `path` (read on demand). 0 if it cannot be opened.
KTR_API ktr_source *ktr_source_from_file(const char *path);
KTR_API void ktr_source_free(ktr_source *source);
// From input offset `from_offset` on, deliver at most `max_per_call` bytes
// per call (0 = no limit). A call that starts before `from_offset` delivers
// the bytes up to it in full and at most `max_per_call` beyond it.
KTR_API void ktr_source_limit(ktr_source *source, uint32_t max_per_call, uint32_t from_offset);
// From input offset `offset` on, every call delivers 0 bytes (UINT32_MAX = never).
// A call that starts before it stops short at it.
KTR_API void ktr_source_fail_from(ktr_source *source, uint32_t offset);
// From the next call on, every `k`-th call (calls k, 2k, 3k, ... counted from
// here) delivers nothing and leaves the offset where it is, as a pipe, a
// network or a slow device may have nothing for a moment; 0 turns it off.
// Such a call does not count as reaching the end.
KTR_API void ktr_source_empty_every(ktr_source *source, uint32_t k);
// The host moves the input to `offset`, as it does when it seeks.
KTR_API void ktr_source_move(ktr_source *source, uint32_t offset);
// Current offset, total size, calls made, and whether the end was reached
// (a call found no byte left to deliver).
KTR_API uint32_t ktr_source_offset(const ktr_source *source);
KTR_API uint32_t ktr_source_size(const ktr_source *source);
KTR_API uint32_t ktr_source_calls(const ktr_source *source);
KTR_API int ktr_source_at_end(const ktr_source *source);
// Calls with a position other than 0 and -1 (they deliver nothing).
KTR_API uint32_t ktr_source_bad_positions(const ktr_source *source);

// One fetch call as the source saw it.
typedef struct ktr_fetch_record {
    uint32_t offset;     // where the call read from (after position 0 reset it)
    uint32_t count;      // bytes asked for
    int32_t position;    // position argument
    uint32_t delivered;  // bytes written
} ktr_fetch_record;
#define KTR_FETCH_RECORDS_MAX 1048576u
// The first KTR_FETCH_RECORDS_MAX calls are kept; index < ktr_source_calls.
KTR_API int ktr_source_call_record(const ktr_source *source, uint32_t index, ktr_fetch_record *out);

// The callback and user value to hand to UXA_stream_open. The callback checks
// the user value: one that is not a live source is reported to stderr and
// counted, and the call delivers nothing.
KTR_API tq_fetch_fn ktr_source_fetch(void);
KTR_API tq_word ktr_source_user(ktr_source *source);
KTR_API uint32_t ktr_fetch_bad_user_count(void);

#ifdef __cplusplus
}
#endif

#endif

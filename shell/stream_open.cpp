// UXA_stream_open: the stream core reads the header and works out the one
// allocation the stream will ever use, the host's allocator provides it, and
// the core sets the stream up in it. The stream handle is the stream record
// at the allocation's start.
#include "shell/error_text.h"
#include "shell/plugin_api.h"
#include "stream/stream_open.h"

extern "C" void *TQ_CALL UXA_stream_open(tq_word user, tq_fetch_fn fetch, tq_word unused) {
    (void)unused;
    stream_open_plan plan;
    if (!stream_open_measure(fetch, user, &plan)) return 0;

    // The host's blocks are aligned to 16 (STREAM_BLOCK_ALIGN).
    void *block = HOV_mem_alloc_lock(plan.layout.total_bytes);
    if (!block) {
        error_text_set_out_of_memory();
        return 0;
    }
    stream_record *s = stream_open_init(block, &plan, fetch, user);
    if (!s) HOV_mem_free_lock(block);
    return s;
}

// What a library handle keeps beside its stream: the input it reads, the
// allocator that made its one block, and where reading stands. It lies in
// the same block as the stream, right behind the stream's parts (their end,
// layout.total_bytes, is a multiple of 64 and the stream core writes nothing
// past it), and its address is both the handle and the user value the
// stream's fetch callback receives.
#ifndef TARQA_LIB_LIB_STATE_H
#define TARQA_LIB_LIB_STATE_H

#include <stdint.h>
#include <stdio.h>

#include "lib/include/tarqa/tarqa.h"
#include "stream/stream_open.h"

enum lib_source_kind { LIB_SOURCE_MEMORY, LIB_SOURCE_CALLBACKS, LIB_SOURCE_PATH };

struct lib_input {
    lib_source_kind kind;
    // Memory: the caller's bytes.
    const uint8_t *data;
    uint64_t data_size;
    // Callbacks (a path's file goes through callbacks of the library's own
    // on `file`).
    void *user;
    tarqa_callbacks callbacks;
    FILE *file;
    // Where the input stood at open: seek offsets are counted from there.
    int64_t base;
    // Bytes delivered to the stream since the start of the input.
    uint64_t offset;
    // The read callback reported the end (or an error) at the last read.
    int failed;
};

struct tarqa_file {
    stream_record *stream;  // null once a seek could not set it up again
    void *block;            // the stream's part of the allocation
    void *allocation;       // what the allocator returned
    tarqa_allocator allocator;
    stream_open_plan plan;  // kept to set the stream up again at a seek
    lib_input input;
    uint32_t block_frames;  // frames each block delivers
    uint32_t frame_bytes;   // bytes of one interleaved 16-bit frame
    uint64_t length;        // frames the file delivers at most
    uint64_t position;      // the frame the next read delivers first
    uint64_t core_frames;   // frames the stream has delivered since open or a seek
    int at_end;             // reading has ended
    int loss_pending;       // a loss to return from the next read
    int have_loss;
    tarqa_loss loss;
    int last_error;
    // Whether `position` counts from the file's first block. A loss whose
    // resumption block the headers do not tell leaves the position counting
    // the frames delivered instead, until the next seek.
    int anchored;
    // Where the position goes when the pending loss is returned: the first
    // frame of the block where decoding picked up again.
    uint64_t resume_position;
    // Blocks in the file, -1 until a walk or a read has reached its end.
    int64_t block_count;
    // Block starts (block_starts.h): the first block of each seek-table
    // stretch, seek_entry_count values behind this record, the stretches
    // recorded so far, and the furthest block the walk has reached.
    uint32_t *stretch_first_block;
    uint32_t stretches_seen;
    uint64_t walk_block;
    uint64_t walk_offset;
    // The walk found the end of the input at walk_offset.
    int walk_ended;
};

#endif

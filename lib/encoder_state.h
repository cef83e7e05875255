// What an encoder handle keeps: the encoder core's session, the allocator
// everything comes from, and the output the container goes to with the
// place its blocks wait in until the head is known (right behind a reserved
// head, in a temporary file, or in the memory output itself).
#ifndef TARQA_LIB_ENCODER_STATE_H
#define TARQA_LIB_ENCODER_STATE_H

#include <stdint.h>
#include <stdio.h>

#include "encoder/encoder_session.h"
#include "lib/include/tarqa/tarqa.h"

enum lib_output_kind { LIB_OUTPUT_MEMORY, LIB_OUTPUT_CALLBACKS, LIB_OUTPUT_PATH };

struct tarqa_encoder {
    tarqa_allocator allocator;
    encoder_allocator core_allocator;  // the same allocator, aligned for the core
    encoder_session *session;
    uint32_t channels;
    uint32_t sample_rate;

    lib_output_kind kind;
    // Callbacks, or for a path the library's own over `file`.
    void *user;
    tarqa_write_callbacks callbacks;
    FILE *file;
    void *path_name;  // a path output's name, to remove it when not finished

    // The memory output: the blocks as they come, the head put in front at
    // finish.
    uint8_t *memory;
    size_t memory_size;
    size_t memory_capacity;

    // A reserved head: the seek table has room for this many blocks and the
    // blocks follow it directly; 0 when nothing is reserved.
    uint32_t reserved_blocks;
    // Otherwise (callbacks or path): the blocks held until finish.
    FILE *held;

    uint64_t block_bytes;  // bytes of the blocks written so far
    uint64_t file_size;    // bytes of the finished container
    int output_error;      // why the last output write failed (a TARQA_ERR_*)
    int finished;
    int failed;
    int last_error;
    encoder_summary summary;
};

#endif

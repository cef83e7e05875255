// The library's inputs seen by the stream core: one fetch function of the
// core's type (the core's calling convention) that reads from memory, from
// the caller's callbacks (the C calling convention) or from a file.
#ifndef TARQA_LIB_LIB_INPUT_H
#define TARQA_LIB_LIB_INPUT_H

#include <stdint.h>

#include "lib/lib_state.h"
#include "stream/fetch_abi.h"

// The fetch function every library handle gives the stream core; its user
// value is the address of the handle's lib_input.
uint32_t TQ_CALL lib_fetch(tq_word user, void *destination, uint32_t count, int32_t position);

// Moves the input to `offset` bytes from its start. Returns 0, or
// TARQA_ERR_NOT_SEEKABLE / TARQA_ERR_SEEK_FAILED.
int lib_input_seek(lib_input *in, uint64_t offset);

// Whether lib_input_seek can work.
int lib_input_seekable(const lib_input *in);

// Callbacks over a C library FILE, the user value being the FILE.
extern const tarqa_callbacks lib_file_callbacks;

#endif

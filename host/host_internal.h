// What the host library's parts ask of one another. Not exported.
#ifndef TARQA_HOST_HOST_INTERNAL_H
#define TARQA_HOST_HOST_INTERNAL_H

#include <stdint.h>

#include "shell/host_abi.h"

namespace ktr {

// Whether reports to stderr are wanted (ktr_mem_set_quiet).
bool reports_wanted();
// Writes one "ktr32: ..." line to stderr unless reports are off.
void report(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Allocator: a serial that grows with every allocation, so a plug-in's
// blocks can be told from those allocated before it was loaded.
uint64_t allocation_serial();
// Reports every live block allocated at or after `serial`, takes them back
// and returns how many there were.
uint32_t reclaim_blocks_since(uint64_t serial, const char *owner);

// Broker: drops whatever `provider` still has registered; returns the
// number of entries dropped.
uint32_t forget_provider(tq_word provider);

}  // namespace ktr

#endif

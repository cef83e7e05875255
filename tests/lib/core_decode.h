// The stream core's own linear decode of a whole file, through its open and
// process calls with no library in between: what the library's reads are
// compared with.
#ifndef TARQA_TESTS_LIB_CORE_DECODE_H
#define TARQA_TESTS_LIB_CORE_DECODE_H

#include <cstdint>
#include <vector>

// Every frame the stream core decodes from `file`, whole blocks, until the
// input has ended.
std::vector<int16_t> core_decode(const std::vector<uint8_t> &file);

#endif

// How decode and verify name what was lost of an input: where the library
// lost its way (block and byte offset), how many frames went with it, and
// frame counts as seconds.
#ifndef TARQA_CLI_LOSS_TEXT_H
#define TARQA_CLI_LOSS_TEXT_H

#include <cstdint>
#include <string>

#include "lib/include/tarqa/tarqa.h"

// "lost at block K, byte offset O", with "(F frames)" where the library
// knows how many frames went.
std::string loss_text(const tarqa_loss &loss);

// `frames` at `rate` as "S.mmm s", cut to the millisecond.
std::string seconds_text(uint64_t frames, uint32_t rate);

#endif

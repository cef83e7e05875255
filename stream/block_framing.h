// Whether the unread bytes at the read position form a block that can be
// decoded now.
#ifndef TARQA_STREAM_BLOCK_FRAMING_H
#define TARQA_STREAM_BLOCK_FRAMING_H

#include "stream/stream_record.h"

enum block_framing {
    BLOCK_READY,  // a whole block is buffered and may be decoded
    BLOCK_WAIT,   // more input is needed before it can be judged
    BLOCK_LOST,   // no block here: the framing must be found again
};

// Called right after buffer_block has reported unread bytes. A block is
// ready when it starts with the sync word and either the sync word behind
// it is buffered and right, or nothing is buffered behind it, or only one
// byte of that word is buffered and the last fetch delivered nothing.
// Unread bytes that can never become a whole block (the input has ended, or
// the block is larger than the buffer will ever hold at the read position)
// count as lost framing, like a wrong sync word; while the input has only
// paused, an incomplete block waits.
block_framing frame_block(const stream_record *s);

#endif

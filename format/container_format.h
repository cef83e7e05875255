// The container's fixed facts: its magic, the sizes of its header and of a
// block header, the block sync word and the limits on channels and blocks.
//
// A container is a 24-byte header, a seek table of seek_entry_count 16-bit
// entries and the blocks, each a 4-byte block header (sync word, payload
// size) and its payload. Every multi-byte field is little-endian.
#ifndef TARQA_FORMAT_CONTAINER_FORMAT_H
#define TARQA_FORMAT_CONTAINER_FORMAT_H

#define CONTAINER_MAGIC 0x42434631u  // the bytes "1FCB"
#define CONTAINER_HEADER_BYTES 24u
#define SEEK_ENTRY_BYTES 2u
#define BLOCK_SYNC_WORD 0x9999u
#define BLOCK_HEADER_BYTES 4u
// The largest payload the 16-bit size field gives, and so the largest block
// a file can hold: its header and a payload of that size.
#define BLOCK_PAYLOAD_LARGEST 0xFFFFu
#define BLOCK_LARGEST_POSSIBLE (BLOCK_HEADER_BYTES + BLOCK_PAYLOAD_LARGEST)
// Channels are coded in groups of two, the last alone when the count is odd.
#define CONTAINER_MAX_CHANNELS 8u
#define CONTAINER_MAX_GROUPS 4u

#endif

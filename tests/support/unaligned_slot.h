// A host may hand the plug-in its value slot at any address. These helpers
// call a property function with the slot at every byte offset 0 to 7 of a
// buffer and check that each call stores the same word as into an aligned
// slot, and touches no byte around it.
#ifndef TARQA_TESTS_SUPPORT_UNALIGNED_SLOT_H
#define TARQA_TESTS_SUPPORT_UNALIGNED_SLOT_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "shell/host_abi.h"

constexpr size_t slot_offsets = 8;

// `ask(void *value_out)` makes one property call and returns its result.
template <typename Ask>
void expect_same_word_at_every_offset(Ask ask) {
    tq_word aligned = static_cast<tq_word>(0x5A5A5A5Au);
    ASSERT_EQ(1u, ask(&aligned));
    constexpr unsigned char fill = 0xEE;
    for (size_t offset = 0; offset < slot_offsets; ++offset) {
        SCOPED_TRACE("slot at offset " + std::to_string(offset));
        alignas(16) unsigned char buffer[16 + slot_offsets + sizeof(tq_word)];
        std::memset(buffer, fill, sizeof buffer);
        unsigned char *slot = buffer + 16 + offset;
        EXPECT_EQ(1u, ask(slot));
        tq_word stored;
        std::memcpy(&stored, slot, sizeof stored);
        EXPECT_EQ(aligned, stored);
        for (size_t i = 0; i < sizeof buffer; ++i) {
            const bool in_slot = i >= 16 + offset && i < 16 + offset + sizeof(tq_word);
            if (!in_slot) {
                EXPECT_EQ(fill, buffer[i]) << "byte " << i << " around the slot";
            }
        }
    }
}

#endif

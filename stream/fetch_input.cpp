// Every fetch the block reader makes, and the count of empty fetches in a
// row that tells a pause of the host's input from its end.
#include "stream/block_reader.h"

uint32_t fetch_input(stream_record *s, uint8_t *destination, uint32_t count) {
    uint32_t got = s->fetch(s->user_value, destination, count, TQ_FETCH_CONTINUE);
    // A callback that claims more than it was asked for is held to the room
    // it had.
    if (got > count) got = count;
    if (got != 0) {
        s->input_ended = 0;
    } else if (s->input_ended != UINT32_MAX) {
        ++s->input_ended;
    }
    return got;
}

int input_has_ended(const stream_record *s) { return s->input_ended >= INPUT_END_EMPTY_FETCHES; }

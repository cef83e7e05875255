/*
 * Serves fetch requests from an open stdio file: a start request rewinds first, other positions
 * read on from the current place, and a missing file or failed seek yields 0 bytes.
 */
#include "cli/file_fetch.h"

#include "cli/native_file.h"

namespace {

uint32_t TQ_CALL fetch_from_file(tq_word user, void *destination, uint32_t count,
                                 int32_t position) {
    file_fetch_source *source = reinterpret_cast<file_fetch_source *>(user);
    if (source == nullptr || source->file == nullptr) return 0;
    if (position == TQ_FETCH_START && !seek_file(source->file, 0)) return 0;
    return uint32_t(std::fread(destination, 1, count, source->file));
}

}  // namespace

tq_fetch_fn file_fetch_function() { return fetch_from_file; }

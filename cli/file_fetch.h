// A fetch callback over an open file, so that the plug-in reads only what it
// asks for instead of a copy of the whole input.
#ifndef TARQA_CLI_FILE_FETCH_H
#define TARQA_CLI_FILE_FETCH_H

#include <cstdio>

#include "host/ktr32.h"

struct file_fetch_source {
    std::FILE *file = nullptr;
};

// The callback; its user value is a file_fetch_source *.
tq_fetch_fn file_fetch_function();

inline tq_word file_fetch_user(file_fetch_source &source) {
    return reinterpret_cast<tq_word>(&source);
}

#endif

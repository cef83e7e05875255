// A harness's own checks: a broken expectation is a finding, reported with
// its place and ended with an abort so the fuzzer keeps the input.
#ifndef TARQA_FUZZ_FUZZ_CHECK_H
#define TARQA_FUZZ_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

#endif

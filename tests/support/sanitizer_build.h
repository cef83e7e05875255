// What the running test program was built with, for the few tests whose
// checks depend on it.
#ifndef TARQA_TESTS_SUPPORT_SANITIZER_BUILD_H
#define TARQA_TESTS_SUPPORT_SANITIZER_BUILD_H

#if defined(__SANITIZE_ADDRESS__)
#define TARQA_ADDRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARQA_ADDRESS_SANITIZED 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define TARQA_THREAD_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARQA_THREAD_SANITIZED 1
#endif
#endif

#if defined(TARQA_ADDRESS_SANITIZED)
#include <sanitizer/asan_interface.h>
#endif

#endif

// Paths in the temporary folder that belong to this test process alone.
// Fixed names would be shared by every process that runs the same test at
// the same time (the suites of two builds, or two checkouts on one
// machine), and one would remove or overwrite the other's files.
#ifndef TARQA_TESTS_SUPPORT_PRIVATE_TEMP_H
#define TARQA_TESTS_SUPPORT_PRIVATE_TEMP_H

#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include <process.h>
inline unsigned long test_process_id() { return (unsigned long)_getpid(); }
#else
#include <unistd.h>
inline unsigned long test_process_id() { return (unsigned long)getpid(); }
#endif

// TempDir() + name, made this process's own by its process id in front
// (so that a name's extension stays its extension).
inline std::string private_temp_path(const std::string &name) {
    return testing::TempDir() + "p" + std::to_string(test_process_id()) + "-" + name;
}

#endif

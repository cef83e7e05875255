// A program that does what memcheck must report: it reads a guard byte
// just past a block of the stand-in host, and branches on a byte of a new
// block that nobody wrote. scripts/valgrind-tests runs it under valgrind
// and expects both reports: without them the host's marks are missing from
// the build and the memcheck runs would prove less than they claim.
// Outside valgrind it does nothing harmful and exits 0.
#include <cstdio>

#include "host/ktr32.h"

int main() {
    unsigned char *block = static_cast<unsigned char *>(HOV_mem_alloc_lock(16));
    if (block == nullptr) return 1;
    volatile unsigned char past_end = block[16];  // a guard byte
    int branch = 0;
    if (block[3] == 0x42) branch = 1;  // never written
    std::printf("memcheck_probe: %d %d\n", int(past_end) != 0, branch);
    HOV_mem_free_lock(block);
    return 0;
}

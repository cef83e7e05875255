// The host's stderr reports and the switch that silences them.
#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "host/host_internal.h"
#include "host/ktr32.h"

namespace {
std::atomic<bool> quiet{false};
}

namespace ktr {

bool reports_wanted() { return !quiet.load(); }

void report(const char *format, ...) {
    if (!reports_wanted()) return;
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "ktr32: %s\n", line);
}

}  // namespace ktr

extern "C" KTR_API void ktr_mem_set_quiet(int on) { quiet.store(on != 0); }

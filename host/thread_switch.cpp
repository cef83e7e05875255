// KTRDisableThreadLibraryCalls: the host keeps no thread notifications to
// switch off, so it records the call for tests to see.
#include <atomic>

#include "host/ktr32.h"

namespace {
std::atomic<uint32_t> calls{0};
std::atomic<void *> last_module{nullptr};
}  // namespace

extern "C" {

KTR_API tq_word TQ_CALL KTRDisableThreadLibraryCalls(void *module) {
    last_module.store(module);
    calls.fetch_add(1);
    return 1;
}

KTR_API uint32_t ktr_disable_thread_calls_count(void) { return calls.load(); }

KTR_API void *ktr_disable_thread_calls_module(void) { return last_module.load(); }

}  // extern "C"

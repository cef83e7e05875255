/*
 * Defines the five host entry points as stubs that ignore their arguments and return 0, so an
 * allocation request yields a null pointer.
 */
#include "host/ktr32.h"
extern "C" {
KTR_API tq_word TQ_CALL ZEB_register_interface(tq_word, const char *, uint32_t, const interface_entry *) { return 0; }
KTR_API tq_word TQ_CALL ZEB_unregister_interface(tq_word, const char *, uint32_t, const interface_entry *) { return 0; }
KTR_API void *TQ_CALL HOV_mem_alloc_lock(uint32_t) { return 0; }
KTR_API tq_word TQ_CALL HOV_mem_free_lock(void *) { return 0; }
KTR_API tq_word TQ_CALL KTRDisableThreadLibraryCalls(void *) { return 0; }
}

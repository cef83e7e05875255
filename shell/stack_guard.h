// Support for the compiler's stack protection inside the Windows module:
// the guard value the instrumented functions compare against, and what
// happens when a damaged stack is found.
#ifndef TARQA_SHELL_STACK_GUARD_H
#define TARQA_SHELL_STACK_GUARD_H

#include <stdint.h>

// Gives the guard value a fresh, hard-to-guess value. Called once, at
// process attach, before any protected function of the module has run.
// `module` is the module handle; its address adds a little entropy.
void stack_guard_seed(void *module);

#endif

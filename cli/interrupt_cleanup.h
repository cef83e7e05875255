// Temporary files to remove when the command is interrupted.
//
// On SIGINT, SIGTERM and SIGHUP (console control events on Windows) a
// handler removes every file registered here and the signal is raised again
// with its default action, so the command still ends as the signal says.
// The handler only unlinks names built beforehand: it allocates nothing and
// takes no lock. SIGPIPE is ignored, so a closed pipe shows up as an EPIPE
// write error instead of ending the command silently.
#ifndef TARQA_CLI_INTERRUPT_CLEANUP_H
#define TARQA_CLI_INTERRUPT_CLEANUP_H

#include <string>

// Installs the handlers; call once, early.
void install_interrupt_cleanup();

// Registers `path` for removal until unregistered. Returns a slot number,
// or -1 when every slot is in use or the name is longer than 4095 bytes.
int register_cleanup(const std::string &path);
void unregister_cleanup(int slot);

#endif

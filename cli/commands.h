// The tarqa subcommands. Each takes the arguments after its own name and
// returns the process exit status.
#ifndef TARQA_CLI_COMMANDS_H
#define TARQA_CLI_COMMANDS_H

#include <string>
#include <vector>

// Exit statuses shared by every subcommand.
constexpr int exit_ok = 0;
constexpr int exit_failed = 1;  // the work ran and went wrong
constexpr int exit_usage = 2;   // bad arguments, or the plug-in could not be used

using command_args = std::vector<std::string>;

int command_codec(const command_args &args);
int command_decode(const command_args &args);
int command_info(const command_args &args);

#endif

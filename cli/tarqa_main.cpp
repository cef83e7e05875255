// tarqa: the command that drives the plug-in through the stand-in host.
// This file only picks the subcommand; each lives in its own file.
#include <cstdio>
#include <string>

#include "cli/commands.h"

namespace {

struct command {
    const char *name;
    const char *usage;
    int (*run)(const command_args &args);
};

const command commands[] = {
    {"codec", "codec [--plugin PATH]   show what the plug-in registers", command_codec},
    {"decode", "decode IN [-o OUT] [--raw] [--plugin PATH]   decode to WAV, or raw s16le", command_decode},
    {"info", "info IN [--plugin PATH]   show a container's header, blocks and stream properties",
     command_info},
};

void print_usage(std::FILE *to) {
    std::fprintf(to, "usage: tarqa COMMAND [ARGS]\n\ncommands:\n");
    for (const command &c : commands) std::fprintf(to, "  %s\n", c.usage);
    std::fprintf(to,
                 "\nThe plug-in is tarqawin.uxa beside the tarqa binary unless --plugin says "
                 "otherwise.\nExit status: 0 done, 1 failed, 2 bad arguments or unusable plug-in.\n");
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        print_usage(stderr);
        return exit_usage;
    }
    std::string name = argv[1];
    if (name == "help" || name == "--help" || name == "-h") {
        print_usage(stdout);
        return exit_ok;
    }
    for (const command &c : commands) {
        if (name == c.name) return c.run(command_args(argv + 2, argv + argc));
    }
    std::fprintf(stderr, "tarqa: unknown command '%s'\n\n", name.c_str());
    print_usage(stderr);
    return exit_usage;
}

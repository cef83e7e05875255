// Writes the command tests' containers and encode inputs (cli_inputs.h)
// into a folder.
//
//   make_cli_inputs DIR
#include <cstdio>
#include <string>
#include <vector>

#include "tests/cli/cli_inputs.h"

// Puts the bytes of both input lists into DIR, each under its own name, replacing a file already
// there. DIR must exist, and a failure leaves the earlier files in place.
int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_cli_inputs DIR\n");
        return 2;
    }
    std::vector<cli_input> inputs = cli_inputs();
    for (cli_input &input : encode_inputs()) inputs.push_back(input);
    for (const cli_input &input : inputs) {
        const std::string path = std::string(argv[1]) + "/" + input.name;
        std::FILE *out = std::fopen(path.c_str(), "wb");
        // Closing flushes what stdio still buffers, so a full disk may show up only in fclose.
        if (out == nullptr ||
            std::fwrite(input.data.data(), 1, input.data.size(), out) != input.data.size() ||
            std::fclose(out) != 0) {
            std::fprintf(stderr, "make_cli_inputs: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

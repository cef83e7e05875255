// The synthetic containers that the output-identity checks decode: integer
// spectra of several loudness levels at several sample rates and channel
// counts, coded by the payload coder, so every platform makes the same bytes.
#ifndef TARQA_TESTS_IDENTITY_IDENTITY_INPUTS_H
#define TARQA_TESTS_IDENTITY_IDENTITY_INPUTS_H

#include <cstdint>
#include <string>
#include <vector>

struct identity_container {
    std::string name;  // file name without ".tarqa"
    std::vector<uint8_t> data;
};

std::vector<identity_container> identity_containers();

#endif

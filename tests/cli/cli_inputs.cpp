#include "tests/cli/cli_inputs.h"

#include "tests/stream/test_streams.h"

namespace {

void put_u32(std::vector<uint8_t> &data, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) data[at + size_t(i)] = uint8_t(v >> (8 * i));
}

}  // namespace

std::vector<cli_input> cli_inputs() {
    std::vector<cli_input> inputs;
    const spectra_stream good = random_stream(2, 22050, 12, 5);
    const tarqa::container box = good.build();
    inputs.push_back({"good.tarqa", box.data});
    inputs.push_back({"mono.tarqa", random_stream(1, 8000, 6, 3).build().data});
    inputs.push_back({"six.tarqa", level_stream(6, 8000, 4).build().data});
    inputs.push_back({"cut.tarqa", damage(box, 12, damage_kind::cut_inside_block, 8).data});
    inputs.push_back({"garbage.tarqa", damage(box, 12, damage_kind::garbage_after, 4).data});

    std::vector<uint8_t> overclaim = box.data;
    put_u32(overclaim, 8, 10 * 12 * good.block_samples());
    inputs.push_back({"overclaim.tarqa", overclaim});
    std::vector<uint8_t> huge = box.data;
    put_u32(huge, 8, 0xFFFFFFFFu);
    inputs.push_back({"huge.tarqa", huge});
    std::vector<uint8_t> nine = box.data;
    nine[5] = 9;
    inputs.push_back({"nine.tarqa", nine});
    std::vector<uint8_t> norate = box.data;
    norate[6] = norate[7] = 0;
    inputs.push_back({"norate.tarqa", norate});
    return inputs;
}

std::vector<uint8_t> long_cli_input(uint32_t blocks) {
    return random_stream(2, 44100, blocks, 11).build().data;
}

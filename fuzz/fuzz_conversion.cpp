// Arbitrary bytes as an OWF recording, converted with every multiplier.
#include "fuzz/fuzz_input.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto state = std::make_unique<kelvane::ReadState>();
    if (!kelvane::fuzz::checkConversion(data, size, *state).empty())
        std::abort();
    return 0;
}

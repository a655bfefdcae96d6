// Arbitrary bytes as a WAV file, listed.
#include "fuzz/fuzz_input.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto state = std::make_unique<kelvane::ReadState>();
    if (!kelvane::fuzz::checkListing(data, size, false, *state).empty())
        std::abort();
    return 0;
}

// Arbitrary bytes as an OWF and as a WAV file, exported to CSV and JSON.
#include "fuzz/fuzz_input.h"

#include <cstdio>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto state = std::make_unique<kelvane::ReadState>();
    for (const bool owf : {true, false}) {
        const std::string failed = kelvane::fuzz::checkExport(data, size, owf, *state);
        if (!failed.empty()) {
            std::fprintf(stderr, "%s\n", failed.c_str());
            std::abort();
        }
    }
    return 0;
}

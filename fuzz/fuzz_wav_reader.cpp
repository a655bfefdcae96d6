// Arbitrary bytes as a WAV file of any layout, walked and decoded whole.
#include "fuzz/wav_reader_check.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!kelvane::fuzz::checkWavReader(data, size).empty())
        std::abort();
    return 0;
}

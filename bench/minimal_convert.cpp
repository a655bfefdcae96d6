// The floor of batch conversion, as a program of its own: reads each OWF file
// named, scales its samples by 32 and writes FILE.wav beside it through a
// staging name and a rename, with no sync, one file after another. It checks
// nothing a real converter must check; it is what the work costs at least.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

void put16(unsigned char* at, unsigned value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}
void put32(unsigned char* at, std::uint32_t value) {
    put16(at, value & 0xFFFF);
    put16(at + 2, value >> 16);
}

} // namespace

int main(int argc, char* argv[]) {
    constexpr int COUNT = 60000;
    std::vector<unsigned char> in(59 + 2 * COUNT);
    std::vector<unsigned char> out(44 + 2 * COUNT);
    for (int f = 1; f < argc; ++f) {
        const int fd = ::open(argv[f], O_RDONLY);
        if (fd < 0)
            return 1;
        const ssize_t got = ::read(fd, in.data(), in.size());
        ::close(fd);
        if (got < 59)
            return 1;
        float period = 0;
        std::memcpy(&period, in.data() + 47, sizeof period);
        const auto rate = static_cast<std::uint32_t>(std::lround(1.0 / period));
        std::memcpy(out.data(), "RIFF", 4);
        put32(out.data() + 4, 36 + 2 * COUNT);
        std::memcpy(out.data() + 8, "WAVEfmt ", 8);
        put32(out.data() + 16, 16);
        put16(out.data() + 20, 1);
        put16(out.data() + 22, 1);
        put32(out.data() + 24, rate);
        put32(out.data() + 28, rate * 2);
        put16(out.data() + 32, 2);
        put16(out.data() + 34, 16);
        std::memcpy(out.data() + 36, "data", 4);
        put32(out.data() + 40, 2 * COUNT);
        const ssize_t samples = (got - 59) / 2;
        for (ssize_t i = 0; i < COUNT; ++i) {
            int value = 0;
            if (i < samples)
                value = static_cast<std::int16_t>(in[59 + 2 * i] | in[60 + 2 * i] << 8) * 32;
            value = value > 32767 ? 32767 : value < -32768 ? -32768 : value;
            put16(out.data() + 44 + 2 * i, static_cast<unsigned>(value) & 0xFFFF);
        }
        std::string name = argv[f];
        name = name.substr(0, name.rfind('.')) + ".wav";
        const std::string staging = name + ".part";
        const int o = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || ::write(o, out.data(), out.size()) != static_cast<ssize_t>(out.size()))
            return 1;
        ::close(o);
        if (::rename(staging.c_str(), name.c_str()) != 0)
            return 1;
    }
    return 0;
}

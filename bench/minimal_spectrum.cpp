// The floor of `kelvane-cli spectrum`, as a program of its own: reads each OWF
// file named, weighs its samples with a Hann window, plans a real transform of
// that length with FFTW_ESTIMATE, runs it once, drops the plan and prints the
// largest bin, one file after another. It checks nothing a real tool must check;
// planning a new length is FFTW's own cost, which no tool avoids.
#include <fcntl.h>
#include <fftw3.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

int main(int argc, char* argv[]) {
    std::vector<unsigned char> in(59 + 2 * 60000);
    for (int f = 1; f < argc; ++f) {
        const int fd = ::open(argv[f], O_RDONLY);
        if (fd < 0)
            return 1;
        const ssize_t got = ::read(fd, in.data(), in.size());
        ::close(fd);
        if (got < 61)
            return 1;
        const int n = static_cast<int>((got - 59) / 2);
        double* x = fftw_alloc_real(static_cast<std::size_t>(n));
        fftw_complex* y = fftw_alloc_complex(static_cast<std::size_t>(n / 2 + 1));
        const fftw_plan plan = fftw_plan_dft_r2c_1d(n, x, y, FFTW_ESTIMATE);
        for (int i = 0; i < n; ++i) {
            const int v = static_cast<std::int16_t>(in[59 + 2 * i] | in[60 + 2 * i] << 8);
            x[i] = v * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n));
        }
        fftw_execute(plan);
        double largest = 0;
        int at = 0;
        for (int k = 1; k <= n / 2; ++k) {
            const double p = y[k][0] * y[k][0] + y[k][1] * y[k][1];
            if (p > largest) {
                largest = p;
                at = k;
            }
        }
        std::printf("%s,%d,%d,%.17g\n", argv[f], n, at, std::sqrt(largest));
        fftw_destroy_plan(plan);
        fftw_free(x);
        fftw_free(y);
    }
    return 0;
}

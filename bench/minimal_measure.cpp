// The floor of `kelvane-cli measure`, as a program of its own: reads each OWF
// file named and prints one CSV row of the same measurements (statistics from
// plain sums, edges with the same hysteresis, period, duty, rise and fall),
// one file after another. It checks nothing a real tool must check.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Linear interpolation between samples i and i + 1, as a fractional index: from -10 to 30, level
// 10 lies at i + 0.5. Sample i + 1 must exist and differ from sample i, or the division has no
// finite result.
double cross(const std::int16_t* x, long i, double level) {
    return i + (level - x[i]) / double(x[i + 1] - x[i]);
}

} // namespace

int main(int argc, char* argv[]) {
    // One read can fill at most the 59 header bytes and 60000 samples, so n never exceeds the size
    // of x.
    std::vector<unsigned char> in(59 + 2 * 60000);
    std::vector<std::int16_t> x(60000);
    std::vector<double> rising, falling;
    for (int f = 1; f < argc; ++f) {
        const int fd = ::open(argv[f], O_RDONLY);
        if (fd < 0)
            return 1;
        const ssize_t got = ::read(fd, in.data(), in.size());
        ::close(fd);
        if (got < 59)
            return 1;
        float period = 0, unit = 0;
        std::memcpy(&unit, in.data() + 43, 4);
        std::memcpy(&period, in.data() + 47, 4);
        const long n = (got - 59) / 2;
        long long sum = 0, power = 0;
        int lo = 32767, hi = -32768;
        for (long i = 0; i < n; ++i) {
            // The low byte comes first; the cast restores the sign, so FF FF becomes -1.
            const int v = static_cast<std::int16_t>(in[59 + 2 * i] | in[60 + 2 * i] << 8);
            x[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(v);
            sum += v;
            power += static_cast<long long>(v) * v;
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        const double mean = double(sum) / n, rms = std::sqrt(double(power) / n);
        // The standard deviation without a second pass. The difference is taken in integers, so
        // nothing is rounded before the root: samples 1 and 3 give 2 * 10 - 4 * 4 = 4, and 2 / 2 =
        // 1.
        const double ac = std::sqrt(double(n * power - sum * sum)) / n;
        rising.clear();
        falling.clear();
        // A flat recording skips the edge search, so these stay NAN.
        double periodS = NAN, duty = NAN, rise = NAN, fall = NAN;
        if (hi > lo) {
            // With extremes -100 and 100, the state changes only at -20 or 20, so smaller wobbles
            // around 0 add no edge.
            const double m = (lo + hi) / 2.0, h = (hi - lo) / 10.0;
            int state = 0;
            long below = 0, above = 0;
            for (long i = 0; i < n; ++i) {
                if (x[i] < m)
                    below = i;
                else if (x[i] > m)
                    above = i;
                if (x[i] <= m - h && state != -1) {
                    // From state 0 no edge is recorded, as the signal has not yet been seen on the
                    // other side.
                    if (state == 1)
                        falling.push_back(cross(x.data(), above, m));
                    state = -1;
                } else if (x[i] >= m + h && state != 1) {
                    if (state == -1)
                        rising.push_back(cross(x.data(), below, m));
                    state = 1;
                }
            }
            if (rising.size() >= 2)
                periodS = (rising.back() - rising.front()) / double(rising.size() - 1) * period;
            double high = 0, whole = 0;
            std::size_t k = 0;
            for (std::size_t i = 0; i + 1 < rising.size(); ++i) {
                // Both lists ascend, so k never has to go back.
                while (k < falling.size() && falling[k] <= rising[i])
                    ++k;
                // Only cycles closed by a next rising edge count: rising at 10 and 30 with falling
                // at 16 gives 6 / 20 = 0.3.
                if (k < falling.size() && falling[k] < rising[i + 1]) {
                    high += falling[k] - rising[i];
                    whole += rising[i + 1] - rising[i];
                }
            }
            duty = whole > 0 ? high / whole : NAN;
            const double l10 = lo + 0.1 * (hi - lo), l90 = lo + 0.9 * (hi - lo);
            double total = 0;
            int used = 0;
            for (const double e : rising) {
                // Searches outwards from the middle crossing: back for the 10% level, onward for
                // the 90% level.
                long j = static_cast<long>(e);
                while (j >= 0 && !(x[j] < l10 && x[j + 1] >= l10))
                    --j;
                long k2 = static_cast<long>(e);
                while (k2 < n - 1 && !(x[k2] < l90 && x[k2 + 1] >= l90))
                    ++k2;
                // An edge cut off by either end of the recording is left out of the average.
                if (j >= 0 && k2 < n - 1) {
                    total += cross(x.data(), k2, l90) - cross(x.data(), j, l10);
                    ++used;
                }
            }
            rise = used ? total / used * period : NAN;
            total = 0;
            used = 0;
            for (const double e : falling) {
                // The mirror of the rise: 90% is sought backwards, 10% forwards.
                long j = static_cast<long>(e);
                while (j >= 0 && !(x[j] > l90 && x[j + 1] <= l90))
                    --j;
                long k2 = static_cast<long>(e);
                while (k2 < n - 1 && !(x[k2] > l10 && x[k2 + 1] <= l10))
                    ++k2;
                if (j >= 0 && k2 < n - 1) {
                    total += cross(x.data(), k2, l10) - cross(x.data(), j, l90);
                    ++used;
                }
            }
            fall = used ? total / used * period : NAN;
        }
        std::printf("%s,%ld,%g,%d,%d,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g\n", argv[f], n,
                    n * double(period), lo, hi, mean, rms, ac, mean * unit, 1 / periodS, duty, rise,
                    fall);
    }
    return 0;
}

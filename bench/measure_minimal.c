/* The floor of measuring an archive: a minimal C program that reads each OWF
 * file named, one after another, and computes its smallest and largest
 * sample, the sums of the samples and of their squares, and the crossings of
 * the middle level (with a tenth of the range as hysteresis); one line a file.
 * It checks nothing a real tool must check. */
#include <fcntl.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { HEADER = 59, MOST = 145000 };

int main(int argc, char* argv[]) {
    static unsigned char in[HEADER + 2 * MOST];
    static int16_t x[MOST];
    for (int f = 1; f < argc; ++f) {
        const int fd = open(argv[f], O_RDONLY);
        if (fd < 0)
            return 1;
        ssize_t got = 0, part;
        while ((part = read(fd, in + got, sizeof in - (size_t)got)) > 0)
            got += part;
        close(fd);
        if (got < HEADER)
            return 1;
        float period;
        memcpy(&period, in + 47, 4);
        const long count = (long)(got - HEADER) / 2;
        memcpy(x, in + HEADER, (size_t)count * 2); /* little-endian samples */
        int64_t sum = 0, power = 0;
        int lo = 32767, hi = -32768;
        for (long i = 0; i < count; ++i) {
            const int v = x[i];
            sum += v;
            power += (int64_t)v * v;
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        long rising = 0, falling = 0;
        double first = NAN, last = NAN, fell = NAN;
        if (hi > lo) {
            const double mid = (lo + hi) / 2.0, h = (hi - lo) / 10.0;
            int state = 0;
            long below = 0, above = 0;
            for (long i = 0; i < count; ++i) {
                const double v = x[i];
                if (v < mid)
                    below = i;
                else if (v > mid)
                    above = i;
                if (v <= mid - h && state != -1) {
                    if (state == 1) {
                        fell = above + (mid - x[above]) / (double)(x[above + 1] - x[above]);
                        ++falling;
                    }
                    state = -1;
                } else if (v >= mid + h && state != 1) {
                    if (state == -1) {
                        const double at =
                            below + (mid - x[below]) / (double)(x[below + 1] - x[below]);
                        first = rising == 0 ? at : first;
                        last = at;
                        ++rising;
                    }
                    state = 1;
                }
            }
        }
        const double n = (double)count;
        const double frequency = rising >= 2 ? (rising - 1) / ((last - first) * period) : NAN;
        printf("%s,%ld,%d,%d,%.17g,%.17g,%.17g,%ld,%ld,%.17g,%.17g\n", argv[f], count, lo, hi,
               (double)sum / n, sqrt((double)power / n),
               sqrt((n * (double)power - (double)sum * (double)sum)) / n, rising, falling,
               frequency, fell);
    }
    return 0;
}

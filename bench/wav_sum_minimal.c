/* The floor of measuring a long WAV file: a minimal C program that reads each
 * PCM WAV file named (16 or 24-bit, any number of channels) in blocks of 1 MB
 * and computes the smallest and largest sample, the sums of the samples and of
 * their squares, every channel together; one line a file. It checks nothing a
 * real tool must check. */
#include <fcntl.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

enum { BLOCK = 1 << 20 };

static uint32_t le32(const unsigned char* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* Reads exactly `size` bytes unless the file ends; the count read. */
static ssize_t readFully(int fd, unsigned char* to, size_t size) {
    size_t got = 0;
    ssize_t part;
    while (got < size && (part = read(fd, to + got, size - got)) > 0)
        got += (size_t)part;
    return (ssize_t)got;
}

int main(int argc, char* argv[]) {
    static unsigned char in[BLOCK + 4];
    for (int f = 1; f < argc; ++f) {
        const int fd = open(argv[f], O_RDONLY);
        if (fd < 0)
            return 1;
        unsigned char head[12];
        if (readFully(fd, head, 12) != 12 || memcmp(head, "RIFF", 4) != 0)
            return 1;
        int bits = 0;
        uint64_t left = 0;
        for (;;) { /* the chunks up to "data" */
            unsigned char chunk[8];
            if (readFully(fd, chunk, 8) != 8)
                return 1;
            const uint32_t size = le32(chunk + 4);
            if (memcmp(chunk, "data", 4) == 0) {
                left = size;
                break;
            }
            unsigned char body[64];
            if (memcmp(chunk, "fmt ", 4) == 0 && size >= 16 && size <= sizeof body) {
                if (readFully(fd, body, size) != (ssize_t)size)
                    return 1;
                bits = body[14] | body[15] << 8;
                if (size & 1)
                    lseek(fd, 1, SEEK_CUR);
            } else if (lseek(fd, (off_t)(size + (size & 1)), SEEK_CUR) < 0) {
                return 1;
            }
        }
        if (bits != 16 && bits != 24)
            return 1;
        const size_t width = (size_t)bits / 8;
        int64_t sum = 0, lo = INT64_MAX, hi = INT64_MIN;
        double power = 0; /* 24-bit squares would overflow 64 bits */
        uint64_t count = 0;
        size_t carried = 0; /* the bytes of a sample split between blocks */
        while (left > 0) {
            const size_t want = left < BLOCK ? (size_t)left : BLOCK;
            const ssize_t got = readFully(fd, in + carried, want);
            if (got <= 0)
                break;
            left -= (uint64_t)got;
            const size_t have = carried + (size_t)got;
            const size_t whole = have / width * width;
            int64_t blockSum = 0;
            if (width == 2) {
                int64_t blockPower = 0;
                for (size_t i = 0; i < whole; i += 2) {
                    const int64_t v = (int16_t)(in[i] | in[i + 1] << 8);
                    blockSum += v;
                    blockPower += v * v;
                    lo = v < lo ? v : lo;
                    hi = v > hi ? v : hi;
                }
                power += (double)blockPower;
            } else {
                for (size_t i = 0; i < whole; i += 3) {
                    const int64_t v = (int32_t)((uint32_t)in[i] << 8 | (uint32_t)in[i + 1] << 16 |
                                                (uint32_t)in[i + 2] << 24) >>
                                      8;
                    blockSum += v;
                    power += (double)(v * v);
                    lo = v < lo ? v : lo;
                    hi = v > hi ? v : hi;
                }
            }
            sum += blockSum;
            count += whole / width;
            carried = have - whole;
            memmove(in, in + whole, carried);
        }
        close(fd);
        const double n = (double)count;
        printf("%s,%llu,%lld,%lld,%.17g,%.17g\n", argv[f], (unsigned long long)count, (long long)lo,
               (long long)hi, (double)sum / n, sqrt(power / n));
    }
    return 0;
}

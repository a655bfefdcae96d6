#include "analysis/exact.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace kelvane::analysis {

namespace {

// An unsigned integer of 256 bits, just enough to compare two products.
struct U256 {
    std::array<std::uint64_t, 4> limb{}; // least significant first

    static U256 of(Wide value) {
        U256 r;
        r.limb[0] = static_cast<std::uint64_t>(value);
        r.limb[1] = static_cast<std::uint64_t>(value >> 64);
        return r;
    }
    static U256 product(Wide a, Wide b) {
        const std::uint64_t x[2] = {static_cast<std::uint64_t>(a),
                                    static_cast<std::uint64_t>(a >> 64)};
        const std::uint64_t y[2] = {static_cast<std::uint64_t>(b),
                                    static_cast<std::uint64_t>(b >> 64)};
        U256 r;
        for (int i = 0; i < 2; ++i) {
            Wide carry = 0;
            for (int j = 0; j < 2; ++j) {
                const Wide t = static_cast<Wide>(x[i]) * y[j] + r.limb[i + j] + carry;
                r.limb[i + j] = static_cast<std::uint64_t>(t);
                carry = t >> 64;
            }
            r.limb[i + 2] = static_cast<std::uint64_t>(carry);
        }
        return r;
    }
    int bits() const {
        for (int i = 3; i >= 0; --i)
            if (limb[i] != 0)
                return 64 * i + 64 - __builtin_clzll(limb[i]);
        return 0;
    }
    U256 shiftedLeft(int k) const {
        U256 r;
        for (int i = 3; i >= 0; --i) {
            const int from = i - k / 64;
            if (from < 0)
                continue;
            r.limb[i] = limb[from] << (k % 64);
            if (k % 64 != 0 && from > 0)
                r.limb[i] |= limb[from - 1] >> (64 - k % 64);
        }
        return r;
    }
    friend int compare(const U256& a, const U256& b) {
        for (int i = 3; i >= 0; --i)
            if (a.limb[i] != b.limb[i])
                return a.limb[i] < b.limb[i] ? -1 : 1;
        return 0;
    }
};

// Compares q^2 with N / D for q = m x 2^e (m < 2^55): -1, 0 or 1.
int compareSquare(std::uint64_t m, int e, Wide n, Wide d) {
    // q^2 = m^2 x 2^2e against N / D, as m^2 x D x 2^2e against N.
    const U256 left = U256::product(static_cast<Wide>(m) * m, d);
    const U256 right = U256::of(n);
    const int shift = 2 * e;
    if (shift >= 0) {
        if (left.bits() != 0 && left.bits() + shift > 255)
            return 1;
        return compare(left.shiftedLeft(shift), right);
    }
    if (right.bits() != 0 && right.bits() - shift > 255)
        return -1;
    return compare(left, right.shiftedLeft(-shift));
}

} // namespace

double sqrtOfRatio(Wide numerator, Wide denominator) {
    if (numerator == 0)
        return 0;
    double r = std::sqrt(static_cast<double>(numerator) / static_cast<double>(denominator));
    // r is within a few units in the last place; step to the double whose
    // rounding interval holds the exact root.
    for (int step = 0; step < 8; ++step) {
        int exponent = 0;
        const double fraction = std::frexp(r, &exponent);              // r = fraction x 2^exponent
        auto m = static_cast<std::uint64_t>(std::ldexp(fraction, 53)); // r = m x 2^(exponent-53)
        const int e = exponent - 54; // midpoints are (2m +- 1) x 2^(exponent - 54)
        // Below r the spacing halves at a power of two.
        const bool powerOfTwo = m == (std::uint64_t{1} << 52);
        const int above = compareSquare(2 * m + 1, e, numerator, denominator);
        const int below = powerOfTwo ? compareSquare(4 * m - 1, e - 1, numerator, denominator)
                                     : compareSquare(2 * m - 1, e, numerator, denominator);
        if (above < 0) { // the root lies above the upper midpoint
            r = std::nextafter(r, INFINITY);
        } else if (below > 0) {
            r = std::nextafter(r, 0.0);
        } else {
            // Inside the interval; on a midpoint, the even neighbour.
            if (above == 0 && (m & 1))
                return std::nextafter(r, INFINITY);
            if (below == 0 && (m & 1))
                return std::nextafter(r, 0.0);
            return r;
        }
    }
    return r;
}

} // namespace kelvane::analysis

#include "analysis/statistics.h"

#include "analysis/exact.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace kelvane::analysis {

namespace {

// Samples a block of kept sums holds.
constexpr std::size_t BLOCK = 1024;

// v * v - p exactly, p being v * v rounded: Dekker's product of v split in
// halves (Veltkamp), so that no call to a library fma is made per sample.
template <typename D> inline D squareError(D v, D p) {
    const D c = 134217729.0 * v; // 2^27 + 1
    const D high = c - (c - v), low = v - high;
    return ((high * high - p) + 2 * high * low) + low * low;
}

// A sum of doubles with its rounding errors carried along (Neumaier), the
// squares' errors included, as close as math.fsum but for sums that
// cancel to almost nothing.
struct RealSum {
    double sum = 0, carry = 0;
    void add(double v) {
        const double t = sum + v;
        carry += std::abs(sum) >= std::abs(v) ? (sum - t) + v : (v - t) + sum;
        sum = t;
    }
    void addSquare(double v) {
        const double p = v * v;
        add(p);
        carry += squareError(v, p);
    }
    // Adds another sum's figures.
    void merge(double otherSum, double otherCarry) {
        add(otherSum);
        carry += otherCarry;
    }
    double value() const { return sum + carry; }
};

// Adds v to sum, the rounding error to carry (Knuth's two-sum: no branch).
template <typename D> inline void twoSum(D& sum, D& carry, D v) {
    const D t = sum + v;
    const D z = t - sum;
    carry += (sum - (t - z)) + (v - z);
    sum = t;
}

// The sums of a span: exact integers, or compensated sums of floats.
struct Sums {
    bool exact = true;
    __int128 sum = 0, power = 0;
    RealSum realSum, realPower;
};

// The double nearest to num / den (den > 0), within one unit in the last place.
double ratio(__int128 num, std::int64_t den) {
    if (num >= -(static_cast<__int128>(1) << 53) && num <= (static_cast<__int128>(1) << 53))
        return static_cast<double>(static_cast<std::int64_t>(num)) / static_cast<double>(den);
    const __int128 q = num / den, r = num % den; // q fits a double exactly for samples' means
    return static_cast<double>(q) + static_cast<double>(r) / static_cast<double>(den);
}

// The figures from the count, sums and extremes of a span.
Statistics fromSums(std::int64_t n, const Sums& sums, double min, double max) {
    Statistics s;
    s.samples = n;
    s.min = min;
    s.max = max;
    s.peakToPeak = s.max - s.min;
    if (sums.exact) {
        s.mean = ratio(sums.sum, n);
        s.rms = sqrtOfRatio(static_cast<Wide>(sums.power), static_cast<Wide>(n));
        // sum x^2 / n - (sum x / n)^2 = (n sum x^2 - (sum x)^2) / n^2, never below 0.
        const __int128 spread = static_cast<__int128>(n) * sums.power - sums.sum * sums.sum;
        s.acRms =
            sqrtOfRatio(static_cast<Wide>(spread), static_cast<Wide>(n) * static_cast<Wide>(n));
        return s;
    }
    const double dn = static_cast<double>(n);
    s.mean = sums.realSum.value() / dn;
    const double meanSquare = sums.realPower.value() / dn;
    s.rms = std::sqrt(meanSquare);
    // A NaN (from a NaN or infinite sample) stays NaN: std::max(x, 0.0) keeps a NaN x.
    s.acRms = std::sqrt(std::max(meanSquare - s.mean * s.mean, 0.0));
    return s;
}

// The sums and extremes of samples [first, last) of 16-bit samples, in blocks
// of 2^15 samples, whose sum fits 32 bits (at most 2^15 x 2^15), so that the
// loop runs on whole vectors of samples; the squares (up to 2^30 each) are
// summed in 64 bits.
void addInt16(std::span<const std::int16_t> samples, std::size_t first, std::size_t last,
              Sums& sums, double& min, double& max) {
    const std::int16_t* x = samples.data();
    std::int64_t sum = 0, power = 0;
    std::int16_t lo = INT16_MAX, hi = INT16_MIN;
    constexpr std::size_t RUN = 1 << 15;
    for (std::size_t at = first; at < last; at += RUN) {
        const std::size_t end = std::min(last, at + RUN);
        std::int32_t runSum = 0;
        std::int64_t runPower = 0;
        for (std::size_t i = at; i < end; ++i) {
            const std::int32_t v = x[i];
            runSum += v;
            runPower += v * v;
            lo = std::min(lo, x[i]);
            hi = std::max(hi, x[i]);
        }
        sum += runSum;
        power += runPower;
    }
    sums.sum += sum;
    sums.power += power;
    if (first < last) {
        min = std::min<double>(min, lo);
        max = std::max<double>(max, hi);
    }
}

// The same of any other type: integers exactly, floats with compensation.
template <typename T>
void addAny(std::span<const T> x, std::size_t first, std::size_t last, Sums& sums, double& min,
            double& max) {
    if (first >= last)
        return;
    T lo = x[first], hi = x[first];
    if constexpr (std::is_integral_v<T>) {
        // 32-bit samples: a run of 2^16 sums in 64 bits, squares (< 2^62) in 128.
        constexpr std::size_t RUN = 1 << 16;
        for (std::size_t at = first; at < last; at += RUN) {
            const std::size_t end = std::min(last, at + RUN);
            std::int64_t runSum = 0;
            __int128 runPower = 0;
            for (std::size_t i = at; i < end; ++i) {
                const std::int64_t v = x[i];
                runSum += v;
                runPower += v * v;
                lo = std::min(lo, x[i]);
                hi = std::max(hi, x[i]);
            }
            sums.sum += runSum;
            sums.power += runPower;
        }
    } else {
        // Compensated sums in the lanes of a vector, so that no sum waits on
        // the one before it; merged, with their carries, at the end.
        using Lanes = double __attribute__((vector_size(16)));
        constexpr std::size_t LANES = sizeof(Lanes) / sizeof(double);
        Lanes sum = {}, sumCarry = {}, power = {}, powerCarry = {};
        Lanes lowest = {}, highest = {};
        for (std::size_t k = 0; k < LANES; ++k)
            lowest[k] = highest[k] = static_cast<double>(x[first]);
        std::size_t i = first;
        for (; i + LANES <= last; i += LANES) {
            Lanes v;
            for (std::size_t k = 0; k < LANES; ++k)
                v[k] = static_cast<double>(x[i + k]);
            twoSum(sum, sumCarry, v);
            const Lanes p = v * v;
            twoSum(power, powerCarry, p);
            powerCarry += squareError(v, p);
            lowest = v < lowest ? v : lowest;
            highest = v > highest ? v : highest;
        }
        for (std::size_t k = 0; k < LANES; ++k) {
            sums.realSum.merge(sum[k], sumCarry[k]);
            sums.realPower.merge(power[k], powerCarry[k]);
            lo = std::min(lo, static_cast<T>(lowest[k]));
            hi = std::max(hi, static_cast<T>(highest[k]));
        }
        for (; i < last; ++i) {
            const double v = x[i];
            sums.realSum.add(v);
            sums.realPower.addSquare(v);
            lo = std::min(lo, x[i]);
            hi = std::max(hi, x[i]);
        }
    }
    min = std::min<double>(min, lo);
    max = std::max<double>(max, hi);
}

// Adds samples [first, last) to `sums` and the extremes.
void addSamples(const Samples& samples, std::size_t first, std::size_t last, Sums& sums,
                double& min, double& max) {
    samples.visit([&](auto x) {
        using T = typename decltype(x)::value_type;
        if constexpr (std::is_same_v<T, std::int16_t>)
            addInt16(x, first, last, sums, min, max);
        else
            addAny(x, first, last, sums, min, max);
    });
}

constexpr double NO_MIN = HUGE_VAL, NO_MAX = -HUGE_VAL;

} // namespace

Statistics statisticsOf(const Samples& samples, Span span) {
    Sums sums;
    sums.exact = samples.integral();
    double min = NO_MIN, max = NO_MAX;
    addSamples(samples, span.first, span.last + 1, sums, min, max);
    return fromSums(static_cast<std::int64_t>(span.size()), sums, min, max);
}

Prepared::Prepared(const Samples& samples) : Prepared(Summary::unbuilt(samples)) {}

Prepared::Prepared(const Summary& summary) : samples_(summary.samples()), summary_(summary) {
    summary_.build();
    const Samples& samples = samples_;
    const std::size_t blocks = samples.size() / BLOCK;
    const bool exact = samples.integral();
    if (exact) {
        sums_.resize(blocks + 1);
        powers_.resize(blocks + 1);
    } else {
        realSums_.resize(blocks);
        realPowers_.resize(blocks);
        realSumErrors_.resize(blocks);
        realPowerErrors_.resize(blocks);
    }
    for (std::size_t b = 0; b < blocks; ++b) {
        Sums block;
        block.exact = exact;
        double min = NO_MIN, max = NO_MAX;
        addSamples(samples, b * BLOCK, (b + 1) * BLOCK, block, min, max);
        if (exact) {
            sums_[b + 1] = sums_[b] + block.sum;
            powers_[b + 1] = powers_[b] + block.power;
        } else {
            realSums_[b] = block.realSum.sum;
            realSumErrors_[b] = block.realSum.carry;
            realPowers_[b] = block.realPower.sum;
            realPowerErrors_[b] = block.realPower.carry;
        }
    }
}

Statistics Prepared::statistics(Span span) const {
    const std::size_t first = span.first, last = span.last + 1;
    const std::size_t firstBlock = (first + BLOCK - 1) / BLOCK, lastBlock = last / BLOCK;
    Sums sums;
    sums.exact = samples_.integral();
    double ignoredMin = NO_MIN, ignoredMax = NO_MAX;
    if (firstBlock >= lastBlock) {
        addSamples(samples_, first, last, sums, ignoredMin, ignoredMax);
    } else {
        addSamples(samples_, first, firstBlock * BLOCK, sums, ignoredMin, ignoredMax);
        addSamples(samples_, lastBlock * BLOCK, last, sums, ignoredMin, ignoredMax);
        if (sums.exact) {
            sums.sum += sums_[lastBlock] - sums_[firstBlock];
            sums.power += powers_[lastBlock] - powers_[firstBlock];
        } else {
            for (std::size_t b = firstBlock; b < lastBlock; ++b) {
                sums.realSum.merge(realSums_[b], realSumErrors_[b]);
                sums.realPower.merge(realPowers_[b], realPowerErrors_[b]);
            }
        }
    }
    const MinMax extremes = summary_.range(first, last);
    return fromSums(static_cast<std::int64_t>(span.size()), sums, extremes.min, extremes.max);
}

} // namespace kelvane::analysis

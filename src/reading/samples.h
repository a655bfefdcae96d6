// One channel of a recording's samples, as a reader holds them: 16-bit
// integers (OWF, WAV PCM 8 and 16 bit) or doubles (WAV PCM 24 and 32 bit,
// float), with whatever keeps them alive (a buffer, a mapped file). Copies
// share the samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kelvane {

class Samples {
public:
    Samples() = default;
    // Samples that live elsewhere (a read state's buffer); `owner`, when given,
    // keeps them alive.
    Samples(std::span<const std::int16_t> samples, std::shared_ptr<const void> owner = {})
        : int16_(samples), owner_(std::move(owner)) {}
    // Samples of their own, moved in.
    Samples(std::vector<std::int16_t> samples) : Samples(own(std::move(samples))) {}
    // `integral`: every value is an integer (PCM 24 and 32 bit).
    Samples(std::span<const double> samples, bool integral, std::shared_ptr<const void> owner = {})
        : reals_(samples), real_(true), integral_(integral), owner_(std::move(owner)) {}

    // Samples of their own: a copy of `samples`, or `samples` moved in.
    static Samples own(std::vector<std::int16_t> samples);
    static Samples own(std::vector<double> samples, bool integral);

    // These samples where something keeps them alive; else a copy of their own
    // (of samples in a read state's buffer, which the next read overwrites).
    Samples kept() const;

    std::size_t size() const { return real_ ? reals_.size() : int16_.size(); }
    bool empty() const { return size() == 0; }
    double operator[](std::size_t i) const { return real_ ? reals_[i] : int16_[i]; }

    // 16-bit integers: int16() holds them; else reals() does.
    bool isInt16() const { return !real_; }
    std::span<const std::int16_t> int16() const { return int16_; }
    std::span<const double> reals() const { return reals_; }
    // Every value is an integer: counts of a converter.
    bool integral() const { return !real_ || integral_; }

    // `count` samples from `first` (to the end by default), sharing the owner.
    Samples subspan(std::size_t first, std::size_t count = std::dynamic_extent) const {
        Samples part = *this;
        if (real_)
            part.reals_ = reals_.subspan(first, count);
        else
            part.int16_ = int16_.subspan(first, count);
        return part;
    }

    // The same values in the same order, whatever their type.
    friend bool operator==(const Samples& a, const Samples& b) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }

    // Calls f with the samples as a span of their own type.
    template <typename F> decltype(auto) visit(F&& f) const {
        return real_ ? f(reals_) : f(int16_);
    }

private:
    std::span<const std::int16_t> int16_;
    std::span<const double> reals_;
    bool real_ = false;
    bool integral_ = false;
    std::shared_ptr<const void> owner_;
};

// What brings samples of `bits` bits to 16-bit counts at the same share of full
// scale: 1 for 16-bit (and 8-bit) samples, 2^(16 - bits) for wider integers,
// 32768 for floats (whose full scale is 1.0).
double sixteenBitScale(const Samples& samples, int bits);

} // namespace kelvane

// One channel of a recording's samples, in the type the file stores them (so
// that a long recording costs no more memory than its file): 16-bit integers
// (OWF, WAV PCM 8 and 16 bit), 32-bit integers (WAV PCM 24 and 32 bit), floats
// and doubles (WAV float 32 and 64 bit); with whatever keeps them alive (a
// buffer, a mapped file). Copies share the samples.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kelvane {

class Samples {
public:
    enum class Type { Int16, Int32, Float, Double };

    Samples() = default;
    // Samples that live elsewhere (a read state's buffer, a mapped file);
    // `owner`, when given, keeps them alive.
    Samples(std::span<const std::int16_t> samples, std::shared_ptr<const void> owner = {})
        : Samples(Type::Int16, samples.data(), samples.size(), std::move(owner)) {}
    Samples(std::span<const std::int32_t> samples, std::shared_ptr<const void> owner = {})
        : Samples(Type::Int32, samples.data(), samples.size(), std::move(owner)) {}
    Samples(std::span<const float> samples, std::shared_ptr<const void> owner = {})
        : Samples(Type::Float, samples.data(), samples.size(), std::move(owner)) {}
    Samples(std::span<const double> samples, std::shared_ptr<const void> owner = {})
        : Samples(Type::Double, samples.data(), samples.size(), std::move(owner)) {}
    // Samples of their own, moved in.
    Samples(std::vector<std::int16_t> samples) : Samples(own(std::move(samples))) {}

    // Samples of their own, moved in.
    template <typename T> static Samples own(std::vector<T> samples) {
        auto held = std::make_shared<const std::vector<T>>(std::move(samples));
        return Samples(std::span<const T>(*held), held);
    }

    // These samples where something keeps them alive; else a copy of their own
    // (of samples in a read state's buffer, which the next read overwrites).
    Samples kept() const;

    Type type() const { return type_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    double operator[](std::size_t i) const {
        switch (type_) {
        case Type::Int32:
            return as<std::int32_t>()[i];
        case Type::Float:
            return as<float>()[i];
        case Type::Double:
            return as<double>()[i];
        case Type::Int16:
            break;
        }
        return as<std::int16_t>()[i];
    }

    // 16-bit integers: int16() holds them.
    bool isInt16() const { return type_ == Type::Int16; }
    std::span<const std::int16_t> int16() const { return as<std::int16_t>(); }
    // Every value is an integer: counts of a converter.
    bool integral() const { return type_ == Type::Int16 || type_ == Type::Int32; }

    // `count` samples from `first` (to the end by default), sharing the owner.
    Samples subspan(std::size_t first, std::size_t count = std::dynamic_extent) const {
        Samples part = *this;
        part.size_ = count == std::dynamic_extent ? size_ - first : count;
        part.data_ = static_cast<const char*>(data_) + first * width();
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
        switch (type_) {
        case Type::Int32:
            return f(as<std::int32_t>());
        case Type::Float:
            return f(as<float>());
        case Type::Double:
            return f(as<double>());
        case Type::Int16:
            break;
        }
        return f(as<std::int16_t>());
    }

private:
    Samples(Type type, const void* data, std::size_t size, std::shared_ptr<const void> owner)
        : type_(type), data_(data), size_(size), owner_(std::move(owner)) {}
    template <typename T> std::span<const T> as() const {
        return {static_cast<const T*>(data_), size_};
    }
    std::size_t width() const { return type_ == Type::Int16 ? 2 : type_ == Type::Double ? 8 : 4; }

    Type type_ = Type::Int16;
    const void* data_ = nullptr;
    std::size_t size_ = 0;
    std::shared_ptr<const void> owner_;
};

// What brings samples of `bits` bits to 16-bit counts at the same share of full
// scale: 1 for 16-bit (and 8-bit) samples, 2^(16 - bits) for wider integers,
// 32768 for floats (whose full scale is 1.0).
double sixteenBitScale(const Samples& samples, int bits);

// The amplitude of a full-scale sine in a file's stored values: 1.0 for floats
// ("float32", "float64"), else 2^(bits - 1) (32768 for 16 bits, 128 for 8).
double fullScaleOf(const QString& sampleFormat, int bits);

} // namespace kelvane

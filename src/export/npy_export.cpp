#include "export/npy_export.h"

#include <bit>
#include <cstdint>
#include <type_traits>

namespace kelvane::exporting {

namespace {

// The header leaves room for the first axis to grow to this many digits, as
// numpy does, so that a file can be appended to in place.
constexpr std::size_t GROWTH_AXIS_DIGITS = 21;
constexpr std::size_t ALIGNMENT = 64;
constexpr std::size_t PREAMBLE = 10; // magic (6), version (2), header length (2)

// `value`'s bytes, least significant first, at `at`; returns the end.
template <typename T> char* putLittleEndian(char* at, T value) {
    using Bits =
        std::conditional_t<sizeof(T) == 2, std::uint16_t,
                           std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>;
    static_assert(sizeof(Bits) == sizeof(T));
    const auto bits = std::bit_cast<Bits>(value);
    for (std::size_t b = 0; b < sizeof(T); ++b)
        *at++ = static_cast<char>(static_cast<unsigned char>(bits >> (8 * b)));
    return at;
}

std::size_t sizeOf(NpyType type) {
    switch (type) {
    case NpyType::Int16:
        return 2;
    case NpyType::Int32:
    case NpyType::Float32:
        return 4;
    case NpyType::Float64:
        return 8;
    }
    return 8;
}

// Writes sample `i` of `samples` as `type`; `scale` multiplies values.
char* putSample(char* at, const Samples& samples, std::size_t i, NpyType type, double scale,
                bool values) {
    const double sample = samples[i];
    if (values)
        return putLittleEndian(at, sample * scale);
    switch (type) {
    case NpyType::Int16:
        return putLittleEndian(at, static_cast<std::int16_t>(sample));
    case NpyType::Int32:
        return putLittleEndian(at, static_cast<std::int32_t>(sample));
    case NpyType::Float32:
        return putLittleEndian(at, static_cast<float>(sample));
    case NpyType::Float64:
        return putLittleEndian(at, sample);
    }
    return at;
}

} // namespace

const char* npyDescr(NpyType type) {
    switch (type) {
    case NpyType::Int16:
        return "<i2";
    case NpyType::Int32:
        return "<i4";
    case NpyType::Float32:
        return "<f4";
    case NpyType::Float64:
        return "<f8";
    }
    return "<f8";
}

NpyType storedType(const Recording& recording) {
    if (recording.derived()) // a filter's or a formula's values
        return NpyType::Float64;
    const QString& format = recording.sampleFormat;
    if (recording.kind == FileKind::Owf || format == QLatin1String("pcm8") ||
        format == QLatin1String("pcm16"))
        return NpyType::Int16;
    if (format == QLatin1String("float32"))
        return NpyType::Float32;
    if (format == QLatin1String("float64"))
        return NpyType::Float64;
    return NpyType::Int32; // pcm24, pcm32
}

std::string npyHeader(NpyType type, const std::vector<std::size_t>& shape) {
    std::string axes = "(";
    for (std::size_t i = 0; i < shape.size(); ++i)
        axes += (i > 0 ? ", " : "") + std::to_string(shape[i]);
    axes += shape.size() == 1 ? ",)" : ")";
    std::string dict = std::string("{'descr': '") + npyDescr(type) +
                       "', 'fortran_order': False, 'shape': " + axes + ", }";
    if (!shape.empty()) {
        const std::size_t digits = std::to_string(shape[0]).size();
        dict.append(GROWTH_AXIS_DIGITS > digits ? GROWTH_AXIS_DIGITS - digits : 0, ' ');
    }
    const std::size_t used = PREAMBLE + dict.size() + 1; // and the closing line end
    dict.append(ALIGNMENT - used % ALIGNMENT, ' ');
    dict += '\n';
    std::string header = "\x93NUMPY";
    header += '\x01';
    header += '\x00';
    const auto length = static_cast<std::uint16_t>(dict.size());
    header += static_cast<char>(length & 0xFF);
    header += static_cast<char>(length >> 8);
    return header + dict;
}

namespace {

// Rows `request.first` on of `channels` columns, the block of `count` samples
// from `first` of column c (from 0) given by blockOf(c, first, count).
template <typename BlockOf>
bool writeColumns(const Recording& recording, std::size_t channels, const NpyRequest& request,
                  const BlockOf& blockOf, const ByteSink& sink) {
    const NpyType type = request.values ? NpyType::Float64 : storedType(recording);
    // A WAV file's values are its samples; an OWF file's, counts x units per
    // count; a derived recording's samples are values already.
    const double scale = recording.kind == FileKind::Owf && !recording.derived()
                             ? static_cast<double>(recording.owf.UNITS_PER_COUNT)
                             : 1.0;
    std::vector<std::size_t> shape{request.count};
    if (request.columns || channels > 1)
        shape.push_back(channels);
    if (!sink(npyHeader(type, shape)))
        return false;
    constexpr std::size_t BLOCK = 1 << 16; // rows
    std::vector<char> buffer(std::min(request.count, BLOCK) * channels * sizeOf(type));
    std::vector<Samples> block(channels);
    const std::size_t end = request.first + request.count;
    for (std::size_t from = request.first; from < end; from += BLOCK) {
        const std::size_t rows = std::min(end - from, BLOCK);
        for (std::size_t c = 0; c < channels; ++c)
            block[c] = blockOf(c, from, rows);
        char* at = buffer.data();
        for (std::size_t i = 0; i < rows; ++i) // C order: a row a sample
            for (const Samples& samples : block)
                at = putSample(at, samples, i, type, scale, request.values);
        if (!sink({buffer.data(), static_cast<std::size_t>(at - buffer.data())}))
            return false;
    }
    return true;
}

} // namespace

bool writeNpy(const Recording& recording, const NpyRequest& request, const ByteSink& sink) {
    const int channels = request.columns ? recording.channelCount() : 1;
    return writeColumns(
        recording, static_cast<std::size_t>(channels), request,
        [&](std::size_t c, std::size_t first, std::size_t count) {
            const int channel = request.columns ? static_cast<int>(c) + 1 : recording.channel;
            return recording.channelSamples(channel, first, count);
        },
        sink);
}

QByteArray npy(const Recording& recording, const std::vector<Samples>& channels,
               const NpyRequest& request) {
    QByteArray bytes;
    writeColumns(
        recording, channels.size(), request,
        [&](std::size_t c, std::size_t first, std::size_t count) {
            return channels[c].subspan(first, count);
        },
        appendTo(bytes));
    return bytes;
}

} // namespace kelvane::exporting

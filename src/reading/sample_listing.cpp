/*
 * Copies samples from a byte array into the caller's buffer and, when the view lists samples,
 * sends them on as lines of text. listSamples drives the view from start to finish: it announces
 * the samples, takes them in one copy or one by one, and ends with the count line. LineBuilder
 * holds the line being filled between samples.
 */
#include "reading/sample_listing.h"

#include "records/byte_order.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <string>

namespace kelvane {

namespace {

constexpr int VALUES_PER_LINE = 21;

class LineBuilder {
public:
    // The longest value, "-32768" and its space, takes 7 characters, so a line never outgrows
    // this.
    LineBuilder() { line_.reserve(VALUES_PER_LINE * 7); }
    // Appends one value; returns true when the line is full.
    bool add(std::int16_t value) {
        char digits[8];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        line_.append(digits, end);
        line_ += ' ';
        return ++count_ == VALUES_PER_LINE;
    }
    bool empty() const { return count_ == 0; }
    std::string_view line() const { return line_; }
    void clear() {
        line_.clear();
        count_ = 0;
    }

private:
    std::string line_;
    int count_ = 0;
};

} // namespace

SamplesTaken listSamples(const QByteArray& data, int bound, std::int16_t* buffer, ReadView& view) {
    // The buffer must have room for `bound` samples.
    const int available = static_cast<int>(std::min<qsizetype>(data.size() / 2, bound));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.constData());
    const bool listing = view.listsSamples();
    LineBuilder line;
    SamplesTaken taken;

    view.samplesStarting();
    if (!listing && !view.mayStop()) { // nothing to show, nothing to ask: one pass
        if constexpr (std::endian::native == std::endian::little)
            std::memcpy(buffer, bytes, 2 * static_cast<std::size_t>(available));
        else
            for (int i = 0; i < available; ++i)
                buffer[i] = le::i16(bytes + 2 * i);
        // The loop below then has nothing left to take.
        taken.count = available;
    }
    while (taken.count < available) {
        const std::int16_t value = le::i16(bytes + 2 * taken.count);
        buffer[taken.count] = value;
        if (listing && line.add(value)) {
            view.addLine(line.line());
            line.clear();
        }
        ++taken.count;
        if (view.stopAfterSample()) {
            // A stop asked for after the last sample does not count as one.
            taken.stopped = taken.count < available;
            break;
        }
    }
    // 50 samples leave 8 here after two full lines.
    if (!line.empty())
        view.addLine(line.line());
    view.addLine("Data points read: " + std::to_string(taken.count));
    return taken;
}

} // namespace kelvane

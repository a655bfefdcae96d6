// Numbers as text for other programs to read (exports, measurements, trends):
// the C locale whatever the user's, a double in the shortest text that reads
// back to the same double (std::to_chars).
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>

namespace kelvane::exporting {

// The longest text of a number in a row: a double's shortest form.
inline constexpr std::size_t NUMBER_ROOM = 32;

// Writes the shortest form of `value` at `at`, which has NUMBER_ROOM bytes of
// room; returns the end of the text. A whole number up to 2^53 is written in
// full (100000, not 1e+05), as counts and sample counts are read.
inline char* writeNumber(char* at, double value) {
    constexpr double WHOLE = 0x1p53;
    if (value >= -WHOLE && value <= WHOLE &&
        value == static_cast<double>(static_cast<long long>(value)) &&
        !(value == 0 && std::signbit(value)))
        return std::to_chars(at, at + NUMBER_ROOM, static_cast<long long>(value)).ptr;
    return std::to_chars(at, at + NUMBER_ROOM, value).ptr;
}

// A finite number's shortest text that reads back to it (std::to_chars), C
// locale; `none` for nothing, infinity or NaN.
std::string numberText(std::optional<double> value, const char* none = "");
// Appends numberText(value) to `out`, without a string of its own.
void appendNumber(std::string& out, double value);

} // namespace kelvane::exporting

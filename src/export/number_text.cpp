/*
 * Turns doubles into text through writeNumber and a local buffer, keeping infinity and NaN away
 * from it.
 */
#include "export/number_text.h"

#include <cmath>

namespace kelvane::exporting {

void appendNumber(std::string& out, double value) {
    if (!std::isfinite(value))
        return;
    // No terminating null is written; the returned end pointer bounds the text.
    char digits[NUMBER_ROOM];
    out.append(digits, writeNumber(digits, value));
}

std::string numberText(std::optional<double> value, const char* none) {
    if (!value || !std::isfinite(*value))
        return none;
    char digits[NUMBER_ROOM];
    return std::string(digits, writeNumber(digits, *value));
}

} // namespace kelvane::exporting

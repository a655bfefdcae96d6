/*
 * Turns a double into text by having std::to_chars round it once in scientific form, then only
 * placing the separator and trimming zeros among those digits.
 */
#include "reading/float_text.h"

#include <QLocale>
#include <QString>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace kelvane {

namespace {

void stripTrailingZeros(std::string& fraction) {
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
}

} // namespace

std::string floatText(double value, int digits, std::string_view sep) {
    if (std::isnan(value))
        return "Nan";
    if (std::isinf(value))
        return value > 0 ? "+Inf" : "-Inf";
    // Negative zero compares equal too, so it gets no sign.
    if (value == 0)
        return "0";

    // Correctly rounded digits: "d.ddddde[+-]xx".
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value),
                                   std::chars_format::scientific, digits - 1);
    const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    const auto ePos = sci.find('e');
    std::string mantissa;
    for (char c : sci.substr(0, ePos))
        if (c != '.')
            mantissa += c;
    const int exponent = std::atoi(std::string(sci.substr(ePos + 1)).c_str());

    std::string text = value < 0 ? "-" : "";
    // The exponent is the one after rounding: 9.99 to 2 digits gives "1.0e+01", so the mantissa is
    // "10", the exponent 1 and the text "10".
    if (exponent >= -5 && exponent <= digits - 1) {
        std::string whole, fraction;
        if (exponent >= 0) {
            // The mantissa has `digits` digits and the exponent is at most digits - 1, so exponent
            // + 1 of them are there to take.
            whole = mantissa.substr(0, static_cast<std::size_t>(exponent) + 1);
            fraction = mantissa.substr(static_cast<std::size_t>(exponent) + 1);
        } else {
            whole = "0";
            // 0.00123 to 3 digits has exponent -3: two zeros go before "123".
            fraction = std::string(static_cast<std::size_t>(-exponent - 1), '0') + mantissa;
        }
        stripTrailingZeros(fraction);
        text += whole;
        if (!fraction.empty())
            text.append(sep).append(fraction);
    } else {
        std::string fraction = mantissa.substr(1);
        stripTrailingZeros(fraction);
        text += mantissa[0];
        if (!fraction.empty())
            text.append(sep).append(fraction);
        text += 'E';
        text += std::to_string(exponent);
    }
    return text;
}

// The first call fixes the separator; a later change of locale is not seen.
std::string localeDecimalSeparator() {
    // The user's locale is looked up once a run, not once a file.
    static const std::string separator = QLocale::system().decimalPoint().toStdString();
    return separator;
}

} // namespace kelvane

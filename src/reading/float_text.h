// Decimal text of floating-point values as the listing shows them: the shortest
// general format with a given number of significant digits.
#pragma once

#include <string>
#include <string_view>

namespace kelvane {

// `value` rounded to `digits` significant digits (1..17). Fixed notation for a
// decimal exponent from -5 to digits-1, else mantissa "E" exponent ("1E10",
// "9.999999975E-7"); trailing zeros and a bare separator are dropped; zero is
// "0", infinities "+Inf"/"-Inf", not-a-number "Nan".
std::string floatText(double value, int digits, std::string_view decimalSeparator = ".");

// The decimal separator of the user's numeric locale, as UTF-8.
std::string localeDecimalSeparator();

} // namespace kelvane

// Numbers as measuring instruments show them: an SI prefix and the unit, four
// significant digits or as many as a resolution needs ("2.500 ms",
// "400.0 Hz", "−12.30 mV"); "—" where there is no value.
#pragma once

#include <QString>

#include <optional>

namespace kelvane::analysis {

inline const QString NO_VALUE = QStringLiteral("\u2014");

// With `resolution` > 0, enough decimals that values `resolution` apart differ.
QString siText(std::optional<double> value, const QString& unit, double resolution = 0);

// A plain number with up to `digits` significant digits and a real minus sign.
QString plainText(std::optional<double> value, int digits = 7);
// A sample's counts: a whole number as it is ("-123"), a float's in up to
// ten digits.
QString countText(double counts);

// A time as a playing clock shows it, to a tenth of a second: "2:05.3".
QString clockText(double seconds);

} // namespace kelvane::analysis

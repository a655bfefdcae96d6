/*
 * Formats numbers for display: with an SI prefix, as plain digits, as a sample's count or as a
 * clock time. The prefixed form works from the decimal exponent, which fixes the prefix and the
 * number of decimals, and goes round once more when rounding pushes the digits into the next
 * decade.
 */
#include "analysis/si_text.h"

#include <algorithm>
#include <cmath>

namespace kelvane::analysis {

namespace {

// Replaces a leading hyphen only; one inside an exponent such as "1e-20" stays.
QString withMinus(QString text) {
    if (text.startsWith(u'-'))
        text.replace(0, 1, QChar(0x2212));
    return text;
}

} // namespace

QString siText(std::optional<double> value, const QString& unit, double resolution) {
    if (!value || !std::isfinite(*value))
        return NO_VALUE;
    const double v = *value;
    const QString space = unit.isEmpty() ? QString() : QStringLiteral(" ");
    // Zero has to leave before the logarithm below, which has no finite value for it.
    if (v == 0)
        return QStringLiteral("0") + space + unit;
    static const char* const prefixes[] = {"f", "p", "n", "µ", "m", "", "k", "M", "G", "T", "P"};
    // The small addition keeps an exact power of ten in its own decade should its logarithm come
    // out a hair low.
    int exponent = static_cast<int>(std::floor(std::log10(std::abs(v)) + 1e-12));
    // Rounding may carry into the next decade (999.97 to four digits is
    // 1000.0): the prefix and the digits are then chosen again for it.
    for (int pass = 0;; ++pass) {
        // Rounds down to a multiple of three for negative exponents too: -2 gives -3, so 0.02 is
        // shown in milli.
        const int power = static_cast<int>(std::floor(exponent / 3.0)) * 3;
        // Below the smallest prefix the value may still round up into it
        // (9.9995e-16 to four digits is 1.000e-15).
        if (pass == 0 && power < -15) {
            const double rounded = QString::number(v, 'e', 3).toDouble();
            const int roundedExponent =
                static_cast<int>(std::floor(std::log10(std::abs(rounded)) + 1e-12));
            if (roundedExponent > exponent) {
                exponent = roundedExponent;
                continue;
            }
        }
        if (power < -15 || power > 15)
            return withMinus(QString::number(v, 'g', 4)) + space + unit;
        const double scale = std::pow(10.0, power);
        // Four significant digits: 400 has exponent 2 and power 0, which leaves one decimal,
        // "400.0".
        int decimals = 3 - (exponent - power);
        if (resolution > 0 && std::isfinite(resolution))
            decimals = std::max(
                decimals, static_cast<int>(std::ceil(-std::log10(resolution / scale) - 1e-9)));
        decimals = std::clamp(decimals, 0, 12);
        const QString digits = QString::number(v / scale, 'f', decimals);
        // Tests the printed digits, not the value. 999.97 prints as "1000.0", so the second pass
        // takes exponent 3 and gives "1.000" with "k".
        if (pass == 0 && std::abs(digits.toDouble()) >= std::pow(10.0, exponent - power + 1)) {
            ++exponent;
            continue;
        }
        // Power -15 maps to index 0 and power 0 to index 5, the empty prefix.
        return withMinus(digits) + space + QString::fromUtf8(prefixes[(power + 15) / 3]) + unit;
    }
}

QString plainText(std::optional<double> value, int digits) {
    if (!value || !std::isfinite(*value))
        return NO_VALUE;
    return withMinus(QString::number(*value, 'g', digits));
}

QString countText(double counts) {
    // The bound keeps the cast within range and the whole number exact.
    if (std::isfinite(counts) && counts == std::trunc(counts) && std::abs(counts) < 1e15)
        return QString::number(static_cast<long long>(counts));
    return QString::number(counts, 'g', 10);
}

QString clockText(double seconds) {
    // Tenths first, then minutes: 59.96 s is 1:00.0, never 0:60.0.
    const long long tenths =
        std::isfinite(seconds) ? std::llround(std::clamp(seconds, 0.0, 1e12) * 10) : 0;
    // 125.3 s is 1253 tenths: 2 minutes, 5 seconds padded to "05", and 3.
    return QStringLiteral("%1:%2.%3")
        .arg(tenths / 600)
        .arg(tenths / 10 % 60, 2, 10, QLatin1Char('0'))
        .arg(tenths % 10);
}

} // namespace kelvane::analysis

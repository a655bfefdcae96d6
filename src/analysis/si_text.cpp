#include "analysis/si_text.h"

#include <algorithm>
#include <cmath>

namespace kelvane::analysis {

namespace {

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
    if (v == 0)
        return QStringLiteral("0") + space + unit;
    const int exponent = static_cast<int>(std::floor(std::log10(std::abs(v)) + 1e-12));
    int power = static_cast<int>(std::floor(exponent / 3.0)) * 3;
    if (power < -15 || power > 15)
        return withMinus(QString::number(v, 'g', 4)) + space + unit;
    static const char* const prefixes[] = {"f", "p", "n", "µ", "m", "", "k", "M", "G", "T", "P"};
    const double scale = std::pow(10.0, power);
    int decimals = 3 - (exponent - power);
    if (resolution > 0 && std::isfinite(resolution))
        decimals =
            std::max(decimals, static_cast<int>(std::ceil(-std::log10(resolution / scale) - 1e-9)));
    decimals = std::clamp(decimals, 0, 12);
    return withMinus(QString::number(v / scale, 'f', decimals)) + space +
           QString::fromUtf8(prefixes[(power + 15) / 3]) + unit;
}

QString plainText(std::optional<double> value, int digits) {
    if (!value || !std::isfinite(*value))
        return NO_VALUE;
    return withMinus(QString::number(*value, 'g', digits));
}

} // namespace kelvane::analysis

/*
 * Pins the exact text floatText gives for a double: a table of cases runs through one
 * parameterised test, and a separate test passes the decimal separator as a third argument.
 */
#include "reading/float_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct FloatCase {
    double value;
    // Significant digits, not decimal places: at 10, 0.1f widened to double (0.10000000149...)
    // becomes 0.1000000015.
    int digits;
    const char* text;
};

class FloatText : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatText, FormatsAsTheListingShowsIt) {
    const FloatCase& c = GetParam();
    EXPECT_EQ(kelvane::floatText(c.value, c.digits), c.text) << "value " << c.value;
}

constexpr double inf = std::numeric_limits<double>::infinity();

// The notation follows the exponent after rounding: 99999.5 at 5 digits rounds to 100000, whose
// exponent 5 is no longer below the digit count, hence 1E5. Trailing zeros are dropped and
// negative zero loses its sign.
INSTANTIATE_TEST_SUITE_P(
    Cases, FloatText,
    ::testing::Values(
        FloatCase{2400, 15, "2400"}, FloatCase{1.0 / double(0.0004f), 15, "2500.00006315531"},
        FloatCase{double(0.1f), 10, "0.1000000015"}, FloatCase{1e10, 10, "1E10"},
        FloatCase{9.999999975e-7, 10, "9.999999975E-7"}, FloatCase{0.0, 15, "0"},
        FloatCase{-0.0, 10, "0"}, FloatCase{inf, 15, "+Inf"}, FloatCase{-inf, 15, "-Inf"},
        FloatCase{std::numeric_limits<double>::quiet_NaN(), 15, "Nan"}, FloatCase{-2.5, 15, "-2.5"},
        FloatCase{0.00001, 15, "0.00001"}, // exponent -5: still fixed
        FloatCase{0.000001, 15, "1E-6"},   // exponent -6: scientific
        FloatCase{-0.00012345, 10, "-0.00012345"},
        FloatCase{123456789012345.0, 15, "123456789012345"}, // exponent D-1: fixed
        FloatCase{1234567890123456.0, 15, "1.23456789012346E15"},
        FloatCase{9.99999999996, 10, "10"}, // rounding carries into the exponent
        FloatCase{99999.5, 5, "1E5"}, FloatCase{1.5e-300, 15, "1.5E-300"},
        FloatCase{3.4028234663852886e38, 10, "3.402823466E38"}));

TEST(FloatTextSeparator, UsesTheGivenDecimalSeparatorOnly) {
    EXPECT_EQ(kelvane::floatText(double(0.1f), 10, ","), "0,1000000015");
    EXPECT_EQ(kelvane::floatText(1234567.25, 15, ","), "1234567,25");
    // Exponent 20 exceeds 14, so this covers the separator inside a scientific mantissa.
    EXPECT_EQ(kelvane::floatText(1.5e20, 15, ","), "1,5E20");
}

} // namespace

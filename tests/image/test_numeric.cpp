/*
 * Checks the numeric helpers at the values where they change behaviour: rounding ties, the switch
 * to exponent form, and the limits of 32-bit and narrower types. Results that do not fit must
 * throw instead of wrapping or turning into infinity or NaN.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "image/uNumeric.h"

using namespace vortanex;

TEST(RoundHalfEven, TiesGoToTheEvenNeighbour) {
    // 16.500000000000004 is the next double above 16.5, so it is no tie and rounds up. The
    // expected -0 is an integer zero, and since 0.0 == -0.0 the sign of the result is not checked.
    const struct { double in, out; } cases[] = {
        {0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-0.5, -0}, {-1.5, -2}, {16.5, 16}, {16.500000000000004, 17},
        {32.5, 32}, {127.5, 128}, {0.49999999999999994, 0}, {40.50000000000001, 41},
    };
    for (const auto& c : cases) EXPECT_EQ(roundHalfEven(c.in), c.out) << c.in;
}

TEST(RoundHalfEven, ToInt64RefusesValuesThatDoNotFit) {
    EXPECT_EQ(roundToInt64(2.5), 2);
    EXPECT_EQ(roundToInt64(-7.5), -8);
    EXPECT_THROW(roundToInt64(1e19), ERangeError);
    EXPECT_THROW(roundToInt64(std::numeric_limits<double>::quiet_NaN()), ERangeError);
}

TEST(FormatGeneral, ShortestFormWithFifteenDigits) {
    // Sixteen integer digits or a value below 0.00001 bring the exponent form. Rounding to 15
    // digits can carry all the way, as 99.99999999999999 becomes 100.
    const struct { double in; const char* out; } cases[] = {
        {0.0, "0"},
        {1.0, "1"},
        {-2.0, "-2"},
        {12.35, "12.35"},
        {26.3222, "26.3222"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.333333333333333"},
        {28.130803608679106, "28.1308036086791"},
        {1e99, "1E99"},
        {123456789012345.0, "123456789012345"},
        {1234567890123456.0, "1.23456789012346E15"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {0.000009, "9E-6"},
        {0.000015, "0.000015"},
        {-1.5e-7, "-1.5E-7"},
        {2.5e300, "2.5E300"},
        {99.99999999999999, "100"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatGeneral(c.in), c.out) << c.in;
}

TEST(FormatGeneral, UsesTheGivenDecimalSeparator) {
    EXPECT_EQ(formatGeneral(12.35, ','), "12,35");
    EXPECT_EQ(formatGeneral(1.5e-7, ','), "1,5E-7");
    EXPECT_EQ(formatGeneral(7.0, ','), "7");
}

TEST(CheckedArithmetic, NarrowingAndOverflowAreErrors) {
    EXPECT_EQ(checkedNarrow<std::uint8_t>(255), 255);
    EXPECT_THROW(checkedNarrow<std::uint8_t>(256), ERangeError);
    EXPECT_THROW(checkedNarrow<std::uint16_t>(-1), ERangeError);
    EXPECT_THROW(checkedNarrow<std::int32_t>(1e10), ERangeError);
    EXPECT_EQ(checkedMul32(46340, 46340), 2147395600);
    // 46341 squared is 2147488281, just above the largest signed value 2147483647.
    EXPECT_THROW(checkedMul32(46341, 46341), EOverflowError);
    EXPECT_THROW(checkedAdd32(std::numeric_limits<std::int32_t>::max(), 1), EOverflowError);
    EXPECT_THROW(checkedDivide(1.0, 0.0), EFloatError);
    EXPECT_THROW(checkedDivide(0.0, 0.0), EFloatError);
    EXPECT_NO_THROW(checkRange(0, 0, 255, "size"));
    // Caught by hand because the message is compared too.
    try {
        checkRange(256, 1, 255, "range block size");
        FAIL();
    } catch (const ERangeError& e) {
        EXPECT_STREQ(e.what(), "range block size 256 is outside the range 1..255");
    }
}

/*
 * Helpers that throw a typed exception when a value does not fit its integer type or a divisor is
 * zero, and two conversions from double to text. The two differ in purpose: formatGeneral rounds
 * to 15 significant digits for display, so its text may not read back to the same value, while
 * shortestReal keeps the value exactly. roundToInt64 uses formatGeneral to show the refused value
 * in its message.
 */
#include "uNumeric.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace vortanex {

void throwRangeError(const char* what, long long value, long long low, long long high) {
    throw ERangeError(std::string(what) + " " + std::to_string(value) + " is outside the range " +
                      std::to_string(low) + ".." + std::to_string(high));
}

std::int64_t roundToInt64(double value, const char* what) {
    // The range test that follows is a negated "inside", so NaN, which fails every comparison, is
    // refused as well.
    const double r = roundHalfEven(value);
    // 2^63 is exactly representable; anything at or above it does not fit.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
        throw ERangeError(std::string(what) + " " + formatGeneral(value) +
                          " cannot be rounded to a 64-bit integer");
    return static_cast<std::int64_t>(r);
}

std::string formatGeneral(double value, char decimalSeparator) {
    // These values are handled first because the steps below need digits and an exponent. Negative
    // zero equals 0.0 and so loses its sign.
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    if (value == 0.0) return "0";

    // 15 significant digits: d.dddddddddddddde[+-]x
    char buf[64];
    // Rounding happens here, so the exponent already includes any carry: 999.9999999999999 becomes
    // 1.00000000000000e+03.
    std::snprintf(buf, sizeof buf, "%.14e", value);
    std::string s(buf);
    const bool negative = s[0] == '-';
    if (negative) s.erase(0, 1);
    const auto ePos = s.find('e');
    const int exponent = std::atoi(s.c_str() + ePos + 1);
    // Skipping the character at index 1 drops the point, so 34.5 gives digits starting "345" with
    // exponent 1.
    std::string digits = s.substr(0, 1) + s.substr(2, ePos - 2); // 15 digits, no point
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out;
    // Plain notation while the integer part has at most 15 digits and the value is not tiny.
    if (exponent < 15 && exponent >= -5) {
        if (exponent >= 0) {
            const std::size_t intDigits = static_cast<std::size_t>(exponent) + 1;
            // Stripped zeros may belong to the integer part and are put back: 1200 has digits "12"
            // and exponent 3, so two zeros are added.
            if (digits.size() <= intDigits) {
                out = digits + std::string(intDigits - digits.size(), '0');
            } else {
                out = digits.substr(0, intDigits);
                out += decimalSeparator;
                out.append(digits, intDigits);
            }
        } else {
            out = "0";
            out += decimalSeparator;
            // 0.0025 has digits "25" and exponent -3, so two zeros go between the separator and
            // the digits.
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        }
    } else {
        out = digits.substr(0, 1);
        if (digits.size() > 1) {
            out += decimalSeparator;
            out.append(digits, 1);
        }
        out += 'E';
        // Converting the number again drops the plus sign and the leading zero that printf writes,
        // giving "1.5E-7" rather than "1.5E-07".
        out += std::to_string(exponent);
    }
    if (negative) out.insert(out.begin(), '-');
    return out;
}

std::int32_t checkedMul32(std::int32_t a, std::int32_t b) {
    std::int32_t r;
    // The builtin returns true on overflow and leaves the wrapped result in r, so r is used only
    // after this test.
    if (__builtin_mul_overflow(a, b, &r))
        throw EOverflowError("integer overflow: " + std::to_string(a) + " x " + std::to_string(b) +
                             " does not fit in 32 bits");
    return r;
}

std::int32_t checkedAdd32(std::int32_t a, std::int32_t b) {
    std::int32_t r;
    if (__builtin_add_overflow(a, b, &r))
        throw EOverflowError("integer overflow: " + std::to_string(a) + " + " + std::to_string(b) +
                             " does not fit in 32 bits");
    return r;
}

double checkedDivide(double numerator, double denominator, const char* what) {
    // Negative zero matches too. A zero or NaN numerator counts as an invalid operation, any other
    // as a division by zero.
    if (denominator == 0.0) {
        if (numerator == 0.0 || std::isnan(numerator))
            throw EFloatError(std::string("invalid floating-point operation in ") + what + " (0 / 0)");
        throw EFloatError(std::string("floating-point division by zero in ") + what);
    }
    return numerator / denominator;
}

std::string shortestReal(double value) {
    char buffer[32];
    // to_chars writes no terminating null, so the string is built from the end pointer. The
    // shortest form of a double takes at most 24 characters, which fits the buffer.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace vortanex

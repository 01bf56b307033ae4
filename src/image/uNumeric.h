// Rounding, number formatting and checked integer arithmetic shared by every layer.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

#include "uErrors.h"

namespace vortanex {

// Round to the nearest integer, ties to the even neighbour (2.5 -> 2, 3.5 -> 4).
// nearbyint honours the current rounding mode, which the program never changes
// from round-to-nearest-even.
inline double roundHalfEven(double value) { return std::nearbyint(value); }

// 2^52. For |value| below 2^51, (value + RoundingShift) - RoundingShift is the integer
// roundHalfEven gives, in two additions and without a library call, which vector loops can
// do lane by lane.
inline constexpr double RoundingShift = 4503599627370496.0;
// Always inlined: the wide kernels' files use it too, and an out-of-line copy compiled
// for AVX2 could be the one the linker keeps for every caller.
[[gnu::always_inline]] inline double roundHalfEvenSmall(double value) {
    return (value + RoundingShift) - RoundingShift;
}

// roundHalfEven, then a checked conversion to a 64-bit integer.
std::int64_t roundToInt64(double value, const char* what = "value");

// Real number in the general format: shortest form with up to 15 significant
// digits, plain notation unless the exponent calls for scientific ("1E99",
// "1.5E-7"), with the given decimal separator.
std::string formatGeneral(double value, char decimalSeparator = '.');

// The shortest text that reads back to exactly `value`, for files other programs read
// (CSV): "0.1", "34.567890123456789", "1e+99".
std::string shortestReal(double value);

[[noreturn]] void throwRangeError(const char* what, long long value, long long low, long long high);

// Store a value into a narrower integer type, refusing anything that does not fit.
template <typename To, typename From>
To checkedNarrow(From value, const char* what = "value") {
    static_assert(std::is_integral_v<To>);
    if constexpr (std::is_floating_point_v<From>) {
        if (!(value >= static_cast<From>(std::numeric_limits<To>::min()) &&
              value <= static_cast<From>(std::numeric_limits<To>::max())))
            throwRangeError(what, static_cast<long long>(std::isfinite(value) ? value : 0),
                            static_cast<long long>(std::numeric_limits<To>::min()),
                            static_cast<long long>(std::numeric_limits<To>::max()));
        return static_cast<To>(value);
    } else {
        if (!std::in_range<To>(value))
            throwRangeError(what, static_cast<long long>(value),
                            static_cast<long long>(std::numeric_limits<To>::min()),
                            static_cast<long long>(std::numeric_limits<To>::max()));
        return static_cast<To>(value);
    }
}

// Require low <= value <= high; the message names the value and the range.
inline void checkRange(long long value, long long low, long long high, const char* what) {
    if (value < low || value > high) throwRangeError(what, value, low, high);
}

// 32-bit signed product and sum with overflow detection.
std::int32_t checkedMul32(std::int32_t a, std::int32_t b);
std::int32_t checkedAdd32(std::int32_t a, std::int32_t b);

// Division that raises the floating-point error instead of producing inf or NaN.
double checkedDivide(double numerator, double denominator, const char* what = "division");

} // namespace vortanex

/*
 * Keeps one process-wide byte limit and refuses sizes above it. Sizes are added up with saturating
 * arithmetic, so a sum or product that overflows sticks at the largest 64-bit value instead of
 * wrapping to a small one that would pass the check. Parsing and formatting both count in steps of
 * 1024.
 */
#include "uMemoryBudget.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vortanex {

namespace {

std::atomic<std::uint64_t> g_Limit{DefaultMemoryLimit};
constexpr std::uint64_t Saturated = std::numeric_limits<std::uint64_t>::max();

} // namespace

std::uint64_t memoryLimit() { return g_Limit.load(); }

void setMemoryLimit(std::uint64_t bytes) {
    if (bytes == 0) throw ERangeError("a memory limit of 0 bytes leaves nothing to work with");
    g_Limit.store(bytes);
}

std::uint64_t memoryProduct(std::uint64_t a, std::uint64_t b) {
    // Dividing first detects the overflow without performing it; the test on `a` also keeps the
    // division from dividing by zero.
    if (a != 0 && b > Saturated / a) return Saturated;
    return a * b;
}

std::uint64_t memorySum(std::uint64_t a, std::uint64_t b) { return b > Saturated - a ? Saturated : a + b; }

std::string formatMemory(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    // Stopping at 5 keeps the index inside the six units. For example, 1536 bytes become 1.5 KB.
    while (value >= 1024.0 && unit < 5) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, units[unit]);
    return text;
}

void checkMemory(std::uint64_t bytes, const std::string& what) {
    // Read once, so that the comparison and the message use the same limit even if another thread
    // changes it meanwhile.
    const std::uint64_t limit = memoryLimit();
    if (bytes <= limit) return;
    throw EMemoryError(what + " would need " +
                       (bytes == Saturated ? std::string("more than 16 EB") : formatMemory(bytes)) +
                       ", more than the memory limit of " + formatMemory(limit));
}

std::uint64_t parseMemorySize(const std::string& text) {
    const auto refuse = [&] {
        throw ERangeError("memory size '" + text + "' is not a positive size such as 512M, 2G or 1500000000");
    };
    std::size_t end = 0;
    double value = 0;
    try {
        value = std::stod(text, &end);
    } catch (const std::exception&) {
        refuse();
    }
    // stod also accepts leading spaces, signs, "inf" and "nan"; requiring a digit first rules them
    // out.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) refuse();
    std::string unit = text.substr(end);
    for (char& ch : unit) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // "1.5GB" leaves "GB", which is cut to "G" and gives 1610612736 bytes.
    if (unit.size() == 2 && unit[1] == 'B') unit.pop_back();
    double scale = 1;
    if (unit == "K")
        scale = 1024.0;
    else if (unit == "M")
        scale = 1024.0 * 1024;
    else if (unit == "G")
        scale = 1024.0 * 1024 * 1024;
    else if (unit == "T")
        scale = 1024.0 * 1024 * 1024 * 1024;
    else if (!unit.empty() && unit != "B")
        refuse();
    const double bytes = std::floor(value * scale);
    // The upper bound lies just below 2^64, so the cast stays in range. Fractions below one byte
    // have been floored to 0 and are refused.
    if (!(bytes >= 1) || bytes >= 1.8e19) refuse();
    return static_cast<std::uint64_t>(bytes);
}

} // namespace vortanex

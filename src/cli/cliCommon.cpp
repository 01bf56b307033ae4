/*
 * Holds the plumbing the commands share: JSON to standard output, the heap limit for parallel work
 * and the validator for whole-number options.
 */
#include "cliCommon.h"

#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace vortanex::cli {

void printJson(const nlohmann::json& object) { printJson(object, std::cout); }

void useHeapPerThread() {
    // hardware_concurrency may return 0 when the count is unknown.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    mallopt(M_ARENA_MAX, static_cast<int>(8 * cores)); // glibc's own default on 64-bit systems
}

CLI::Validator wholeNumberIn(std::int64_t min, std::int64_t max) {
    const std::string range = std::to_string(min) + " .. " + std::to_string(max);
    return CLI::Validator(
        [min, max, range](std::string& text) {
            char* end = nullptr;
            errno = 0;
            const long long value = text.empty() ? 0 : std::strtoll(text.c_str(), &end, 0);
            if (text.empty() || end != text.c_str() + text.size())
                return "'" + text + "' is not a whole number; allowed: " + range;
            // strtoll clamps an overflowing number to the 64-bit limit, which could lie inside
            // min..max, so errno is tested as well; it was cleared above because success does not
            // reset it.
            if (errno == ERANGE || value < min || value > max) return text + " is outside " + range;
            return std::string();
        },
        "INT in " + range);
}

} // namespace vortanex::cli

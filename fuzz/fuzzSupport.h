// What the fuzz targets share: a small memory budget, so that a hostile size is refused
// quickly instead of exhausting the fuzzer's memory, and a scratch file for readers
// that take a file name.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "image/uMemoryBudget.h"

namespace vortanex::fuzz {

// 64 MB: far below libFuzzer's 2 GB limit, above every picture the seeds hold.
inline void useSmallBudget() { setMemoryLimit(std::uint64_t{64} << 20); }

// Writes the input to one scratch file per process and returns its name.
inline const std::string& scratchFile(const std::uint8_t* data, std::size_t size, const char* suffix) {
    static const std::string name = "/tmp/vortanex-fuzz-" + std::to_string(::getpid()) + suffix;
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (f != nullptr) {
        if (size > 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return name;
}

} // namespace vortanex::fuzz

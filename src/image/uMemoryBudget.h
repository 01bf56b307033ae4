// The memory budget: structures whose size comes from a file or a parameter are sized
// first and refused, with what they need and the limit, before anything is allocated.
#pragma once

#include <cstdint>
#include <string>

#include "uErrors.h"

namespace vortanex {

// More memory than the budget allows; a file or a parameter asked for it (a size
// outside the range the budget allows, hence a range error).
class EMemoryError : public ERangeError {
public:
    using ERangeError::ERangeError;
};

// 2 GB: the largest picture (65535 x 65535, 4 GB of bytes alone) is out of reach, but
// every picture up to about 12000 x 12000 encodes with its sub-sampled planes.
inline constexpr std::uint64_t DefaultMemoryLimit = std::uint64_t{2} << 30;

// The process-wide limit in bytes (thread-safe). 0 is refused.
std::uint64_t memoryLimit();
void setMemoryLimit(std::uint64_t bytes);

// Throws EMemoryError "<what> would need N MB, more than the memory limit of M MB" when
// `bytes` exceeds the limit. Callers add up a structure's parts with saturating
// arithmetic (memoryProduct / memorySum) so that no count can wrap.
void checkMemory(std::uint64_t bytes, const std::string& what);

// a * b and a + b, saturating at the largest 64-bit value.
std::uint64_t memoryProduct(std::uint64_t a, std::uint64_t b);
std::uint64_t memorySum(std::uint64_t a, std::uint64_t b);

// "512 MB", "1.5 GB", "300 bytes": a size for messages.
std::string formatMemory(std::uint64_t bytes);

// Parse "2G", "512M", "1500K", "2147483648", "1.5GB" (binary units, case-insensitive,
// optional B); throws ERangeError naming the text for anything else or for 0.
std::uint64_t parseMemorySize(const std::string& text);

// What one object costs on the heap, with the allocator's overhead and its pointer
// in the owning list: the estimates the budget checks multiply.
inline constexpr std::uint64_t HeapOverhead = 16;

} // namespace vortanex

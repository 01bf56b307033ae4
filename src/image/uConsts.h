// The gray-level maximum.
#pragma once

namespace vortanex {

// The gray-level maximum used by the offset quantisation and the decoder.
inline constexpr double GrayMax = 255.0;

} // namespace vortanex

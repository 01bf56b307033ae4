// The encoding methods from Python: the registry's parameters and methods, an encoding, and
// a rate-distortion sweep.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/uSweep.h"

namespace vortanex::python {

namespace py = pybind11;

// _engine.parameters(), methods(), encode() and sweep().
void bindMethods(py::module_& m);

// Threads to run with, 0 .. 1024 (0: every core); an EParameterError otherwise.
unsigned checkThreads(std::int64_t threads);

// The fractal curve of a sweep or study: the method (an EParameterError for an unknown
// one) with the registry's defaults, its own and the values given (by registry name), the
// target aimed at ("" for the method's default) and the varied parameter with its values
// (none: no curve), as the command line's options give them.
TSweepSettings fractalSettings(const std::string& methodName, const std::map<std::string, double>& given,
                               const std::string& target, const std::string& varyName,
                               const std::vector<double>& varyValues);

// Codecs with their settings as Python passes them, [(name, [settings])], in order.
using TCodecList = std::vector<std::pair<std::string, std::vector<double>>>;
std::vector<TCodecSeries> codecSeries(const TCodecList& codecs);

// A real, or None.
py::object optionalReal(const std::optional<double>& value);

// A row as a tuple of the columns of sweep --csv (codec, setting, bytes, bpp, ratio, psnr,
// ssim, encode_ms, decode_ms), None for a missing ratio or SSIM.
py::tuple rowTuple(const TSweepRow& row);

} // namespace vortanex::python

// The encoding methods from Python: the registry's parameters and methods, an encoding, and
// a rate-distortion sweep.
#pragma once

#include <pybind11/pybind11.h>

namespace vortanex::python {

namespace py = pybind11;

// _engine.parameters(), methods(), encode() and sweep().
void bindMethods(py::module_& m);

} // namespace vortanex::python

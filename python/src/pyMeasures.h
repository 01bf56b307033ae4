// The measures, the JPEG writer, picture files and the process-wide settings from Python.
#pragma once

#include <pybind11/pybind11.h>

namespace vortanex::python {

namespace py = pybind11;

// _engine.compare(), jpeg(), read_picture(), write_bmp(), the memory limit and the seed
// of Random Simple's sequence.
void bindMeasures(py::module_& m);

} // namespace vortanex::python

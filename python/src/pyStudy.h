// Dataset studies from Python: a whole study on this machine's cores through the engine's
// own driver, or its pieces for a driver on the Python side (Dask tasks): the plan, one
// row computed from its inputs alone, and the summary of gathered rows.
#pragma once

#include <pybind11/pybind11.h>

namespace vortanex::python {

namespace py = pybind11;

// _engine.study(), study_plan(), study_row() and study_summary().
void bindStudy(py::module_& m);

} // namespace vortanex::python

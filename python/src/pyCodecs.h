// The comparison codecs from Python: their registry, a picture coded into a codec's file,
// and such a file's bytes read back.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

namespace vortanex::python {

namespace py = pybind11;

// _engine.codecs(), codec_encode() and codec_decode().
void bindCodecs(py::module_& m);

} // namespace vortanex::python

// vortanex._engine: the engine for the package vortanex (python/vortanex), which gives it
// its keyword arguments, data frames and documentation.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "image/uMemoryBudget.h"
#include "io/uFileAccess.h"
#include "pyCode.h"
#include "pyCodecs.h"
#include "pyErrors.h"
#include "pyMeasures.h"
#include "pyMethods.h"
#include "pyStudy.h"

namespace py = pybind11;
using vortanex::python::TPyCode;

// Builds the Python module when it is first imported: the exceptions are registered first, then
// the class Code is bound around TPyCode, and last the four binders add their parts to the same
// module object. A Code starts from bytes or from a file; the lambdas here convert between
// Python's bytes and the engine's byte vector, or write that vector to disk.
PYBIND11_MODULE(_engine, m) {
    m.doc() = "The Vortanex engine; use the package vortanex, which wraps it.";
    vortanex::python::registerErrors(py::module_::import("vortanex._errors"));

    py::class_<TPyCode>(m, "Code")
        .def_static(
            "from_bytes",
            [](const py::bytes& data, const std::string& name) {
                const std::string_view view(data);
                // The size is checked before the vector below is allocated; the view itself copies
                // nothing and stays valid only while `data` is held.
                vortanex::checkMemory(view.size(), "the " + std::to_string(view.size()) + " bytes of " + name);
                // Copies the bytes, so the Code does not depend on the lifetime of the Python
                // object.
                return TPyCode(std::vector<std::uint8_t>(view.begin(), view.end()), name);
            },
            py::arg("data"), py::arg("name"))
        .def_static("from_file", &TPyCode::fromFile, py::arg("path"))
        .def_property_readonly("type", &TPyCode::type)
        .def_property_readonly("width", &TPyCode::width)
        .def_property_readonly("height", &TPyCode::height)
        .def_property_readonly("lattice", &TPyCode::lattice)
        .def("to_bytes",
             [](const TPyCode& c) {
                 return py::bytes(reinterpret_cast<const char*>(c.bytes().data()), c.bytes().size());
             })
        .def_property_readonly("size", [](const TPyCode& c) { return c.bytes().size(); })
        .def(
            "save",
            [](const TPyCode& c, const std::string& path) {
                // Other Python threads run during the write. Nothing under this guard may touch a
                // Python object; `path` is already a std::string, and an exception takes the GIL
                // back as the guard unwinds.
                py::gil_scoped_release release;
                vortanex::python::writing([&] { vortanex::writeFileAtomically(path, c.bytes()); });
            },
            py::arg("path"))
        .def("decode", &TPyCode::decode, py::arg("iterations"), py::arg("zoom"), py::arg("blur"))
        .def("blocks", &TPyCode::blocks, py::arg("source"))
        .def("trace", &TPyCode::trace, py::arg("iterations"), py::arg("zoom"), py::arg("source"));

    vortanex::python::bindMethods(m);
    vortanex::python::bindMeasures(m);
    vortanex::python::bindCodecs(m);
    vortanex::python::bindStudy(m);
}

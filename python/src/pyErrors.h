// The engine's errors as Python exceptions: one class per engine class (vortanex/_errors.py),
// each also a built-in exception a Python user catches (ValueError, MemoryError, OSError).
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "image/uErrors.h"

namespace vortanex::python {

namespace py = pybind11;

// A file that could not be written: vortanex.FileError, an OSError. (The engine's
// EFileError of a file being read is vortanex.FormatError, an OSError and a ValueError.)
class EWriteError : public VortanexError {
public:
    using VortanexError::VortanexError;
};

// Work stopped because its progress callback returned False: vortanex.Stopped.
class EStopped : public VortanexError {
public:
    using VortanexError::VortanexError;
};

// Run `write`, turning an EFileError it throws into an EWriteError.
template <typename Write>
void writing(Write&& write) {
    try {
        write();
    } catch (const EFileError& e) {
        throw EWriteError(e.what());
    }
}

// A message naming parameters as the command line does ("--quad-min 9", "range-size")
// with the names a Python caller writes ("quad_min 9", "range_size").
std::string pythonSpelling(const std::string& message);

// Register the translation of every engine error; `errors` is the module vortanex._errors.
void registerErrors(const py::module_& errors);

} // namespace vortanex::python

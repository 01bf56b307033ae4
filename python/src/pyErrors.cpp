/*
 * Maps the engine's C++ exceptions to the Python classes of vortanex._errors. registerErrors first
 * stores those classes in one process-wide table and then installs a translator that looks them up
 * whenever an exception leaves a bound function. Messages of parameter errors are also respelled
 * from command-line options to Python keyword names.
 */
#include "pyErrors.h"

#include <utility>

#include "compression/uMethodRegistry.h"
#include "image/uMemoryBudget.h"

namespace vortanex::python {

namespace {

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: it would be found at every position and
// the loop would not end.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The classes of vortanex._errors, kept for the life of the interpreter.
struct TErrorClasses {
    py::object error, rangeError, parameterError, memoryLimitError, numericError, fileError, formatError, stopped;
};

TErrorClasses& classes() {
    static TErrorClasses* c = new TErrorClasses; // never destroyed: Python objects outlive no interpreter
    return *c;
}

} // namespace

std::string pythonSpelling(const std::string& message) {
    std::string text = message;
    for (const TMethodParameter& p : methodParameters()) {
        std::string spelled = p.name;
        replaceAll(spelled, "-", "_");
        // The dashed form goes first: \"--quad-min 9\" becomes \"quad_min 9\". In the other order
        // the bare name would change first, leaving \"--quad_min\", which this search no longer
        // finds. A name without a hyphen is replaced only where it follows \"--\".
        replaceAll(text, "--" + p.name, spelled);
        if (spelled != p.name) replaceAll(text, p.name, spelled);
    }
    // The options of sweep and study are the keyword arguments of sweep() and study().
    for (const auto& [option, keyword] : {std::pair{"--vary", "vary"}, std::pair{"--codec", "codecs"},
                                          std::pair{"--reference", "reference"}, std::pair{"--bd", "bd"}})
        replaceAll(text, option, keyword);
    return text;
}

void registerErrors(const py::module_& errors) {
    TErrorClasses& c = classes();
    c.error = errors.attr("Error");
    c.rangeError = errors.attr("RangeError");
    c.parameterError = errors.attr("ParameterError");
    c.memoryLimitError = errors.attr("MemoryLimitError");
    c.numericError = errors.attr("NumericError");
    c.fileError = errors.attr("FileError");
    c.formatError = errors.attr("FormatError");
    c.stopped = errors.attr("Stopped");
    // pybind11 takes the translator as a plain function pointer, so the lambda cannot capture the
    // table and fetches it through classes().
    py::register_exception_translator([](std::exception_ptr failure) {
        const TErrorClasses& k = classes();
        const auto raise = [](const py::object& type, const std::string& message) {
            PyErr_SetString(type.ptr(), message.c_str());
        };
        // The first matching handler wins, so a derived class has to stand before its base;
        // VortanexError, the base of EWriteError and EStopped, comes last. An exception that
        // matches none leaves this function, and pybind11 offers it to the next translator.
        try {
            if (failure) std::rethrow_exception(failure);
        } catch (const EParameterError& e) {
            raise(k.parameterError, pythonSpelling(e.what()));
        } catch (const EMemoryError& e) {
            raise(k.memoryLimitError, e.what());
        } catch (const ERangeError& e) {
            raise(k.rangeError, e.what());
        } catch (const EOverflowError& e) {
            raise(k.numericError, e.what());
        } catch (const EFloatError& e) {
            raise(k.numericError, e.what());
        } catch (const EWriteError& e) {
            raise(k.fileError, e.what());
        } catch (const EFileError& e) {
            raise(k.formatError, e.what());
        } catch (const EStopped& e) {
            raise(k.stopped, e.what());
        } catch (const VortanexError& e) {
            raise(k.error, e.what());
        }
    });
}

} // namespace vortanex::python

// The project's exception vocabulary: every failure a user can meet is one of these.
#pragma once

#include <stdexcept>
#include <string>

namespace vortanex {

// Base of every error the engine, the file coders and the front ends raise.
class VortanexError : public std::runtime_error {
public:
    explicit VortanexError(const std::string& message) : std::runtime_error(message) {}
};

// A value outside the range its field, index or parameter allows.
class ERangeError : public VortanexError {
public:
    using VortanexError::VortanexError;
};

// A parameter refused before anything runs (a command line reports it as bad usage).
class EParameterError : public ERangeError {
public:
    using ERangeError::ERangeError;
};

// A 32-bit integer product or sum that does not fit.
class EOverflowError : public VortanexError {
public:
    using VortanexError::VortanexError;
};

// A floating-point fault (division by zero, invalid operation) that C++ would not trap.
class EFloatError : public VortanexError {
public:
    using VortanexError::VortanexError;
};

// A file that cannot be opened, read, written, or whose contents are damaged.
class EFileError : public VortanexError {
public:
    using VortanexError::VortanexError;
};

} // namespace vortanex

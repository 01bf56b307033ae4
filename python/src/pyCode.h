// A fractal code as the Python module holds it: the bytes of its .fci file and the code
// they load into, so that every decoding, listing and trace is that of the file (as the
// command line reads it), whether the code was just encoded or loaded.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compression/uFractalCompression.h"

namespace vortanex::python {

namespace py = pybind11;

class TPyCode {
public:
    // Load the code of an .fci file's bytes; `name` stands for the file in messages. A
    // damaged file, or one without a code, is an EFileError (vortanex.FormatError).
    TPyCode(std::vector<std::uint8_t> bytes, const std::string& name);
    // The .fci file `path`, read whole (priced against the memory budget first).
    static TPyCode fromFile(const std::string& path);

    [[nodiscard]] int type() const { return m_Code->m_CompressionType; }
    [[nodiscard]] int width() const { return m_Code->m_Width; }
    [[nodiscard]] int height() const { return m_Code->m_Height; }
    [[nodiscard]] int lattice() const { return m_Code->m_Lattice; }
    [[nodiscard]] const std::vector<std::uint8_t>& bytes() const { return m_Bytes; }
    [[nodiscard]] const TFractalCompression& code() const { return *m_Code; }

    // The picture decode gives with `iterations` passes after the first at an integer
    // zoom, smoothed with a `blur`-tap binomial filter (0: none; at most 25): as
    // vortanex-cli decode writes it, as a (height * zoom, width * zoom) array.
    [[nodiscard]] py::array_t<std::uint8_t> decode(std::int64_t iterations, std::int64_t zoom, std::int64_t blur) const;
    // The block listing of info --blocks, one numpy array per column; with a source
    // picture (the code's size) each leaf's collage error.
    [[nodiscard]] py::dict blocks(const py::object& source) const;
    // The trace of decode --trace, one numpy array per column; PSNR and SSIM against a
    // source of the decoded picture's size.
    [[nodiscard]] py::dict trace(std::int64_t iterations, std::int64_t zoom, const py::object& source) const;

private:
    std::vector<std::uint8_t> m_Bytes;
    std::unique_ptr<TFractalCompression> m_Code; // not movable itself (atomics, a mutex)
};

} // namespace vortanex::python

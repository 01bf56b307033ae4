/*
 * Gives Python the picture measures, a JPEG writer, picture file input and output, and the
 * process-wide memory limit and random seed. The picture functions follow one pattern: convert and
 * check with the interpreter lock held, compute or do file work with it released, then build the
 * Python result under the lock again.
 */
#include "pyMeasures.h"

#include <optional>
#include <string>

#include "codecs/uCodec.h"
#include "compression/uRandom.h"
#include "image/uErrors.h"
#include "image/uMemoryBudget.h"
#include "io/uBitmapIO.h"
#include "io/uJpegIO.h"
#include "metrics/uMetrics.h"
#include "pyErrors.h"
#include "pyPictures.h"

namespace vortanex::python {

namespace {

// RMSE, PSNR and mean SSIM of b against a, and the difference picture, exactly as
// vortanex-cli compare measures two pictures.
py::dict compare(const py::handle& a, const py::handle& b) {
    // The sizes must agree before anything is measured, since the width and height taken from the
    // first picture serve for both.
    const TPixels picture1 = toPixels(a, "a");
    const TPixels picture2 = toPixels(b, "b");
    checkSameSize(picture1, picture2);
    const auto width = static_cast<std::int64_t>(picture1.outer());
    const auto height = static_cast<std::int64_t>(picture1.inner());
    // The difference picture and the array it is copied into.
    checkMemory(memoryProduct(memoryProduct(width, height), 2),
                "the difference picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
    TPixelPassResult pass;
    double rmse = 0.0, psnr = 0.0;
    std::optional<double> ssim;
    {
        py::gil_scoped_release release;
        pass = pixelPass(picture1, picture2);
        // The order matters: PSNR is derived from the RMSE, which comes from the sum of squares
        // found by the pixel pass.
        rmse = computeRmse(pass.sumSquares, width, height);
        psnr = computePsnr(rmse);
        ssim = computeSSIM(picture1, picture2);
    }
    py::dict result;
    result["width"] = width;
    result["height"] = height;
    result["rmse"] = rmse;
    result["psnr"] = psnr;
    // SSIM can be absent and is then None. Both branches are wrapped in py::object because the
    // conditional operator needs one common type.
    result["ssim"] = ssim ? py::object(py::float_(*ssim)) : py::object(py::none());
    result["difference"] = toArray(pass.difference);
    return result;
}

// The bytes vortanex-cli jpeg writes for the picture at this quality.
py::bytes jpeg(const py::handle& picture, std::int64_t quality) {
    // Tested as a 64-bit value, before the cast to int below could change it.
    if (quality < 1 || quality > 100)
        throw EParameterError("quality " + std::to_string(quality) + " is outside 1 .. 100");
    const TPixels pixels = toPixels(picture, "picture");
    // libjpeg's coded file (at most 3 bytes a pixel at quality 100), held twice on its way
    // into a Python bytes object.
    const std::uint64_t count = memoryProduct(pixels.outer(), pixels.inner());
    // Six is 3 bytes a pixel times two copies, so 1000 x 500 pixels are priced at 3000000 bytes
    // before any encoding starts.
    checkMemory(memoryProduct(count, 6),
                "the JPEG of " + std::to_string(pixels.outer()) + " x " + std::to_string(pixels.inner()) + " pixels");
    std::vector<std::uint8_t> bytes;
    {
        py::gil_scoped_release release;
        bytes = jpegBytes(pixels, static_cast<int>(quality), "the JPEG");
    }
    // The length is passed explicitly because JPEG data contains zero bytes, which would end a C
    // string.
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

py::array_t<std::uint8_t> readPicture(const std::string& path) {
    TPixels pixels;
    {
        py::gil_scoped_release release;
        pixels = readCodecPicture(path);
    }
    return toArray(pixels);
}

void writeBmp(const std::string& path, const py::handle& picture) {
    const TPixels pixels = toPixels(picture, "picture");
    // The size is checked before the file is written, and outside writing(), so an error thrown
    // here keeps its own type.
    checkBitmapSize(pixels.outer(), pixels.inner(), path);
    // The lock stays released until the function returns, so nothing added below may touch a
    // Python object.
    py::gil_scoped_release release;
    // An EFileError from the writer is rethrown as EWriteError, which reaches Python as FileError;
    // without the wrapper it would arrive as FormatError, the error of a damaged input.
    writing([&] { writeBitmapGray(path, pixels); });
}

} // namespace

void bindMeasures(py::module_& m) {
    m.def("compare", &compare, py::arg("a"), py::arg("b"));
    m.def("jpeg", &jpeg, py::arg("picture"), py::arg("quality"));
    m.def("read_picture", &readPicture, py::arg("path"));
    m.def("write_bmp", &writeBmp, py::arg("path"), py::arg("picture"));
    m.def("memory_limit", &memoryLimit);
    // The parameter is unsigned, so pybind11 refuses a negative number with a TypeError before the
    // lambda runs.
    m.def(
        "set_memory_limit", [](std::uint64_t bytes) { setMemoryLimit(bytes); }, py::arg("bytes"));
    m.def("parse_memory_size", &parseMemorySize, py::arg("text"));
    m.def("random_seed", &peekRandomSeed);
    m.def("set_random_seed", &setRandomSeed, py::arg("seed"));
}

} // namespace vortanex::python

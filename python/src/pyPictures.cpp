/*
 * Copies 8-bit pictures between numpy's row-by-row arrays and the engine's column-by-column
 * matrix. Both directions are a transposition and share transposeBytes, which does whole tiles
 * with SSE2 and leaves the edges to a scalar loop. On the way in, type, shape and memory are
 * checked before anything is allocated, and the array's strides then decide which copy is used.
 */
#include "pyPictures.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image/uMemoryBudget.h"

namespace vortanex::python {

namespace {

// The largest side the engine takes: the compressor keeps sides in 16 bits.
constexpr std::size_t MaxSide = 65535;

#if defined(__SSE2__)
// A 16 x 16 tile: four rounds of pairing row k with row k + 8, byte by byte, leave row i
// holding column i (each round moves one bit of the row index into the column index).
void transposeTile(const std::uint8_t* src, std::ptrdiff_t srcStride, std::uint8_t* dst, std::size_t dstStride) {
    // Reads 16 bytes from each of 16 rows, so the caller must pass full tiles only; the unaligned
    // loads and stores accept any address and stride.
    __m128i a[16], b[16];
    for (int i = 0; i < 16; ++i) a[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * srcStride));
    // The buffers swap roles each round, and after an even number of rounds the result is back in
    // `a`. The byte at row 1, column 0 moves through rows 2, 4 and 8 of column 0 and ends at row
    // 0, column 1.
    for (int round = 0; round < 4; ++round) {
        __m128i* in = round % 2 == 0 ? a : b;
        __m128i* out = round % 2 == 0 ? b : a;
        for (int k = 0; k < 8; ++k) {
            out[2 * k] = _mm_unpacklo_epi8(in[k], in[k + 8]);
            out[2 * k + 1] = _mm_unpackhi_epi8(in[k], in[k + 8]);
        }
    }
    for (std::size_t i = 0; i < 16; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * dstStride), a[i]);
}
// Must equal the 16 written into transposeTile.
constexpr std::size_t Tile = 16;
#endif

// Handles rows r0 up to but not including r1 and columns c0 up to but not including c1; an empty
// range copies nothing. The index is computed signed because srcStride may be negative.
void transposeScalar(const std::uint8_t* src, std::ptrdiff_t srcStride, std::uint8_t* dst, std::size_t dstStride,
                     std::size_t r0, std::size_t r1, std::size_t c0, std::size_t c1) {
    for (std::size_t r = r0; r < r1; ++r)
        for (std::size_t c = c0; c < c1; ++c)
            dst[c * dstStride + r] = src[static_cast<std::ptrdiff_t>(r) * srcStride + static_cast<std::ptrdiff_t>(c)];
}

std::string shapeText(const py::array& array) { return py::str(array.attr("shape")).cast<std::string>(); }

} // namespace

void transposeBytes(const std::uint8_t* src, std::ptrdiff_t srcStride, std::uint8_t* dst, std::size_t dstStride,
                    std::size_t rows, std::size_t cols) {
    // Without SSE2 both stay 0, so the first scalar call below has no rows and the second does the
    // whole picture.
    std::size_t fullRows = 0, fullCols = 0;
#if defined(__SSE2__)
    fullRows = rows / Tile * Tile;
    fullCols = cols / Tile * Tile;
    for (std::size_t r = 0; r < fullRows; r += Tile)
        for (std::size_t c = 0; c < fullCols; c += Tile)
            transposeTile(src + static_cast<std::ptrdiff_t>(r) * srcStride + static_cast<std::ptrdiff_t>(c), srcStride,
                          dst + c * dstStride + r, dstStride);
#endif
    // Two strips remain, without overlap: the right edge beside the tiles, then all columns of the
    // bottom rows. For 40 rows by 50 columns the tiles cover 32 by 48, this call takes columns 48
    // and 49 of rows 0 to 31, and the next takes rows 32 to 39.
    transposeScalar(src, srcStride, dst, dstStride, 0, fullRows, fullCols, cols);
    transposeScalar(src, srcStride, dst, dstStride, fullRows, rows, 0, cols);
}

TPixels toPixels(const py::handle& object, const std::string& what) {
    // An existing array is used in place, and anything else goes through numpy.asarray; `array`
    // keeps the buffer alive while it is read below.
    const py::array array = py::isinstance<py::array>(object)
                                ? py::reinterpret_borrow<py::array>(object)
                                : py::module_::import("numpy").attr("asarray")(object).cast<py::array>();
    const py::dtype dtype = array.dtype();
    // Kind 'u' with one byte per item also refuses bool and int8, which have the same size;
    // nothing is converted silently.
    if (array.ndim() != 2 || dtype.kind() != 'u' || dtype.itemsize() != 1)
        throw py::value_error(what + " must be a 2-D array of uint8 (height x width); got a " +
                              std::to_string(array.ndim()) + "-D array of " +
                              py::str(py::object(dtype)).cast<std::string>() + " of shape " + shapeText(array) +
                              (array.ndim() == 2 ? " (numpy's astype(numpy.uint8) converts it)" : ""));
    const auto height = static_cast<std::size_t>(array.shape(0));
    const auto width = static_cast<std::size_t>(array.shape(1));
    if (width == 0 || height == 0 || width > MaxSide || height > MaxSide)
        throw py::value_error(what + " of shape " + shapeText(array) + " has " + std::to_string(width) + " x " +
                              std::to_string(height) + " pixels; each side must be 1 .. 65535");
    checkMemory(memoryProduct(width, height),
                what + " of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");

    TPixels pixels(width, height);
    const auto* data = static_cast<const std::uint8_t*>(array.data());
    // Strides are in bytes, which here equal pixels, and may be negative, as in a flipped view;
    // `data` still points to pixel (0, 0).
    const std::ptrdiff_t rowStep = array.strides(0), columnStep = array.strides(1);
    // Pixels of a row are adjacent, while rows may be any step apart, so a cropped view takes this
    // path too. The matrix's columns are packed, hence the destination stride `height`.
    if (columnStep == 1) {
        transposeBytes(data, rowStep, pixels.data(), height, height, width);
    } else if (rowStep == 1) {
        // Columns already lie one after the other (a Fortran-ordered array, or a transposed view).
        for (std::size_t x = 0; x < width; ++x)
            std::memcpy(pixels[x], data + static_cast<std::ptrdiff_t>(x) * columnStep, height);
    } else {
        // Neither axis is contiguous, as with one channel of an interleaved colour array, where
        // columnStep is 3; each pixel is addressed on its own.
        for (std::size_t x = 0; x < width; ++x)
            for (std::size_t y = 0; y < height; ++y)
                pixels[x][y] =
                    data[static_cast<std::ptrdiff_t>(y) * rowStep + static_cast<std::ptrdiff_t>(x) * columnStep];
    }
    return pixels;
}

py::array_t<std::uint8_t> toArray(const TPixels& pixels, std::size_t width, std::size_t height) {
    py::array_t<std::uint8_t> array({height, width});
    // The matrix's columns act as the source rows here, so `width` and `height` change places. The
    // source stride is the full column length even for a smaller part: taking 500 x 300 from
    // columns of 512 steps by 512 and reads 300 bytes of each. The part must lie within the
    // matrix.
    transposeBytes(pixels.data(), static_cast<std::ptrdiff_t>(pixels.inner()), array.mutable_data(), width, width,
                   height);
    return array;
}

} // namespace vortanex::python

/*
 * Turns one loaded fractal code into numpy results: a decoded picture, a table of its blocks and a
 * table of its decoding passes. The constructor loads the bytes once, and the three queries only
 * read that shared code. Each checks its arguments or the memory it needs while holding the
 * interpreter lock, then does the long work either with the lock released or as a job for
 * runStoppable, whose stop callback sets an atomic flag. Python arrays are built from the C++
 * results at the end, when the lock is held again.
 */
#include "pyCode.h"

#include <atomic>
#include <cmath>
#include <limits>

#include "analysis/uCodeListing.h"
#include "analysis/uTrace.h"
#include "image/uErrors.h"
#include "image/uMemoryBudget.h"
#include "image/uUtils.h"
#include "io/uFileAccess.h"
#include "pyPictures.h"
#include "pyRun.h"

namespace vortanex::python {

namespace {

// The decoder's widest filter: 26 taps overflow the 32-bit weights of binomialBlur.
constexpr std::int64_t MaxBlur = 25;

// What a listing costs per block beyond its record: ten 8-byte columns in numpy, and
// again in the data frame built from them.
constexpr std::uint64_t FrameRowBytes = 160;

// Both tests run on the 64-bit values, before the callers narrow them: iterations is cast to
// std::uint8_t, where 256 would become 0 and pass unnoticed.
void checkDecodeArguments(std::int64_t iterations, std::int64_t zoom) {
    if (iterations < 0 || iterations > 255)
        throw EParameterError("iterations " + std::to_string(iterations) + " is outside 0 .. 255");
    if (zoom < 1 || zoom > std::numeric_limits<std::int32_t>::max())
        throw EParameterError("zoom " + std::to_string(zoom) + " is outside 1 .. 2147483647");
}

// A numpy array of n values, filled by `value(i)`.
template <typename T, typename Value>
py::array_t<T> column(std::size_t n, Value&& value) {
    // The array starts uninitialized, so the loop has to write each element. Creating it makes a
    // Python object, so the caller must hold the interpreter lock.
    py::array_t<T> array(static_cast<py::ssize_t>(n));
    T* data = array.mutable_data();
    for (std::size_t i = 0; i < n; ++i) data[i] = value(i);
    return array;
}

// NaN stands for a value that was not measured, which keeps the column a plain float array with no
// None objects in it.
constexpr double Missing = std::numeric_limits<double>::quiet_NaN();

} // namespace

TPyCode::TPyCode(std::vector<std::uint8_t> bytes, const std::string& name)
    : m_Bytes(std::move(bytes)), m_Code(std::make_unique<TFractalCompression>()) {
    {
        // The load reads m_Bytes because the parameter was moved from in the initializer list. The
        // inner scope takes the lock back before the check below, also when the load throws.
        py::gil_scoped_release release;
        m_Code->loadFCIBytes(m_Bytes.data(), m_Bytes.size(), name);
    }
    // The loader passes over a body without the magic byte; a module user asked for a code.
    if (m_Code->m_CompressionType == ctNone)
        throw EFileError("'" + name + "' is not an .fci file: its body does not begin with the byte 0xFC");
}

TPyCode TPyCode::fromFile(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    {
        // This scope has to end before the constructor is called: the constructor releases the
        // lock itself, and a thread can release only a lock it holds.
        py::gil_scoped_release release;
        bytes = readFileBytes(path, "cannot load '" + path + "'");
    }
    return TPyCode(std::move(bytes), path);
}

py::array_t<std::uint8_t> TPyCode::decode(std::int64_t iterations, std::int64_t zoom, std::int64_t blur) const {
    checkDecodeArguments(iterations, zoom);
    if (blur < 0 || blur > MaxBlur)
        throw EParameterError("blur " + std::to_string(blur) + " is outside 0 .. " + std::to_string(MaxBlur) +
                              " taps (0: no smoothing; wider filters overflow their 32-bit weights)");
    // The factors are widened before they are multiplied, so the product is formed in 64 bits. A
    // code 512 pixels wide and high at zoom 4 gives 2048 x 2048, priced below as 2049 * 2049 +
    // 2048 * 2048 = 8392705 bytes.
    const auto width = static_cast<std::uint64_t>(m_Code->m_Width) * static_cast<std::uint64_t>(zoom);
    const auto height = static_cast<std::uint64_t>(m_Code->m_Height) * static_cast<std::uint64_t>(zoom);
    // The decoder's matrix (one column and one row more) and the array it is copied into.
    checkMemory(memorySum(memoryProduct(width + 1, height + 1), memoryProduct(width, height)),
                "decoding at zoom " + std::to_string(zoom) + " into " + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels");
    TPixels pixels;
    // The job's lambdas hold references to these locals, so they must stay in scope until
    // runStoppable has returned.
    bool decoded = false;
    std::atomic<bool> stop{false};
    TStoppableJob job;
    job.what = "the decoding";
    // The callback ignores the picture it is handed and only answers whether to go on. The flag is
    // read nowhere else, so a stop requested during the blur does not cut the blur short.
    job.run = [&] {
        decoded = m_Code->decode(pixels, static_cast<std::uint8_t>(iterations), static_cast<double>(zoom),
                                 [&](int, const TPixels&) { return !stop.load(); });
        if (decoded && blur > 0)
            binomialBlur(pixels, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                         static_cast<std::int32_t>(blur));
    };
    job.stop = [&] { stop.store(true); };
    runStoppable(job, py::none());
    if (!decoded) throw EFileError("the code holds no range blocks to decode");
    return toArray(pixels, width, height);
}

py::dict TPyCode::blocks(const py::object& source) const {
    // The listing is priced before the source is converted or a record is made. At 160 bytes a
    // block, 1000 blocks add 160000 bytes to the cost of the records.
    checkBlockListingMemory(static_cast<std::int64_t>(m_Code->m_RangePool.m_Blocks.size()), FrameRowBytes);
    const bool measured = !source.is_none();
    TPixels picture;
    if (measured) {
        picture = toPixels(source, "source");
        checkSourceSize(*m_Code, picture);
    }
    std::vector<TBlockRecord> records;
    {
        // The source was converted and its size checked above, under the lock; from here to the
        // end of the scope only C++ data is touched.
        py::gil_scoped_release release;
        records = listBlocks(*m_Code);
        if (measured) addCollageErrors(*m_Code, picture, records);
    }
    const std::size_t n = records.size();
    // A block that is not a leaf gets 0 in these columns. As 0 is also a possible value of a leaf,
    // readers must look at the leaf column first. The braces in std::int64_t{...} refuse a
    // narrowing conversion at compile time.
    const auto leafValue = [&](auto field) {
        return column<std::int64_t>(
            n, [&](std::size_t i) { return records[i].leaf ? std::int64_t{field(records[i])} : 0; });
    };
    py::dict columns;
    columns["x"] = column<std::int64_t>(n, [&](std::size_t i) { return records[i].x; });
    columns["y"] = column<std::int64_t>(n, [&](std::size_t i) { return records[i].y; });
    columns["size"] = column<std::int64_t>(n, [&](std::size_t i) { return records[i].size; });
    columns["leaf"] = column<bool>(n, [&](std::size_t i) { return records[i].leaf; });
    columns["domain_x"] = leafValue([](const TBlockRecord& r) { return r.domainX; });
    columns["domain_y"] = leafValue([](const TBlockRecord& r) { return r.domainY; });
    columns["isometry"] = leafValue([](const TBlockRecord& r) { return r.isometry; });
    columns["scale_code"] = leafValue([](const TBlockRecord& r) { return r.scaleCode; });
    columns["offset_code"] = leafValue([](const TBlockRecord& r) { return r.offsetCode; });
    // A record without a collage error, as when no source was given, shows up here as NaN.
    columns["collage_mse"] = column<double>(n, [&](std::size_t i) { return records[i].collageMse.value_or(Missing); });
    return columns;
}

py::dict TPyCode::trace(std::int64_t iterations, std::int64_t zoom, const py::object& source) const {
    checkDecodeArguments(iterations, zoom);
    const bool measured = !source.is_none();
    TPixels picture;
    if (measured) picture = toPixels(source, "source");
    TTraceResult result;
    std::atomic<bool> stop{false};
    TStoppableJob job;
    job.what = "the trace";
    job.run = [&] {
        // A null pointer tells the trace that there is no source to measure against. The flag
        // itself is passed, not a callback as in decode.
        result = traceDecode(*m_Code, static_cast<std::uint8_t>(iterations), static_cast<double>(zoom),
                             measured ? &picture : nullptr, {}, &stop);
    };
    job.stop = [&] { stop.store(true); };
    runStoppable(job, py::none());
    if (!result.decoded) throw EFileError("the code holds no range blocks to decode");
    // Only a reference into result, which therefore has to live until the columns are filled.
    const std::vector<TTracePass>& passes = result.passes;
    const std::size_t n = passes.size();
    py::dict columns;
    columns["pass"] = column<std::int64_t>(n, [&](std::size_t i) { return passes[i].pass; });
    columns["change_mse"] = column<double>(n, [&](std::size_t i) { return passes[i].changeMse; });
    columns["psnr"] = column<double>(n, [&](std::size_t i) { return passes[i].psnr.value_or(Missing); });
    columns["ssim"] = column<double>(n, [&](std::size_t i) { return passes[i].ssim.value_or(Missing); });
    return columns;
}

} // namespace vortanex::python
